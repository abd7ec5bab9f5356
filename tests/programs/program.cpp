#include "tests/programs/program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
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
#include "tests/screen_text.hpp"

extern char** environ;

namespace forth::testing {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Absolute, since the programs may be started in another folder.
std::string setting(const char* name, const char* built) {
  const char* value = std::getenv(name);
  return std::filesystem::absolute(value != nullptr && *value != '\0' ? value : built).string();
}

constexpr int kClosed = -2;  // no descriptor at all

// Starts argv in the folder cwd (this one when empty) with the environment
// env; standard input from in (or /dev/null, or none when kClosed),
// standard output and error into out and err (or /dev/null, or none for
// err when kClosed), and files no
// larger than file_size_limit bytes when it is set.
pid_t spawn(const std::vector<std::string>& argv,
            const std::vector<std::string>& env,
            const std::string& cwd,
            int in,
            int out,
            int err,
            long file_size_limit = 0) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Above the standard descriptors, which may be closed in this process.
    const int null = fcntl(open("/dev/null", O_RDWR), F_DUPFD, 3);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    dup2(in >= 0 ? in : null, 0);
    dup2(out >= 0 ? out : null, 1);
    dup2(err >= 0 ? err : null, 2);
    if (in == kClosed) close(0);
    if (err == kClosed) close(2);
    if (file_size_limit > 0) {
      const rlimit limit{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// Both ends above the standard descriptors and closed on exec.
void make_pipe(int fds[2]) {
  int raw[2];
  if (pipe(raw) != 0) std::abort();
  for (int i = 0; i < 2; ++i) {
    fds[i] = fcntl(raw[i], F_DUPFD_CLOEXEC, 3);
    close(raw[i]);
  }
}

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for the child to end by the deadline; its ended_status(), or -1 (and
// it is killed) when it has not ended by then.
int wait_exit(pid_t pid, Clock::time_point deadline) {
  // The process's descriptor becomes readable when it ends. Called through
  // syscall(): glibc 2.41's <sys/pidfd.h> declares pidfd_open without C
  // linkage for C++, so the wrapper cannot be linked from here.
  const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  pollfd ends{process, POLLIN, 0};
  const bool ended = process >= 0 && poll(&ends, 1, milliseconds_until(deadline)) == 1;
  if (process >= 0) close(process);
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return ended ? ended_status(status) : -1;
}

}  // namespace

std::string sdl_program() { return setting("FORTH_TEST_SDL", FORTH_SDL_PROGRAM); }
std::string svga_program() { return setting("FORTH_TEST_SVGA", FORTH_SVGA_PROGRAM); }
std::string examples_folder() { return setting("FORTH_TEST_EXAMPLES", FORTH_EXAMPLES); }
std::string glossary_path() { return setting("FORTH_TEST_GLOSSARY", FORTH_GLOSSARY); }
std::string library_file() { return setting("FORTH_TEST_LIBRARY", FORTH_LIBRARY); }

Folder::Folder() {
  char name[] = "/tmp/forth-test-XXXXXX";
  if (mkdtemp(name) == nullptr) std::abort();
  path_ = name;
}
Folder::~Folder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}
std::string Folder::write(const std::string& name, const std::string& contents) const {
  const std::string path = path_ + "/" + name;
  std::ofstream(path, std::ios::binary) << contents;
  return path;
}

std::vector<std::string> environment(const std::vector<std::string>& changes) {
  auto name_of = [](const std::string& s) { return s.substr(0, s.find('=')); };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool changed = false;
    for (const std::string& c : changes) changed = changed || name_of(c) == name_of(entry);
    if (!changed) env.push_back(entry);
  }
  for (const std::string& c : changes)
    if (c.find('=') != std::string::npos) env.push_back(c);
  return env;
}

Finished run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd) {
  const auto deadline = Clock::now() + kPatience;
  int out[2], err[2];
  make_pipe(out);
  make_pipe(err);
  const pid_t pid = spawn(argv, env, cwd, -1, out[1], err[1]);
  close(out[1]);
  close(err[1]);
  Finished f;
  // Both pipes at once, so that neither fills up while the other is read.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&f.out, &f.err};
  int open_pipes = 2;
  while (open_pipes > 0 && Clock::now() < deadline) {
    if (poll(fds, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, std::size_t(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  for (const pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  f.status = wait_exit(pid, deadline);
  return f;
}

int ended_status(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  return WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status) : -1;
}

std::string Picture::row(int y, std::uint8_t fg) const {
  return decode_text_row(width / 8, y, [&](int x, int py) { return at(x, py) == fg; });
}

std::vector<std::pair<int, std::string>> Picture::rows(std::uint8_t fg) const {
  std::vector<std::pair<int, std::string>> found;
  for (int y = 0; y + 8 <= height; y += 8)
    if (std::string text = row(y, fg); !text.empty()) found.emplace_back(y, text);
  return found;
}

Svga::Svga(const std::vector<std::string>& args, const Start& start) : screen_file_(folder_.path() + "/screen") {
  int in[2];
  make_pipe(in);
  std::vector<std::string> argv{svga_program()};
  argv.insert(argv.end(), args.begin(), args.end());
  const int err = open((folder_.path() + "/errors").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  pid_ = spawn(argv,
               environment({"FRAMEBUFFER", "VGA_MEMORY_FILE=" + screen_file_}),
               start.cwd,
               start.input_closed ? kClosed : in[0],
               -1,
               start.errors_closed ? kClosed : err,
               start.file_size_limit);
  close(in[0]);
  close(err);
  input_ = in[1];
}

Svga::~Svga() {
  if (input_ >= 0) close(input_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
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
  const auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    int unread = 0;
    ioctl(input_, FIONREAD, &unread);
    std::ifstream in(syscall_file);
    std::string number;
    in >> number;
    if (unread == 0 && number == waiting_for_a_key) return true;
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

Picture Svga::screen() const {
  std::ifstream in(screen_file_, std::ios::binary);
  Picture p;
  p.pixels.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  for (const vgalib::Mode& m : vgalib::kModes) {
    if (p.pixels.size() == vgalib::size_of(m)) {
      p.width = static_cast<int>(m.width);
      p.height = static_cast<int>(m.height);
    }
  }
  return p;
}

std::string Svga::errors() const {
  std::ifstream in(folder_.path() + "/errors", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Svga::signal(int sig) const { kill(pid_, sig); }

int Svga::ended() {
  if (pid_ < 0) return -1;
  const int status = wait_exit(pid_, Clock::now() + kPatience);
  pid_ = -1;
  return status;
}

int Svga::finish() {
  close(input_);
  input_ = -1;
  return ended();
}

}  // namespace forth::testing
