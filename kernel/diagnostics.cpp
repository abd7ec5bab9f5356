#include "kernel/diagnostics.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <iterator>

namespace forth::diagnostics {

namespace {

bool enabled = false;

struct File {
  std::string_view name;
  const byte* begin = nullptr;
  const byte* end = nullptr;
  const byte* line = nullptr;  // the start of the current line
  long number = 1;             // its number, counted as refill goes on
} file;

// The number of the line that holds `at`, counted from the current line's,
// so that a long file with many mistakes is not counted again for each.
long line_of(const byte* at) {
  if (at >= file.line) return file.number + std::count(file.line, at, byte{'\n'});
  return file.number - std::count(at, file.line, byte{'\n'});
}

bool active() { return enabled && file.begin != nullptr; }

// Whether standard error takes a write now. Nobody may be reading it (a
// pipe left full, a terminal held by Ctrl-S): a line that would wait is
// dropped rather than stop the session, since the screen still has it.
// Under a descriptor limit of 0 (ulimit -n 0) poll takes no descriptor at
// all (EINVAL), and only the write itself can tell.
bool writable_now() {
  pollfd out{2, POLLOUT, 0};
  int ready;
  while ((ready = ::poll(&out, 1, 0)) < 0 && errno == EINTR) {
  }
  if (ready < 0) return errno == EINVAL;
  return ready == 1 && (out.revents & POLLOUT) != 0;
}

// One write a line, so that lines from other processes never cut into it;
// and nothing allocated, since a fault's report is made where the fault
// left off. A write of at most PIPE_BUF bytes to a pipe that is ready goes
// through without waiting; a longer line is written in such pieces, each
// only while standard error is ready for it.
void write_line(const byte* at, std::string_view text, std::string_view suffix) {
  const long line = line_of(at);
  char number[16];
  const auto digits = std::to_chars(number, number + sizeof number, line);
  const std::string_view parts[] = {
      file.name, ":", {number, static_cast<std::size_t>(digits.ptr - number)}, ": ", text, suffix, "\n"};
  iovec pieces[std::size(parts)];
  for (std::size_t i = 0; i < std::size(parts); ++i) pieces[i] = {const_cast<char*>(parts[i].data()), parts[i].size()};
  iovec* next = pieces;
  int left = static_cast<int>(std::size(pieces));
  while (left > 0) {
    if (!writable_now()) return;
    // This write's share of what is left: whole pieces up to PIPE_BUF bytes,
    // and the part of the next one that fits.
    iovec share[std::size(parts)];
    int count = 0;
    std::size_t room = PIPE_BUF;
    for (int i = 0; i < left && room > 0; ++i, ++count) {
      share[count] = next[i];
      share[count].iov_len = std::min(share[count].iov_len, room);
      room -= share[count].iov_len;
    }
    ssize_t n = ::writev(2, share, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to write: the screen still has it
    for (; left > 0 && static_cast<std::size_t>(n) >= next->iov_len; ++next, --left)
      n -= static_cast<ssize_t>(next->iov_len);
    if (left > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + n;
      next->iov_len -= static_cast<std::size_t>(n);
    }
  }
}

}  // namespace

void init() { enabled = ::fcntl(2, F_GETFD) != -1; }
void silence() { enabled = false; }

void tell(std::string_view text) {
  // Dropped, as a file's report is, where standard error would wait: short
  // enough to go through in one write to a pipe that is ready.
  if (!enabled || !writable_now()) return;
  const std::string_view name = program_invocation_short_name;
  const std::string_view parts[] = {name, ": ", text, "\n"};
  iovec pieces[std::size(parts)];
  for (std::size_t i = 0; i < std::size(parts); ++i) pieces[i] = {const_cast<char*>(parts[i].data()), parts[i].size()};
  ssize_t n;
  do {
    n = ::writev(2, pieces, static_cast<int>(std::size(pieces)));
  } while (n < 0 && errno == EINTR);
}

void write_now(std::string_view line) {
  if (!writable_now()) return;
  ssize_t n;
  do {
    n = ::write(2, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
}

void begin_file(std::string_view name, std::string_view text) {
  file.name = name;
  file.begin = reinterpret_cast<const byte*>(text.data());
  file.end = file.begin + text.size();
  file.line = file.begin;
  file.number = 1;
}

void end_file() { file = File{}; }

Reading reading() { return {file.name, file.begin, file.end, file.line, file.number}; }
void resume(const Reading& r) { file = {r.name, r.begin, r.end, r.line, r.number}; }

void line_began(const byte* start, const byte* end) {
  if (end != file.end || file.begin == nullptr) return;
  file.number = line_of(start);
  file.line = start;
}

bool reading_file() { return file.begin != nullptr && ptr(*vm.source) == file.end; }

void report_word(const byte* name, cell len) {
  if (active()) write_line(file.line, {reinterpret_cast<const char*>(name), len}, "?");
}

void report(std::string_view text) {
  if (!active()) return;
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  write_line(file.line, text, "");
}

void report_unfinished(const byte* name, cell len) {
  if (!active()) return;
  write_line(name >= file.begin && name <= file.end ? name : file.line,
             {reinterpret_cast<const char*>(name), len},
             ": no ; before the end of the file");
}

}  // namespace forth::diagnostics
