#include "tests/programs/program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/screen_text.hpp"

extern char** environ;

namespace forth::testing {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long anything may take before the test gives up on it.
constexpr auto kPatience = 15s;

// Absolute, since the programs may be started in another folder.
std::string setting(const char* name, const char* built) {
  const char* value = std::getenv(name);
  return std::filesystem::absolute(value != nullptr && *value != '\0' ? value : built).string();
}

// Starts argv in the folder cwd (this one when empty) with the environment
// env; standard input from in (or /dev/null), standard output and error into
// out and err (or /dev/null).
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd, int in,
            int out, int err) {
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

// Waits for the child to end by the deadline; its exit status, or -1 (and
// it is killed) when it has not exited by then.
int wait_exit(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1;
    }
    std::this_thread::sleep_for(2ms);
  }
}

}  // namespace

std::string sdl_program() { return setting("FORTH_TEST_SDL", FORTH_SDL_PROGRAM); }
std::string svga_program() { return setting("FORTH_TEST_SVGA", FORTH_SVGA_PROGRAM); }
std::string examples_folder() { return setting("FORTH_TEST_EXAMPLES", FORTH_EXAMPLES); }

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

std::string Picture::row(int y, std::uint8_t fg) const {
  return decode_text_row(kWidth / 8, y, [&](int x, int py) { return at(x, py) == fg; });
}

std::vector<std::pair<int, std::string>> Picture::rows(std::uint8_t fg) const {
  std::vector<std::pair<int, std::string>> found;
  for (int y = 0; y + 8 <= kHeight; y += 8)
    if (std::string text = row(y, fg); !text.empty()) found.emplace_back(y, text);
  return found;
}

Svga::Svga(const std::vector<std::string>& args) : screen_file_(folder_.path() + "/screen") {
  int in[2];
  make_pipe(in);
  std::vector<std::string> argv{svga_program()};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = spawn(argv, environment({"FRAMEBUFFER", "VGA_MEMORY_FILE=" + screen_file_}), "", in[0], -1, -1);
  close(in[0]);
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
  // Blocked in the wait for a key (ppoll, system call 309 on IA-32), with
  // nothing left in the pipe: everything sent has been read and done.
  const std::string syscall_file = "/proc/" + std::to_string(pid_) + "/syscall";
  const auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    int unread = 0;
    ioctl(input_, FIONREAD, &unread);
    std::ifstream in(syscall_file);
    std::string number;
    in >> number;
    if (unread == 0 && number == "309") return true;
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
  return p;
}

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
