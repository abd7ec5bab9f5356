#include "kernel/interpreter.hpp"

#include "kernel/backend.hpp"
#include "kernel/diagnostics.hpp"
#include "kernel/dictionary.hpp"
#include "kernel/faults.hpp"
#include "kernel/line_editing.hpp"
#include "kernel/number.hpp"
#include "kernel/output_copy.hpp"
#include "kernel/standard.hpp"
#include "kernel/terminal.hpp"

namespace forth {

Word parse_word(byte delim) {
  byte* p = vm.in_pos;
  byte* const end = vm.line_end;
  // Leading delimiters, looking at most at the byte at line_end itself.
  while (p <= end && *p == delim) ++p;
  if (p >= end) {
    vm.in_pos = end + 1;
    return {end, 0};
  }
  byte* start = p;
  while (p < end && *p != delim) ++p;
  vm.in_pos = p + 1;  // past the delimiter, or past line_end when the line ran out
  return {start, static_cast<cell>(p - start)};
}

void discard_line() { vm.in_pos = vm.line_end + 1; }

namespace {

// The line as typed, every byte but the line feed; false when more was
// typed than tib holds. Past the end of tib nothing is stored or echoed
// until the line feed.
bool read_plain_line() {
  byte* const limit = vm.tib + kTibSize;
  vm.line_end = vm.tib;
  bool too_long = false;
  for (;;) {
    byte c = static_cast<byte>(backend::key());
    if (c == '\n') return !too_long;
    if (vm.line_end == limit) {
      too_long = true;
      continue;
    }
    *vm.line_end++ = c;
    terminal::emit(c);
  }
}

}  // namespace

void read_keyboard_line(LineEnd end) {
  for (;;) {
    // Everything printed is out before the program waits for the keys.
    output_copy::flush();
    output_copy::begin_echo();
    if (line_editing::editing() ? line_editing::read_edited_line() : read_plain_line()) {
      if (end == LineEnd::space) terminal::emit(' ');
      if (end == LineEnd::new_line) terminal::cr();
      output_copy::end_echo(vm.tib, static_cast<cell>(vm.line_end - vm.tib), static_cast<byte>(end));
      return;
    }
    output_copy::abandon_echo();
    // Only part of the line could be kept, and running a part would run
    // another program than the one typed: none of it runs.
    terminal::cr();
    faults::report(faults::Message::line_too_long);
  }
}

bool refill() {
  if (*vm.source == 0) {
    vm.in_pos = vm.line_start = vm.tib;
    // A standard system answers on the line typed, after a space.
    read_keyboard_line(standard_mode() ? LineEnd::space : LineEnd::new_line);
    return true;
  }
  byte* const end = ptr(*vm.source);
  byte* p = vm.in_pos;
  if (p < end && *p == '\n') ++p;  // the end of the previous line
  if (p >= end) {
    vm.in_pos = vm.line_end = end;
    return false;
  }
  vm.in_pos = vm.line_start = p;
  diagnostics::line_began(p, end);
  while (p < end && *p != '\n') ++p;
  if (p < end && p > vm.in_pos && p[-1] == '\r') --p;
  vm.line_end = p;
  return true;
}

namespace {

// The rest of the current line.
void interpret_line() {
  if (standard_mode()) return standard::interpret_line();
  for (;;) {
    Word w = parse_word(' ');
    if (w.len == 0) return;
    if (cell xt = find(w.addr, w.len)) {
      forth_execute(xt);
      continue;
    }
    cell value;
    if (to_number(w.addr, w.len, value)) {
      push(value);
      continue;
    }
    // An unknown word drops the rest of its line, silently on the screen; in
    // a file's own line it is also told on standard error.
    if (diagnostics::reading_file()) diagnostics::report_word(w.addr, w.len);
    discard_line();
    return;
  }
}

}  // namespace

void interpret() {
  while (refill()) {
    interpret_line();
    if (*vm.source == 0 && standard_mode()) standard::keyboard_line_done();
  }
}

Input current_input() { return {*vm.source, vm.in_pos, vm.line_end, vm.line_start}; }

void finish_evaluate(const Input& caller) {
  interpret_line();
  interpret();
  restore_input(caller);
}

void restore_input(const Input& input) {
  *vm.source = input.source;
  vm.in_pos = input.in_pos;
  vm.line_end = input.line_end;
  vm.line_start = input.line_start;
}

void evaluate(const byte* text, cell len) {
  const Input saved = current_input();
  *vm.source = addr_of(text) + len;
  vm.in_pos = const_cast<byte*>(text);
  vm.line_end = vm.line_start = const_cast<byte*>(text);
  interpret();
  restore_input(saved);
}

}  // namespace forth
