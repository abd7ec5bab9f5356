/*
 * Runs forth-svga as a child process for the tests and reads back what it leaves behind. The
 * constructor starts it on a pipe, with its screen and its errors in files of a temporary folder.
 * The usual order is then to type keys, wait for idle() and only then read the screen, since a
 * picture taken earlier may be half drawn. Ending the input or waiting for the exit reaps the
 * process, and the stored process id becomes -1 from then on.
 */
#include "tests/programs/program.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "modes.h"
#include "tests/files.hpp"
#include "tests/screen_text.hpp"

namespace forth::testing {

namespace {

using namespace std::chrono_literals;

// Absolute, since the programs may be started in another folder.
std::string setting(const char* name, const char* built) {
  // A variable that is set but empty counts as unset, so the built-in path is used.
  const char* value = std::getenv(name);
  return std::filesystem::absolute(value != nullptr && *value != '\0' ? value : built).string();
}

// The clock ticks the process has run for, in user and system mode.
long processor_time(pid_t pid) {
  // A process whose figures cannot be read counts as 0 ticks.
  const std::optional<ProcessStat> s = process_stat(pid);
  return s ? s->user + s->system : 0;
}

}  // namespace

std::string sdl_program() { return setting("FORTH_TEST_SDL", FORTH_SDL_PROGRAM); }
std::string svga_program() { return setting("FORTH_TEST_SVGA", FORTH_SVGA_PROGRAM); }
std::string examples_folder() { return setting("FORTH_TEST_EXAMPLES", FORTH_EXAMPLES); }
std::string glossary_path() { return setting("FORTH_TEST_GLOSSARY", FORTH_GLOSSARY); }
std::string library_file() { return setting("FORTH_TEST_LIBRARY", FORTH_LIBRARY); }

Folder::Folder() {
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char name[] = "/tmp/forth-test-XXXXXX";
  if (mkdtemp(name) == nullptr) std::abort();
  path_ = name;
}
Folder::~Folder() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}
std::string Folder::write(const std::string& name, const std::string& contents) const {
  const std::string path = path_ + "/" + name;
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before its path is returned.
  std::ofstream(path, std::ios::binary) << contents;
  return path;
}

std::string Picture::row(int y, std::uint8_t fg) const {
  // Only an exact match with fg counts as ink; every other colour reads as background. A width of
  // 640 gives 80 characters.
  return decode_text_row(width / 8, y, [&](int x, int py) { return at(x, py) == fg; });
}

std::vector<std::pair<int, std::string>> Picture::rows(std::uint8_t fg) const {
  std::vector<std::pair<int, std::string>> found;
  // Only whole bands are read: at height 480 the last one starts at 472.
  for (int y = 0; y + 8 <= height; y += 8)
    if (std::string text = row(y, fg); !text.empty()) found.emplace_back(y, text);
  return found;
}

Svga::Svga(const std::vector<std::string>& args, const Start& start) : screen_file_(folder_.path() + "/screen") {
  int in[2];
  if (!make_pipe(in)) std::abort();
  std::vector<std::string> argv{svga_program()};
  argv.insert(argv.end(), args.begin(), args.end());
  const int err = open((folder_.path() + "/errors").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const int out =
      start.output_kept ? open((folder_.path() + "/output").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : kDevNull;
  pid_ = spawn({.argv = argv,
                .env = environment({"FRAMEBUFFER", "VGA_MEMORY_FILE=" + screen_file_}),
                .cwd = start.cwd,
                .in = start.input_closed ? kClosed : in[0],
                .out = out,
                .err = start.errors_closed ? kClosed : err,
                .file_size_limit = start.file_size_limit});
  // The child has its own copies of these descriptors. Only the write end of the pipe is kept
  // here, for type() and finish().
  close(in[0]);
  close(err);
  if (out >= 0) close(out);
  input_ = in[1];
}

Svga::~Svga() {
  // The body runs before folder_ is destroyed, so the program is stopped before its files are
  // removed.
  if (input_ >= 0) close(input_);
  stop(pid_, SIGKILL);
}

void Svga::type(const std::string& keys) {
  if (write(input_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) std::abort();
}

bool Svga::idle() {
  // Blocked in the wait for a key (ppoll), with nothing left in the pipe:
  // everything sent has been read and done. The file starts with the number
  // of the system call the process is blocked in.
  const std::string syscall_file = "/proc/" + std::to_string(pid_) + "/syscall";
  const std::string waiting_for_a_key = std::to_string(SYS_ppoll);
  // Patience runs out only while the program gets no processor time: a long
  // program on a busy machine takes what it takes.
  auto deadline = Clock::now() + kPatience;
  long used = -1;
  while (Clock::now() < deadline) {
    // The first pass always differs from -1; later ones extend the deadline only when the tick
    // count has moved.
    if (const long now = processor_time(pid_); now != used) {
      used = now;
      deadline = Clock::now() + kPatience;
    }
    int unread = 0;
    // The pipe must be checked before the system call. The other way round, the program could be
    // seen waiting, then take the last keys, and pass as idle while still running them.
    ioctl(input_, FIONREAD, &unread);
    std::ifstream in(syscall_file);
    std::string number;
    in >> number;
    if (unread == 0 && number == waiting_for_a_key) return true;
    // This reaps a program that has ended, so its status is gone and a later ended() gives -1.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

Picture after(Svga& svga, const std::string& keys) {
  svga.type(keys);
  EXPECT_TRUE(svga.idle()) << "forth-svga never came back for a key";
  return svga.screen();
}

Picture Svga::screen() const {
  std::ifstream in(screen_file_, std::ios::binary);
  Picture p;
  p.pixels.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  for (const vgalib::Mode& m : vgalib::kModes) {
    // The file's byte count picks the mode. If none matches, the size stays 640 x 480, so an empty
    // file fails valid() with 0 pixels against 307200.
    if (p.pixels.size() == vgalib::size_of(m)) {
      p.width = static_cast<int>(m.width);
      p.height = static_cast<int>(m.height);
    }
  }
  return p;
}

std::string Svga::errors() const { return file_text(folder_.path() + "/errors"); }

std::string Svga::output() const { return file_text(folder_.path() + "/output"); }

void Svga::signal(int sig) const { kill(pid_, sig); }

int Svga::ended() {
  if (pid_ < 0) return -1;
  const int status = wait_exit(pid_, Clock::now() + kPatience);
  // The id is forgotten once waited for, as the system may give it to another process.
  pid_ = -1;
  return status;
}

int Svga::finish() {
  close(input_);
  // This keeps the destructor from closing the same number again, which might by then belong to
  // another file.
  input_ = -1;
  return ended();
}

}  // namespace forth::testing
