// Processes as the tests start and watch them: the programs under test and
// the tools around them (Xvfb, xdotool, import), each with its arguments, an
// environment and standard streams of the test's choosing, waited for until
// they end or patience runs out, never for a set time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace forth::testing {

using Clock = std::chrono::steady_clock;

// How long anything may take before a test gives up on it.
inline constexpr std::chrono::seconds kPatience{15};

// What a child's standard descriptor is, when it is none of this process's
// descriptors.
inline constexpr int kDevNull = -1;    // /dev/null
inline constexpr int kClosed = -2;     // no descriptor at all
inline constexpr int kInherited = -3;  // this process's own

struct Spawn {
  // argv[0] is looked for in PATH unless it names a path.
  std::vector<std::string> argv;
  std::vector<std::string> env;  // NAME=value strings
  std::string cwd{};             // the folder it starts in; empty: this one
  int in = kDevNull;
  int out = kDevNull;
  int err = kInherited;
  int fd3 = -1;              // passed on as descriptor 3, when given
  long file_size_limit = 0;  // bytes, as `ulimit -f` sets it; 0: none
  // Further resource limits (RLIMIT_AS, RLIMIT_NOFILE, ...), each set as
  // both its soft and its hard limit.
  std::vector<std::pair<int, long>> limits{};
};

// Starts the child; its pid, or -1 when it cannot be started.
pid_t spawn(const Spawn& how);

struct Child {
  pid_t pid = -1;
  int out = -1;  // the reading end of a pipe from its standard output
};
// Starts the child with its standard output into a pipe.
Child spawn_reading(Spawn how);

// A pipe whose ends lie above the standard descriptors (which may be closed
// in this process) and are closed on exec; false when there is none.
bool make_pipe(int fds[2]);

// The environment of this process, with the variables of `changes` removed
// ("NAME") or set ("NAME=value").
std::vector<std::string> environment(const std::vector<std::string>& changes);

// A wait status as a shell tells it: the exit status, or 128 + the signal
// that ended the process.
int ended_status(int wait_status);

// Waits for the child to end by the deadline: its wait status, or nullopt
// when it is still running then (and left running).
std::optional<int> wait_for_end(pid_t pid, Clock::time_point deadline);

// Waits for the child to end by the deadline: its ended_status(), or -1 when
// it has not ended by then (it is killed then).
int wait_exit(pid_t pid, Clock::time_point deadline);

// Ends the child with sig, and with SIGKILL if that takes too long; pid is
// -1 afterwards.
void stop(pid_t& pid, int sig);

// What fd gives until its end or the deadline.
std::string read_all(int fd, Clock::time_point deadline);

struct Finished {
  int status = -1;  // as ended_status() tells it; -1: it did not end in time
  std::string out;
  std::string err;
};
// Runs a program to its end in the folder cwd (this one when empty),
// standard input from /dev/null, its output and errors kept.
Finished run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd = "");

// What /proc/PID/stat tells of a process.
struct ProcessStat {
  char state = '?';  // R running, S waiting, T stopped, ...
  long user = 0;     // the clock ticks it has run in user mode
  long system = 0;   // and in system mode
};
// Its stat, or nullopt when there is no such process (or no /proc).
std::optional<ProcessStat> process_stat(pid_t pid);

// The POSIX timers the process keeps, as /proc/PID/timers lists them: the
// "signal: " line of each, or nullopt when that cannot be read.
std::optional<std::vector<std::string>> process_timers(pid_t pid);

}  // namespace forth::testing
