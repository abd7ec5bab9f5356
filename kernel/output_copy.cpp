#include "kernel/output_copy.hpp"

#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kernel/diagnostics.hpp"
#include "kernel/faults.hpp"
#include "kernel/runtime.hpp"

namespace forth::output_copy {

bool copy_on = false;

namespace {

bool kept_off = false;
bool echo_copied = true;
// A terminal shows each line as it ends; a pipe or a file takes the text in
// large writes.
bool line_at_a_time = false;

// What the screen shows is the keyboard line being typed.
bool typing = false;
// What the screen's current text line holds: the echo of a keyboard line
// that is not copied, and output. A line that holds an echo and no output
// is no line of the copy: the line break that ends it is not copied.
struct Row {
  bool echo = false;
  bool output = false;
} row;

// Whether the copy's last line is left open (what was kept last is no
// line feed), and whether a keyboard line has been entered: at bye these
// decide whether the copy ends with a line feed.
bool line_open = false;
bool keyboard_line_entered = false;

struct Kept {
  static constexpr std::size_t kSize = 4096;
  char text[kSize];
  std::size_t n = 0;
} kept;

// A copy that cannot be written (a full disk, a pipe no one reads any
// more) is given up, said once on standard error; the screen carries on.
void give_up(const char* why) {
  copy_on = false;
  kept.n = 0;
  char message[128] = "standard output: ";
  std::strncat(message, why, sizeof message - std::strlen(message) - 1);
  diagnostics::tell(message);
}

// Waits until standard output takes a write. A slow reader is waited for,
// as long as it takes; one that reads nothing (a pipe left full) would stop
// the session for good, so an interrupt (Ctrl-C, SIGINT) ends the wait:
// false, and the interrupt is left pending. SIGINT is let in only during
// the wait itself, so that one arriving just before it is not missed.
bool wait_writable() {
  sigset_t held, previous;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigprocmask(SIG_BLOCK, &held, &previous);
  int ready = 0;
  pollfd out{1, POLLOUT, 0};
  for (;;) {
    if (forth_interrupt_pending) break;
    sigset_t during = previous;
    sigdelset(&during, SIGINT);
    ready = ppoll(&out, 1, nullptr, &during);
    // Any other signal (the video library's timer, say) waits again.
    if (ready >= 0 || errno != EINTR) break;
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  // A descriptor in error or hung up is ready: the write tells why.
  return ready > 0;
}

void keep(char c) {
  if (kept.n == Kept::kSize) flush();
  kept.text[kept.n++] = c;
  line_open = c != '\n';
}

void end_line() {
  keep('\n');
  if (line_at_a_time) flush();
}

// The echo of a keyboard line, not copied, has ended with `ended`. Where
// standard output is a terminal it is the one the keys came from, which
// has shown the line and the line break of its Return, so that what is
// printed next starts a line there: the copy's line ends with the echo.
void echo_left_out(byte ended) {
  if (line_at_a_time) row = {};
  row.echo = true;
  if (ended == '\n') copy_new_line();
}

}  // namespace

void set_output_copy(bool on) {
  copy_on = on && !kept_off;
  row = {};
  line_at_a_time = copy_on && isatty(1) == 1;
  // A pipe whose reader has gone fails the write instead of ending the
  // program by SIGPIPE, which would leave a console in graphics mode.
  struct sigaction pipe_action = {};
  sigaction(SIGPIPE, nullptr, &pipe_action);
  if (copy_on && !(pipe_action.sa_flags & SA_SIGINFO) && pipe_action.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
}

void keep_off_standard_output() {
  kept_off = true;
  set_output_copy(false);
}

void set_echo_copied(bool on) { echo_copied = on; }

void copy_char(byte c) {
  if (typing) return;
  row.output = true;
  keep(static_cast<char>(c));
}

void copy_new_line() {
  if (typing) return;
  const bool copied = row.output || !row.echo;
  row = {};
  if (copied) end_line();
}

void begin_echo() { typing = copy_on; }

void end_echo(const byte* text, cell len, byte ended) {
  typing = false;
  if (!copy_on) return;
  keyboard_line_entered = true;
  if (!echo_copied) {
    echo_left_out(ended);
    return;
  }
  for (cell i = 0; i < len; ++i) keep(static_cast<char>(text[i]));
  if (ended == '\n') {
    end_line();
  } else if (ended != 0) {
    keep(static_cast<char>(ended));
  }
}

void abandon_echo() {
  // A line refused, which the screen ends next.
  if (typing && !echo_copied) echo_left_out(0);
  typing = false;
}

void end_session() {
  // A keyboard line that ends the session is never answered: a standard
  // system ends its line there, so that the copy is whole lines, as a text
  // file is. A program run from a file alone leaves its text as it printed
  // it, as other systems do for a script.
  if (copy_on && keyboard_line_entered && line_open) end_line();
  flush();
}

void flush() {
  std::size_t done = 0;
  while (done < kept.n) {
    if (!wait_writable()) {
      // Nobody reads: the copy is given up, and the interrupt abandons
      // what runs as it would anywhere else.
      give_up("not read, interrupted");
      faults::act_on_pending_interrupt();
      return;
    }
    // At most PIPE_BUF bytes to a pipe that takes a write go through
    // without waiting.
    const ssize_t n = ::write(1, kept.text + done, std::min<std::size_t>(kept.n - done, PIPE_BUF));
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      give_up(std::strerror(errno));
      return;
    }
  }
  kept.n = 0;
}

}  // namespace forth::output_copy
