// trace.cpp: the line for a failed system call, written in one piece.
#include "trace.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace vgalib {
namespace {

volatile std::sig_atomic_t tracing = 0;

// Appends `text` to line[used...], as far as it goes.
void append(char* line, std::size_t size, std::size_t& used, const char* text) {
  for (; *text && used < size; ++text) line[used++] = *text;
}

}  // namespace

void start_tracing() {
  const char* setting = std::getenv("VGA_DEBUG");
  tracing = setting && *setting;
}

void trace_failure(const char* call) { trace_failure(call, nullptr); }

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

  char line[512];
  const std::size_t room = sizeof line - 1;
  std::size_t used = 0;
  for (const char* part : std::initializer_list<const char*>{program_invocation_short_name, ": vgalib: ", call})
    append(line, room, used, part);
  if (what) {
    append(line, room, used, " ");
    append(line, room, used, what);
  }
  for (const char* part :
       std::initializer_list<const char*>{" failed: ", name ? name : "error", " (", number + digits, ")"})
    append(line, room, used, part);
  line[used++] = '\n';
  [[maybe_unused]] ssize_t written = write(2, line, used);
  errno = error;
}

}  // namespace vgalib
