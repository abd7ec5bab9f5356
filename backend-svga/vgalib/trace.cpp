// trace.cpp: lines on standard error, each written in one piece, and the
// one for a failed system call.
#include "trace.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace vgalib {
namespace {

volatile std::sig_atomic_t tracing = 0;

}  // namespace

void write_line(std::initializer_list<const char*> parts) {
  char line[512];
  std::size_t used = 0;
  for (const char* part : parts)
    for (; *part && used < sizeof line - 1; ++part) line[used++] = *part;
  line[used++] = '\n';
  // Dropped where standard error would make the program wait (a full pipe
  // nobody reads): a message must never stop it. Under a descriptor limit
  // of 0 (ulimit -n 0) poll takes no descriptor (EINVAL): the write tells.
  pollfd out{2, POLLOUT, 0};
  int ready;
  while ((ready = poll(&out, 1, 0)) < 0 && errno == EINTR) {
  }
  if (ready < 0 ? errno != EINVAL : ready != 1 || (out.revents & POLLOUT) == 0) return;
  [[maybe_unused]] ssize_t written = write(2, line, used);
}

void start_tracing() {
  const char* setting = std::getenv("VGA_DEBUG");
  tracing = setting && *setting;
}

void trace_failure(const char* call, const char* what) {
  if (!tracing) return;
  const int error = errno;
  // strerror may allocate and translate; the error's name is a constant.
  const char* name = strerrorname_np(error);
  char number[12];
  std::size_t digits = sizeof number - 1;
  number[digits] = '\0';
  for (unsigned value = static_cast<unsigned>(error);; value /= 10) {
    number[--digits] = static_cast<char>('0' + value % 10);
    if (value < 10) break;
  }

  write_line({program_invocation_short_name,
              ": vgalib: ",
              call,
              what ? " " : "",
              what ? what : "",
              " failed: ",
              name ? name : "error",
              " (",
              number + digits,
              ")"});
  errno = error;
}

}  // namespace vgalib
