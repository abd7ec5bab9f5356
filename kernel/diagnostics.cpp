#include "kernel/diagnostics.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>

namespace forth::diagnostics {

namespace {

bool enabled = false;

struct File {
  std::string_view name;
  const byte* begin = nullptr;
  const byte* end = nullptr;
  const byte* line = nullptr;  // the start of the current line
} file;

bool active() { return enabled && file.begin != nullptr; }

bool in_file(const byte* p) { return p >= file.begin && p <= file.end; }

// One write a line, so that lines from other processes never cut into it.
void write_line(const byte* at, std::string_view text) {
  const auto line = 1 + std::count(file.begin, at, byte{'\n'});
  char number[16];
  const auto digits = std::to_chars(number, number + sizeof number, line);
  std::string out;
  out.reserve(file.name.size() + text.size() + 20);
  out.append(file.name).append(":").append(number, digits.ptr).append(": ").append(text).append("\n");
  for (std::size_t done = 0; done < out.size();) {
    const ssize_t n = ::write(2, out.data() + done, out.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // nowhere to write: the screen still has it
    }
  }
}

}  // namespace

void init() { enabled = ::fcntl(2, F_GETFD) != -1; }
void silence() { enabled = false; }

void begin_file(std::string_view name, std::string_view text) {
  file.name = name;
  file.begin = reinterpret_cast<const byte*>(text.data());
  file.end = file.begin + text.size();
  file.line = file.begin;
}

void end_file() { file = File{}; }

void line_began(const byte* start, const byte* end) {
  if (end == file.end && file.begin != nullptr) file.line = start;
}

bool reading_file() { return file.begin != nullptr && ptr(*vm.source) == file.end; }

void report_word(const byte* name, cell len) {
  if (!active()) return;
  std::string text(reinterpret_cast<const char*>(name), len);
  write_line(file.line, text.append("?"));
}

void report(std::string_view text) { report_at(nullptr, text); }

void report_at(const byte* where, std::string_view text) {
  if (!active()) return;
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  write_line(where != nullptr && in_file(where) ? where : file.line, text);
}

}  // namespace forth::diagnostics
