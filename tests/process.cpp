/*
 * Children are started by fork and exec, their streams carried over pipes, and their ends awaited
 * against an absolute deadline that is turned into a fresh poll timeout before each wait. Pipe
 * ends are kept at descriptor 10 or above, which lets the child rearrange descriptors 0 to 3
 * without overwriting one it still needs. After a spawn the parent has to close its own writing
 * ends, or the reader would not see the end of the output. A child that is waited for is also
 * reaped here, and its raw wait status becomes a shell-style number. The /proc readers stand apart
 * and only look at a process.
 */
#include "tests/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace forth::testing {

namespace {

using namespace std::chrono_literals;

int milliseconds_until(Clock::time_point deadline) {
  // The cast drops fractions, so 1.9 ms left gives 1 and 0.9 ms gives 0. A passed deadline must
  // also give 0, because poll takes a negative timeout as no limit.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

bool make_pipe(int fds[2]) {
  int raw[2];
  if (pipe(raw) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    // Takes the lowest free number from 10 up. Close-on-exec keeps a child from holding stray
    // copies of the ends, which would delay the end of file for a reader.
    fds[i] = fcntl(raw[i], F_DUPFD_CLOEXEC, 10);
    close(raw[i]);
  }
  return fds[0] >= 0 && fds[1] >= 0;
}

pid_t spawn(const Spawn& how) {
  std::vector<char*> args;
  // The pointers borrow the strings in how, which outlive the exec. Both arrays are built before
  // the fork and need the closing null.
  for (const std::string& a : how.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : how.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Above the descriptors handed on, which may be the standard ones.
    const int opened = open("/dev/null", O_RDWR);
    const int null = fcntl(opened, F_DUPFD, 10);
    close(opened);
    if (!how.cwd.empty() && chdir(how.cwd.c_str()) != 0) _exit(127);
    const int standard[3] = {how.in, how.out, how.err};
    for (int fd = 0; fd < 3; ++fd) {
      // kDevNull and kClosed are both negative, so both get /dev/null at first; the closed ones
      // are shut further down. A copy made by dup2 is not close-on-exec, so it survives the exec
      // while the pipe end it came from does not.
      if (standard[fd] != kInherited) dup2(standard[fd] >= 0 ? standard[fd] : null, fd);
    }
    if (how.fd3 >= 0) dup2(how.fd3, 3);
    for (int fd = 0; fd < 3; ++fd) {
      if (standard[fd] == kClosed) close(fd);
    }
    if (how.file_size_limit > 0) {
      const rlimit limit{static_cast<rlim_t>(how.file_size_limit), static_cast<rlim_t>(how.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    for (const auto& [resource, value] : how.limits) {
      const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
      if (setrlimit(static_cast<__rlimit_resource_t>(resource), &limit) != 0) _exit(127);
    }
    // PATH is searched as this process has it, not as envp gives it. A failed exec reaches the
    // parent as exit status 127; only a failed fork makes spawn return -1.
    execvpe(args[0], args.data(), envp.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be written twice.
    _exit(127);
  }
  return pid;
}

Child spawn_reading(Spawn how) {
  int fds[2];
  if (!make_pipe(fds)) return {};
  how.out = fds[1];
  const pid_t pid = spawn(how);
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return {};
  }
  return {pid, fds[0]};
}

std::vector<std::string> environment(const std::vector<std::string>& changes) {
  // Without '=' find gives npos and the whole string is the name, so "DISPLAY" and "DISPLAY=:0"
  // both yield "DISPLAY".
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

int ended_status(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  // A child ended by SIGKILL, signal 9, gives 137.
  return WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status) : -1;
}

std::optional<int> wait_for_end(pid_t pid, Clock::time_point deadline) {
  // The process's descriptor becomes readable when it ends. Called through
  // syscall(): glibc 2.41's <sys/pidfd.h> declares pidfd_open without C
  // linkage for C++, so the wrapper cannot be linked from here.
  const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (process < 0) return std::nullopt;
  pollfd ends{process, POLLIN, 0};
  int ready;
  // A signal may interrupt the poll; the time left is worked out again, so retries do not extend
  // the deadline.
  while ((ready = poll(&ends, 1, milliseconds_until(deadline))) < 0 && errno == EINTR) {
  }
  close(process);
  if (ready != 1) return std::nullopt;
  int status = 0;
  // Poll only sees the end; this reaps the child. On a timeout it is left unreaped, so its pid
  // still belongs to it when wait_exit kills it.
  if (waitpid(pid, &status, 0) != pid) return std::nullopt;
  return status;
}

int wait_exit(pid_t pid, Clock::time_point deadline) {
  const std::optional<int> status = wait_for_end(pid, deadline);
  if (status) return ended_status(*status);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

void stop(pid_t& pid, int sig) {
  // To kill, 0 means the whole process group and -1 every process it may signal. Since pid is set
  // to -1 below, a second stop does nothing.
  if (pid <= 0) return;
  kill(pid, sig);
  wait_exit(pid, Clock::now() + 5s);
  pid = -1;
}

std::string read_all(int fd, Clock::time_point deadline) {
  std::string data;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, milliseconds_until(deadline)) <= 0) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

Finished run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd) {
  const auto deadline = Clock::now() + kPatience;
  int out[2], err[2];
  if (!make_pipe(out) || !make_pipe(err)) std::abort();
  const pid_t pid = spawn({.argv = argv, .env = env, .cwd = cwd, .out = out[1], .err = err[1]});
  close(out[1]);
  close(err[1]);
  Finished f;
  // Both pipes at once, so that neither fills up while the other is read.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&f.out, &f.err};
  int open_pipes = 2;
  while (open_pipes > 0) {
    const int ready = poll(fds, 2, milliseconds_until(deadline));
    if (ready == 0 || (ready < 0 && errno != EINTR)) break;
    if (ready < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A hang-up sets revents without POLLIN, and the read then returns 0 and closes that pipe.
      // Poll skips entries whose descriptor is negative, so a finished pipe can stay in the array.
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
  // The deadline is shared with the reading: if the output took 12 of the 15 seconds, 3 remain for
  // the exit.
  f.status = pid > 0 ? wait_exit(pid, deadline) : -1;
  return f;
}

std::optional<ProcessStat> process_stat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The command's name, in parentheses, may hold spaces and parentheses of
  // its own: the fields are counted from its last ')'. The state comes
  // first, then 10 fields before utime and stime.
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(name_end + 1));
  ProcessStat s;
  fields >> s.state;
  std::string skipped;
  // In "42 (a) b) S 1 ..." the state S is field 3; skipping fields 4 to 13 leads to 14 and 15, the
  // two times.
  for (int i = 0; i < 10; ++i) fields >> skipped;
  fields >> s.user >> s.system;
  return s;
}

std::optional<std::vector<std::string>> process_timers(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/timers");
  // A process without timers gives an empty list, distinct from nullopt for a file that cannot be
  // opened.
  if (!in.is_open()) return std::nullopt;
  std::vector<std::string> signals;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("signal: ", 0) == 0) signals.push_back(line);
  return signals;
}

}  // namespace forth::testing
