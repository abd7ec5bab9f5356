// The kernel's built-in words written in C++ (the few-instruction ones live
// in runtime.S, the compiler's in compiler.cpp, the console's in
// console/drawing.cpp).
#include "kernel/words.hpp"

#include <cstring>

#include "kernel/backend.hpp"
#include "kernel/dictionary.hpp"
#include "kernel/emitter.hpp"
#include "kernel/faults.hpp"
#include "kernel/interpreter.hpp"
#include "kernel/late_bound.hpp"
#include "kernel/layout.h"
#include "kernel/number.hpp"
#include "kernel/output_copy.hpp"
#include "kernel/runtime.hpp"
#include "kernel/terminal.hpp"

namespace forth {

void type(const byte* addr, cell len) {
  for (cell i = 0; i < len; ++i) terminal::emit(addr[i]);
}

namespace words {

// `word`
void word() {
  Word w = parse_word(static_cast<byte>(pop()));
  push(addr_of(w.addr));
  push(w.len);
}

// `create` parses a name
void create() { forth::create(); }

// `find`
void find() {
  const cell len = vm.tos;
  const byte* name = ptr(*ptr<cell>(vm.sp));
  if (cell xt = forth::find(name, len)) {
    pop();
    vm.tos = xt;
  }
}

// `x,` stores x as a cell at h, then advances h by n. Data must stay below
// the code limit (the assembler's scratch area and the pad lie above it), and
// a negative n must not take h below the code space: either fails as a fault
// does, with h and the memory as they were.
void x_comma() {
  const auto n = static_cast<std::int32_t>(vm.tos);
  const cell h = *vm.h;
  const std::int64_t to = std::int64_t{h} + n;
  if (to > std::int64_t{vm.code_limit}) faults::fail(faults::Message::code_space_overflow);
  if (n < 0 && to < std::int64_t{addr_of(vm.code_space)}) faults::fail(faults::Message::code_space_underflow);
  pop();
  const cell x = pop();
  // Right below the limit only the bytes that fit are stored.
  const cell room = h < vm.code_limit ? vm.code_limit - h : 0;
  if (room >= sizeof(cell)) {
    here().x_comma(x, static_cast<cell>(n));
  } else {
    std::memcpy(ptr(h), &x, room);
    *vm.h = static_cast<cell>(to);
  }
}

// `cmove` byte by byte, upward
void cmove() {
  cell n = pop();
  byte* dst = ptr(pop());
  const byte* src = ptr(pop());
  while (n--) *dst++ = *src++;
}

// `type`
void type() {
  const cell len = pop();
  forth::type(ptr(pop()), len);
}

// `s` reads a keyboard line and copies it to addr
void s() {
  const cell dst = vm.tos;
  byte* const caller_end = vm.line_end;
  read_keyboard_line(LineEnd::new_line);
  const cell len = static_cast<cell>(vm.line_end - vm.tib);
  push(len);
  byte* to = ptr(dst);
  for (cell i = 0; i < len; ++i) to[i] = vm.tib[i];
  // The rest of the calling line is dropped: from the keyboard the new line
  // is the current one and is used up; in an evaluated text parsing goes on
  // at the calling line's end.
  if (*vm.source != 0) vm.line_end = caller_end;
  vm.in_pos = vm.line_end;
}

namespace {

// depth's work; false after an underflow, which it reports and repairs.
bool depth_or_report() {
  if (vm.sp > vm.sp_base) {
    vm.sp = vm.sp_base;
    faults::report(faults::Message::stack_underflow);
    return false;
  }
  push(vm.sp_base - vm.sp);
  push(4);
  late_bound::run(late_bound::kDivide);
  return true;
}
}  // namespace

// `depth` the number of items; the prelude's "/" turns the byte distance into it
void depth() { depth_or_report(); }

// `.s` prints every item, oldest first
void dot_s() {
  if (!depth_or_report()) return;
  pop();
  if (vm.sp == vm.sp_base) return;
  // The oldest item lies two cells below the base: the cell just below it
  // received the register's content when the first item was pushed.
  for (cell a = vm.sp_base - 8; a >= vm.sp; a -= 4) print_number(*ptr<cell>(a));
  print_number(vm.tos);
}

// `.`
void dot() { print_number(pop()); }

// `words` every name of the current chain, newest first
void words() {
  const cell head = *ptr<cell>(*vm.current);
  cell h = head;
  for (cell n = chain_length(head); n != 0; --n, h = header::link(h)) {
    forth::type(header::name(h), header::length(h));
    terminal::emit(' ');
  }
}

// `key`: a character; the arrows' codes mean something only to the
// keyboard line.
void key() {
  output_copy::flush();
  cell c = backend::key();
  while (c > 0xFF) c = backend::key();
  push(c);
}

// `bye`
void bye() {
  output_copy::end_session();
  backend::bye();
}

}  // namespace words
}  // namespace forth

// `bytes` (runtime.S) evaluates "db," itself while nothing differs from what
// evaluate would do; it hands over here, with the input of its caller and
// the evaluations still to make, when something does: ( source in-pos
// line-end k ran -- ). When `ran`, db, has just run and moved the input,
// and the text goes on from there; otherwise the input is as `bytes` set it
// and this evaluation is one of the k. The text is the one the list of
// late-bound words names (late_bound::kDbComma).
extern "C" constexpr char forth_bytes_text[] = "db,";
static_assert(sizeof forth_bytes_text == 4 &&
                  (3u | static_cast<forth::cell>(forth_bytes_text[0]) << 8 |
                   static_cast<forth::cell>(forth_bytes_text[1]) << 16 |
                   static_cast<forth::cell>(forth_bytes_text[2]) << 24) == FORTH_DB_NAME_CELL,
              "runtime.S compares a header's length and name with this cell");

extern "C" void forth_bytes_resume() {
  using namespace forth;
  const bool ran = pop() != 0;
  cell k = pop();
  Input caller;
  caller.line_start = vm.line_start;  // runtime.S moves the other three alone
  caller.line_end = ptr(pop());
  caller.in_pos = ptr(pop());
  caller.source = pop();
  if (ran) {
    finish_evaluate(caller);
  } else {
    restore_input(caller);
  }
  for (; k != 0; --k) late_bound::run(late_bound::kDbComma);
}
