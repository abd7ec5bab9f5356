// The standard system's built-in words: the machine-code primitives (most
// compiled in place, as their bytes), the compiler's words and the words of
// the interpreter, written in C++. The rest is prelude/std.fs, in Forth.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <list>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "kernel/backend.hpp"
#include "kernel/code_shapes.hpp"
#include "kernel/command_line.hpp"
#include "kernel/diagnostics.hpp"
#include "kernel/dictionary.hpp"
#include "kernel/emitter.hpp"
#include "kernel/faults.hpp"
#include "kernel/interpreter.hpp"
#include "kernel/late_bound.hpp"
#include "kernel/runtime.hpp"
#include "kernel/standard.hpp"
#include "kernel/terminal.hpp"
#include "kernel/words.hpp"

namespace forth::standard {

using namespace std::string_view_literals;

namespace {

constexpr cell kMinus(std::int32_t n) { return static_cast<cell>(n); }

// What fills the code space up to a cell boundary (NOP), never run.
constexpr byte kPadding = 0x90;

void lay(std::string_view code) {
  need(static_cast<cell>(code.size()));
  here().bytes(reinterpret_cast<const byte*>(code.data()), static_cast<cell>(code.size()));
}

cell here_now() { return *vm.h; }

// ---- the loops' code. The return stack holds, above the loop's caller,
// K = 0x80000000 - limit and the index + K, so that the index crosses the
// limit exactly when adding to it overflows.
// do ( limit start -- ): mov edx,[esi] / mov ecx,80000000 / sub ecx,edx /
// push ecx / add eax,ecx / push eax / mov eax,[esi+4] / add esi,8
constexpr std::string_view kDoCode = "\x8B\x16\xB9\x00\x00\x00\x80\x29\xD1\x51\x01\xC8\x50\x8B\x46\x04\x83\xC6\x08"sv;
// ?do's test: cmp eax,[esi] / jne over the rest / mov eax,[esi+4] / add esi,8,
// then a jump past the loop
constexpr std::string_view kQuestionDoHead = "\x3B\x06\x75\x0B\x8B\x46\x04\x83\xC6\x08"sv;
constexpr std::string_view kLoopStep = "\xFF\x04\x24"sv;          // inc dword [esp]
constexpr std::string_view kPlusLoopStep = "\x01\x04\x24\xAD"sv;  // add [esp],eax / lodsd
constexpr std::string_view kUnloop = "\x83\xC4\x08"sv;            // add esp,8
constexpr std::string_view kDrop = "\xAD"sv;                      // lodsd
// of: cmp eax,[esi] / lodsd, then jne to the next case, then lodsd
constexpr std::string_view kOfTest = "\x3B\x06\xAD"sv;

// ---------------------------------------------------------------- defining

void colon() {
  const Parsed w = parse_name();
  begin_definition(w.addr, w.len, true);
  cs_push(0, kColonSys);
}

void noname() {
  begin_definition(nullptr, 0, false);
  push(definition_xt());
  cs_push(0, kColonSys);
}

void semicolon() {
  cs_pop(kColonSys);
  end_definition();
}

// What is interpreted in between may lay data or code of its own.
void left_bracket() {
  end_sequence();
  set_compiling(false);
}
void right_bracket() {
  end_sequence();
  set_compiling(true);
}

void immediate() {
  const cell h = last_header();
  if (h == 0) return;
  link_header(*vm.d, vm.macro_head, header::name(h), header::length(h), header::code(h));
}

// create: the data field lands on a cell boundary
void create() {
  const Parsed w = parse_name();
  if (w.len == 0) throw_code(kMinus(-16));
  if (w.len > 255) throw_code(kMinus(-19));
  byte name[256];
  for (cell i = 0; i < w.len; ++i)
    name[i] = w.addr[i] >= 'A' && w.addr[i] <= 'Z' ? static_cast<byte>(w.addr[i] + 32) : w.addr[i];
  need(sizeof(cell) + kCallSize);
  while ((*vm.h + kCallSize) % sizeof(cell) != 0) here().comma_byte(kPadding);
  if (!define(name, w.len)) throw_code(kMinus(-8));
  set_last_header(*ptr<cell>(*vm.current));
}

void does() {
  end_sequence();
  need(2 * kCallSize);
  Emitter e = here();
  e.call(code_addr(&does_patch));
  e.call(code_addr(&does_enter));
  no_tail_call();
  end_sequence();  // the child's call lands here
}

// A call, never a jump: a recursion with no end runs out of return stack
// and says so, with or without --fast.
void recurse() {
  end_sequence();
  need(kCallSize);
  here().call(definition_xt());
  no_tail_call();
  end_sequence();
}

// ---------------------------------------------------------------- compiling

void literal() { compile_literal(pop()); }

void compile_comma() { compile_xt(pop()); }

cell parsed_xt(cell* header_out = nullptr) {
  const Parsed w = parse_name();
  if (w.len == 0) throw_code(kMinus(-16));
  const cell h = lookup(w.addr, w.len);
  if (h == 0) unknown(w.addr, w.len);
  if (header_out != nullptr) *header_out = h;
  return header::code(h);
}

void tick() { push(parsed_xt()); }
void bracket_tick() { compile_literal(parsed_xt()); }

void postpone() {
  cell h;
  const cell xt = parsed_xt(&h);
  if (is_immediate(h)) {
    compile_xt(xt);
  } else {
    compile_literal(xt);
    compile_xt(builtin_xt("compile,"));
  }
}

cell parsed_char() {
  const Parsed w = parse_name();
  if (w.len == 0) throw_code(kMinus(-16));
  return w.addr[0];
}
void char_() { push(parsed_char()); }
void bracket_char() { compile_literal(parsed_char()); }

// ---------------------------------------------------------------- control

// Every branch below is laid after the optimiser's sequence has ended
// (end_sequence), and every place one lands ends it again. Under --fast a
// conditional branch is the optimiser's `if`, which takes a comparison
// right before it into its jump: the address of its rel32, as
// branch_if_zero's.
cell zero_branch() {
  if (!shapes::optimising()) {
    need(kBranchSize);
    return here().branch_if_zero(0);
  }
  const shapes::Code code = shapes::if_branch(here_now());
  lay_shape(code);
  end_sequence();
  return code.from + code.branch_at;
}

void if_() {
  cs_push(zero_branch(), kOrig);
  no_tail_call();
}

void else_() {
  const cell orig = cs_pop(kOrig);
  end_sequence();
  need(kJumpSize);
  const cell jump = here().jump(0);
  patch_jump(orig, here_now());
  cs_push(jump, kOrig);
  no_tail_call();
  end_sequence();
}

void then() {
  patch_jump(cs_pop(kOrig), here_now());
  no_tail_call();
  end_sequence();
}

void begin() {
  cs_push(here_now(), kDest);
  no_tail_call();
  end_sequence();
}

void until() {
  const cell dest = cs_pop(kDest);
  patch_jump(zero_branch(), dest);
  no_tail_call();
}

void again() {
  const cell dest = cs_pop(kDest);
  end_sequence();
  need(kJumpSize);
  here().jump(dest);
  no_tail_call();
  end_sequence();
}

void while_() {
  const cell dest = cs_pop(kDest);
  cs_push(zero_branch(), kOrig);
  cs_push(dest, kDest);
  no_tail_call();
}

void repeat() {
  const cell dest = cs_pop(kDest);
  end_sequence();
  need(kJumpSize);
  here().jump(dest);
  patch_jump(cs_pop(kOrig), here_now());
  no_tail_call();
  end_sequence();
}

void do_() {
  end_sequence();
  lay(kDoCode);
  open_leaves();
  cs_push(here_now(), kDo);
  no_tail_call();
  end_sequence();
}

void question_do() {
  end_sequence();
  lay(kQuestionDoHead);
  need(kJumpSize);
  const cell skip = here().jump(0);
  open_leaves();
  add_leave(skip);
  lay(kDoCode);
  cs_push(here_now(), kDo);
  no_tail_call();
  end_sequence();
}

void end_loop(std::string_view step) {
  const cell dest = cs_pop(kDo);
  end_sequence();
  lay(step);
  need(kJumpIfSize);
  here().jump_if(opcode::kJno32, dest);
  lay(kUnloop);
  resolve_leaves(here_now());
  no_tail_call();
  end_sequence();
}
void loop() { end_loop(kLoopStep); }
void plus_loop() { end_loop(kPlusLoopStep); }

void leave() {
  end_sequence();
  lay(kUnloop);
  need(kJumpSize);
  add_leave(here().jump(0));
  no_tail_call();
  end_sequence();
}

void case_() { cs_push(0, kCaseSys); }

void of() {
  end_sequence();
  lay(kOfTest);
  need(kJumpIfSize);
  const cell next = here().jump_if(opcode::kJne32, 0);
  lay(kDrop);
  cs_push(next, kOfSys);
  no_tail_call();
  end_sequence();
}

void endof() {
  const cell next = cs_pop(kOfSys);
  end_sequence();
  need(kJumpSize);
  const cell out = here().jump(0);
  patch_jump(next, here_now());
  cs_push(out, kEndof);
  no_tail_call();
  end_sequence();
}

void endcase() {
  end_sequence();
  lay(kDrop);
  while (cs_top_is(kEndof)) patch_jump(cs_pop(kEndof), here_now());
  cs_pop(kCaseSys);
  no_tail_call();
  end_sequence();
}

// ---------------------------------------------------------------- strings

// Interpreted s" and friends keep their text in one of two buffers, used in
// turn.
byte transient[2][1024];
int next_transient = 0;

cell keep_transient(const byte* text, cell len) {
  if (len > sizeof transient[0]) throw_code(kMinus(-18));
  byte* buffer = transient[next_transient];
  next_transient ^= 1;
  std::memmove(buffer, text, len);
  return addr_of(buffer);
}

void compile_text(const Parsed& s) {
  const cell at = compile_string(s.addr, s.len);
  compile_literal(at);
  compile_literal(s.len);
}

void dot_quote() {
  const Parsed s = parse_to('"');
  if (!compiling()) return forth::type(s.addr, s.len);
  compile_text(s);
  compile_xt(builtin_xt("type"));
}

void s_quote() {
  const Parsed s = parse_to('"');
  if (compiling()) return compile_text(s);
  push(keep_transient(s.addr, s.len));
  push(s.len);
}

// s\" : the escapes of the standard (\n \t \" \\ \xHH ...)
void s_backslash_quote() {
  from_in();
  std::string text;
  byte* p = vm.in_pos;
  byte* const end = vm.line_end;
  auto hex = [](byte c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<byte>(c | 32);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  while (p < end && *p != '"') {
    if (*p != '\\' || p + 1 >= end) {
      text += static_cast<char>(*p++);
      continue;
    }
    const byte c = p[1];
    p += 2;
    switch (c) {
      case 'a':
        text += '\a';
        break;
      case 'b':
        text += '\b';
        break;
      case 'e':
        text += '\x1b';
        break;
      case 'f':
        text += '\f';
        break;
      case 'l':
        text += '\n';
        break;
      case 'm':
        text += "\r\n";
        break;
      case 'n':
        text += '\n';
        break;
      case 'q':
        text += '"';
        break;
      case 'r':
        text += '\r';
        break;
      case 't':
        text += '\t';
        break;
      case 'v':
        text += '\v';
        break;
      case 'z':
        text += '\0';
        break;
      case 'x':
        if (p + 1 < end && hex(p[0]) >= 0 && hex(p[1]) >= 0) {
          text += static_cast<char>(hex(p[0]) * 16 + hex(p[1]));
          p += 2;
        }
        break;
      default:
        text += static_cast<char>(c);
        break;
    }
  }
  vm.in_pos = p < end ? p + 1 : end;
  to_in();
  const Parsed s{reinterpret_cast<const byte*>(text.data()), static_cast<cell>(text.size())};
  if (compiling()) return compile_text(s);
  push(keep_transient(s.addr, s.len));
  push(s.len);
}

void c_quote() {
  const Parsed s = parse_to('"');
  if (s.len > 255) throw_code(kMinus(-18));
  byte counted[256];
  counted[0] = static_cast<byte>(s.len);
  std::memcpy(counted + 1, s.addr, s.len);
  if (compiling()) {
    compile_literal(compile_string(counted, s.len + 1));
  } else {
    push(keep_transient(counted, s.len + 1));
  }
}

void sliteral() {
  const cell len = pop();
  const byte* text = ptr(pop());
  compile_text({text, len});
}

// (abort") ( flag c-addr u -- ): abort"'s test, compiled after its text
std::string abort_text;
void abort_quote_test() {
  const cell len = pop();
  const byte* text = ptr(pop());
  if (pop() == 0) return;
  abort_text.assign(reinterpret_cast<const char*>(text), len);
  abort_text += ' ';
  throw_with(kMinus(-2), abort_text);
}

void abort_quote() {
  compile_text(parse_to('"'));
  compile_xt(builtin_xt("(abort\")"));
}

void abort() { throw_code(kMinus(-1)); }
void quit() { faults::fail_with({}); }

void dot_paren() {
  const Parsed s = parse_to(')');
  forth::type(s.addr, s.len);
}

// ( ... ) may span lines in a file or an evaluated text
void paren() {
  for (;;) {
    from_in();
    byte* p = vm.in_pos < vm.line_end ? vm.in_pos : vm.line_end;
    while (p < vm.line_end && *p != ')') ++p;
    if (p < vm.line_end) {
      vm.in_pos = p + 1;
      return to_in();
    }
    vm.in_pos = vm.line_end;
    if (*vm.source == 0 || !refill()) return to_in();
    to_in();
  }
}

void backslash() {
  vm.in_pos = vm.line_end;
  to_in();
}

// ---------------------------------------------------------------- input

void source() {
  push(addr_of(vm.line_start));
  push(static_cast<cell>(vm.line_end - vm.line_start));
}

void source_id() {
  if (*vm.source == 0) return push(0);
  push(diagnostics::reading_file() ? 1 : kMinus(-1));
}

void evaluate() {
  const cell len = pop();
  const byte* text = ptr(pop());
  forth::evaluate(text, len);
  to_in();
}

void parse() {
  const Parsed s = parse_to(static_cast<byte>(pop()));
  push(addr_of(s.addr));
  push(s.len);
}

void parse_name_() {
  const Parsed s = parse_name();
  push(addr_of(s.addr));
  push(s.len);
}

byte word_buffer[kTibSize + 8];

void word() {
  const auto delim = static_cast<byte>(pop());
  from_in();
  auto is_delim = [delim](byte c) { return delim == ' ' ? c <= ' ' : c == delim; };
  byte* p = vm.in_pos < vm.line_end ? vm.in_pos : vm.line_end;
  while (p < vm.line_end && is_delim(*p)) ++p;
  byte* const start = p;
  while (p < vm.line_end && !is_delim(*p)) ++p;
  auto len = static_cast<cell>(p - start);
  if (len > 255) len = 255;
  word_buffer[0] = static_cast<byte>(len);
  std::memcpy(word_buffer + 1, start, len);
  word_buffer[len + 1] = ' ';
  vm.in_pos = p < vm.line_end ? p + 1 : vm.line_end;
  to_in();
  push(addr_of(word_buffer));
}

void find() {
  const byte* counted = ptr(vm.tos);
  const cell h = lookup(counted + 1, counted[0]);
  if (h == 0) return push(0);
  vm.tos = header::code(h);
  push(is_immediate(h) ? 1 : kMinus(-1));
}

void refill_() {
  const bool more = refill();
  to_in();
  push(more ? ~cell{0} : 0);
}

void accept() {
  const cell n = pop();
  byte* to = ptr(pop());
  // The keyboard line being interpreted stays as it was.
  byte saved[kTibSize];
  std::memcpy(saved, vm.tib, kTibSize);
  const Input caller = current_input();
  // The line typed is followed on the screen by a space, as the keyboard's
  // own lines are: what the caller prints next stands apart from it.
  read_keyboard_line(LineEnd::space);
  auto len = static_cast<cell>(vm.line_end - vm.tib);
  if (len > n) len = n;
  copy_bytes(to, vm.tib, len);
  std::memcpy(vm.tib, saved, kTibSize);
  restore_input(caller);
  push(len);
}

// ---------------------------------------------------------------- memory and strings

void depth() {
  const cell n = (vm.sp_base - vm.sp) / sizeof(cell);
  push(n);
}

void move() {
  const cell n = pop();
  byte* to = ptr(pop());
  copy_bytes(to, ptr(pop()), n);
}

void fill() {
  const auto c = static_cast<byte>(pop());
  const cell n = pop();
  byte* to = ptr(pop());
  for (cell i = 0; i < n; ++i) to[i] = c;
}

void cmove_up() {
  cell n = pop();
  byte* to = ptr(pop());
  const byte* from = ptr(pop());
  while (n != 0) {
    --n;
    to[n] = from[n];
  }
}

void to_number() {
  cell len = pop();
  const byte* p = ptr(pop());
  const cell high = pop();
  std::uint64_t value = std::uint64_t{high} << 32 | pop();
  const cell base = *vm.base;
  for (; len != 0; ++p, --len) {
    cell d;
    const byte c = *p;
    if (c >= '0' && c <= '9') {
      d = static_cast<cell>(c - '0');
    } else if ((c | 32) >= 'a' && (c | 32) <= 'z') {
      d = static_cast<cell>((c | 32) - 'a' + 10);
    } else {
      break;
    }
    if (d >= base) break;
    value = value * base + d;
  }
  push(static_cast<cell>(value));
  push(static_cast<cell>(value >> 32));
  push(addr_of(p));
  push(len);
}

void compare() {
  const cell len2 = pop();
  const byte* s2 = ptr(pop());
  const cell len1 = pop();
  const byte* s1 = ptr(pop());
  const int c = compare_bytes(s1, s2, len1 < len2 ? len1 : len2);
  if (c != 0) return push(c < 0 ? kMinus(-1) : 1);
  push(len1 == len2 ? 0 : len1 < len2 ? kMinus(-1) : 1);
}

void search() {
  const cell len2 = pop();
  const byte* s2 = ptr(pop());
  const cell len1 = vm.tos;
  const byte* s1 = ptr(*ptr<cell>(vm.sp));
  if (len2 <= len1) {
    for (cell i = 0; i + len2 <= len1; ++i) {
      if (compare_bytes(s1 + i, s2, len2) == 0) {
        vm.tos = len1 - i;
        *ptr<cell>(vm.sp) = addr_of(s1 + i);
        return push(~cell{0});
      }
    }
  }
  push(0);
}

void unused() { push(vm.code_limit - *vm.h); }

// m*/ ( d1 n1 +n2 -- d2 ): d1 * n1 / n2 through a three-cell product,
// floored as `/` is; a quotient too large for two cells is -11.
void m_star_slash() {
  const auto n2 = static_cast<std::int32_t>(pop());
  const auto n1 = static_cast<std::int32_t>(pop());
  const cell high = pop();
  const auto d1 = static_cast<std::int64_t>(std::uint64_t{high} << 32 | pop());
  if (n2 <= 0) throw_code(kMinus(n2 == 0 ? -10 : -24));
  const bool negative = (d1 < 0) != (n1 < 0);
  const std::uint64_t ud = d1 < 0 ? 0 - static_cast<std::uint64_t>(d1) : static_cast<std::uint64_t>(d1);
  const std::uint64_t un =
      n1 < 0 ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(n1)) : static_cast<std::uint64_t>(n1);
  const auto divisor = static_cast<std::uint64_t>(n2);
  // The product as a high part of 64 bits and a low one of 32.
  const std::uint64_t low_product = (ud & 0xFFFFFFFFu) * un;
  const std::uint64_t high_product = (ud >> 32) * un + (low_product >> 32);
  const std::uint64_t high_quotient = high_product / divisor;
  if (high_quotient > 0xFFFFFFFFu) throw_code(kMinus(-11));
  const std::uint64_t rest = (high_product % divisor) << 32 | (low_product & 0xFFFFFFFFu);
  std::uint64_t quotient = high_quotient << 32 | rest / divisor;
  const bool inexact = rest % divisor != 0;
  if (negative) quotient = 0 - quotient - (inexact ? 1 : 0);
  push(static_cast<cell>(quotient));
  push(static_cast<cell>(quotient >> 32));
}

void environment_query() {
  pop();
  vm.tos = 0;
}

// ---------------------------------------------------------------- tools

// [if] [else] [then]: skipping words, nested, over lines
bool named(const Parsed& w, std::string_view name) {
  if (w.len != name.size()) return false;
  for (cell i = 0; i < w.len; ++i)
    if ((w.addr[i] >= 'A' && w.addr[i] <= 'Z' ? w.addr[i] + 32 : w.addr[i]) != name[i]) return false;
  return true;
}

// Skips to the [else] or [then] that matches (to [then] only, when
// `else_ends`is false), past it.
void skip_conditional(bool else_ends) {
  int depth = 0;
  for (;;) {
    const Parsed w = parse_name();
    if (w.len == 0) {
      if (!refill()) return to_in();
      to_in();
      continue;
    }
    if (named(w, "[if]")) {
      ++depth;
    } else if (named(w, "[then]")) {
      if (depth-- == 0) return;
    } else if (named(w, "[else]")) {
      if (depth == 0 && else_ends) return;
    }
  }
}

void bracket_if() {
  if (pop() == 0) skip_conditional(true);
}
void bracket_else() { skip_conditional(false); }
void bracket_then() {}

void bracket_defined() {
  const Parsed w = parse_name();
  push(lookup(w.addr, w.len) != 0 ? ~cell{0} : 0);
}
void bracket_undefined() {
  const Parsed w = parse_name();
  push(lookup(w.addr, w.len) == 0 ? ~cell{0} : 0);
}

// see: a colon definition's calls and numbers by name, the primitives
// compiled in place by theirs, branches by where they go; other bytes in hex.
std::string name_of(cell code) {
  cell h = *vm.forth_head;
  for (cell n = chain_length(h); n != 0; --n, h = header::link(h))
    if (header::code(h) == code) return {reinterpret_cast<const char*>(header::name(h)), header::length(h)};
  return {};
}

void print(std::string_view s) {
  forth::type(s);
  terminal::emit(' ');
}

void print_hex(cell x) {
  char text[16];
  std::snprintf(text, sizeof text, "$%X", x);
  print(text);
}

void see() {
  cell header_of;
  const cell xt = parsed_xt(&header_of);
  // The definition ends where the next one begins.
  cell end = *vm.h;
  cell h = *vm.forth_head;
  for (cell n = chain_length(h); n != 0; --n, h = header::link(h))
    if (header::code(h) > xt && header::code(h) < end) end = header::code(h);
  forth::type(std::string_view(": "));
  print({reinterpret_cast<const char*>(header::name(header_of)), header::length(header_of)});
  const byte* p = ptr(xt);
  const byte* const stop = ptr(end);
  const Table table = word_table();
  // The compiler's own sequences, and how many bytes of a branch follow each.
  struct Laid {
    std::string_view code;
    std::string_view name;
    cell branch;
  };
  const Laid laid[] = {{kDoCode, "do", 0},
                       {kQuestionDoHead, "?do", kJumpSize + static_cast<cell>(kDoCode.size())},
                       {kLoopStep, "loop", kJumpIfSize + static_cast<cell>(kUnloop.size())},
                       {kPlusLoopStep, "+loop", kJumpIfSize + static_cast<cell>(kUnloop.size())},
                       {kOfTest, "of", kJumpIfSize + static_cast<cell>(kDrop.size())}};
  // A number: a call of do_lit, or pushed in place by --fast's code (SUB
  // ESI,4 / MOV [ESI],EAX, then MOV EAX,n or XOR EAX,EAX). Its length, or 0.
  auto literal_at = [stop](const byte* at, cell& value) -> cell {
    if (at + kLiteralSize <= stop && *at == opcode::kCall && call_target(addr_of(at)) == code_addr(&do_lit)) {
      std::memcpy(&value, at + kCallSize, sizeof value);
      return kLiteralSize;
    }
    constexpr std::string_view kPushed = "\x83\xEE\x04\x89\x06"sv;
    const cell pushed = kPushed.size();
    if (at + pushed + 2 > stop || std::memcmp(at, kPushed.data(), pushed) != 0) return 0;
    if (at[pushed] == 0x31 && at[pushed + 1] == 0xC0) {
      value = 0;
      return pushed + 2;
    }
    if (at + pushed + 5 > stop || at[pushed] != 0xB8) return 0;
    std::memcpy(&value, at + pushed + 1, sizeof value);
    return pushed + 5;
  };
  // The padding to the next cell boundary ends a definition.
  auto padding = [stop](const byte* from) {
    for (; from < stop; ++from)
      if (*from != kPadding) return false;
    return true;
  };
  while (p < stop) {
    if (padding(p) || (*p == opcode::kRet && padding(p + 1))) break;
    bool matched = false;
    for (const Laid& l : laid) {
      if (p + l.code.size() + l.branch > stop || std::memcmp(p, l.code.data(), l.code.size()) != 0) continue;
      print(l.name);
      p += l.code.size() + l.branch;
      matched = true;
      break;
    }
    if (matched) continue;
    // A register run: the words and numbers it was compiled from.
    if (const auto run = laid_sources().find(addr_of(p)); run != laid_sources().end() && p + run->second.size <= stop) {
      for (const Piece& piece : run->second.pieces) {
        if (piece.number) {
          print(std::to_string(static_cast<std::int32_t>(piece.value)));
        } else if (const std::string name = name_of(piece.value); !name.empty()) {
          print(name);
        } else {
          print_hex(piece.value);
        }
      }
      p += run->second.size;
      continue;
    }
    // A string laid in the code: jumped over, then its address and length.
    if (*p == opcode::kJmp && p + kJumpSize <= stop) {
      const byte* const after = ptr(call_target(addr_of(p)));
      cell address = 0, length = 0;
      const cell first = after > p && after < stop ? literal_at(after, address) : 0;
      const cell second = first != 0 ? literal_at(after + first, length) : 0;
      if (second != 0 && address == addr_of(p) + kJumpSize && address + length == addr_of(after)) {
        forth::type(std::string_view("s\" "));
        forth::type(ptr(address), length);
        print("\"");
        p = after + first + second;
        continue;
      }
    }
    if (cell n; const cell length = literal_at(p, n)) {
      print(std::to_string(static_cast<std::int32_t>(n)));
      p += length;
      continue;
    }
    if (*p == opcode::kCall && p + kCallSize <= stop) {
      const cell target = call_target(addr_of(p));
      if (target == code_addr(&forth_bridge) || target == code_addr(&do_var)) {
        print(target == code_addr(&do_var) ? "( data )" : "( code )");
        break;
      }
      if (target == code_addr(&do_lit)) {
        std::int32_t n;
        std::memcpy(&n, p + kCallSize, sizeof n);
        print(std::to_string(n));
        p += kLiteralSize;
        continue;
      }
      if (target == code_addr(&does_patch)) {
        print("does>");
        p += 2 * kCallSize;
        continue;
      }
      const std::string name = name_of(target);
      name.empty() ? print_hex(target) : print(name);
      p += kCallSize;
      continue;
    }
    if (*p == opcode::kJmp && p + kJumpSize <= stop) {
      const cell target = call_target(addr_of(p));
      const std::string name = name_of(target);
      if (target >= xt && target <= end) {
        print(target > addr_of(p) ? "ahead" : "back");
        print(std::to_string(static_cast<std::int32_t>(target - addr_of(p))));
      } else {
        print(name.empty() ? "jump" : name);
      }
      p += kJumpSize;
      continue;
    }
    if (p + kBranchSize <= stop && std::memcmp(p, "\x85\xC0\xAD\x0F\x84", 5) == 0) {
      cell rel;
      std::memcpy(&rel, p + 5, sizeof rel);
      print("0branch");
      print(std::to_string(static_cast<std::int32_t>(rel + kBranchSize)));
      p += kBranchSize;
      continue;
    }
    const Entry* best = nullptr;
    for (cell i = 0; i < table.count; ++i) {
      const Entry& e = table.entries[i];
      if ((e.flags & kInline) == 0 || e.code.empty() || p + e.code.size() > stop) continue;
      if (std::memcmp(p, e.code.data(), e.code.size()) != 0) continue;
      if (best == nullptr || e.code.size() > best->code.size()) best = &e;
    }
    if (best != nullptr) {
      print(best->name);
      p += best->code.size();
      continue;
    }
    print_hex(*p++);
  }
  print(";");
}

// marker: a word that forgets itself and everything made after it
void marker_run() {
  const cell* saved = ptr<cell>(pop());
  *vm.h = saved[0];
  *vm.d = saved[1];
  *vm.forth_head = saved[2];
  *vm.macro_head = saved[3];
  set_last_header(0);
}

void marker() {
  const Parsed w = parse_name();
  if (w.len == 0) throw_code(kMinus(-16));
  if (w.len > 255) throw_code(kMinus(-19));
  byte name[256];
  for (cell i = 0; i < w.len; ++i)
    name[i] = w.addr[i] >= 'A' && w.addr[i] <= 'Z' ? static_cast<byte>(w.addr[i] + 32) : w.addr[i];
  const cell saved[] = {*vm.h, *vm.d, *vm.forth_head, *vm.macro_head};
  need(kLiteralSize + kJumpSize + sizeof saved);
  const std::uint64_t header_end = addr_of(vm.header_space) + std::uint64_t{kHeaderSpaceSize};
  if (std::uint64_t{*vm.d} + header::kName + w.len > header_end) throw_code(kMinus(-8));
  const cell code = *vm.h;
  Emitter e = here();
  e.literal(code + kLiteralSize + kJumpSize);
  e.jump(builtin_xt("(marker)"));
  for (cell x : saved) e.comma_cell(x);
  link_header(*vm.d, ptr<cell>(*vm.current), name, w.len, code);
}

// save-input ( -- x1 .. x4 4 ), restore-input ( x1 .. x4 4 -- flag )
void save_input() {
  push(*vm.source);
  push(addr_of(vm.in_pos));
  push(addr_of(vm.line_end));
  push(addr_of(vm.line_start));
  push(4);
}

void restore_input() {
  const cell n = pop();
  if (n != 4) {
    for (cell i = 0; i < n; ++i) pop();
    return push(~cell{0});
  }
  byte* const line_start = ptr(pop());
  byte* const line_end = ptr(pop());
  byte* const in_pos = ptr(pop());
  if (pop() != *vm.source) return push(~cell{0});
  vm.line_start = line_start;
  vm.line_end = line_end;
  vm.in_pos = in_pos;
  to_in();
  push(0);
}

// ---------------------------------------------------------------- facility

void key_query() { push(backend::key_ready() ? ~cell{0} : 0); }

// ms waits on the monotonic clock, in slices short enough that an
// interrupt ends the wait at once and the window is served meanwhile.
void ms() {
  const cell n = pop();
  timespec end;
  clock_gettime(CLOCK_MONOTONIC, &end);
  end.tv_sec += n / 1000;
  end.tv_nsec += static_cast<long>(n % 1000) * 1000000L;
  if (end.tv_nsec >= 1000000000L) {
    end.tv_nsec -= 1000000000L;
    ++end.tv_sec;
  }
  for (;;) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec > end.tv_sec || (now.tv_sec == end.tv_sec && now.tv_nsec >= end.tv_nsec)) return;
    timespec slice{0, 10000000L};
    const long left = (end.tv_sec - now.tv_sec) * 1000000000L + (end.tv_nsec - now.tv_nsec);
    if (left < slice.tv_nsec) slice.tv_nsec = left;
    nanosleep(&slice, nullptr);
    // The window's service that came due meanwhile runs now, as it would on
    // the way back into Forth code; then an interrupt ends the wait.
    if (forth_serve_pending) {
      forth_crossing();
    } else {
      faults::act_on_pending_interrupt();
    }
  }
}

// ---------------------------------------------------------------- files

// Every text included stays in memory: words may keep addresses into it.
std::list<std::string> included_texts;
std::set<std::string> included_names;

// A relative name is looked for from the current folder, then from the
// folder of the file being read, so that a file includes its neighbours
// wherever the program was started.
std::string found_path(const std::string& path) {
  if (path.empty() || path[0] == '/' || ::access(path.c_str(), F_OK) == 0) return path;
  const std::string_view reading = diagnostics::reading().name;
  const std::size_t slash = reading.rfind('/');
  if (slash == std::string_view::npos) return path;
  std::string beside(reading.substr(0, slash + 1));
  beside += path;
  return ::access(beside.c_str(), F_OK) == 0 ? beside : path;
}

void include_file(const std::string& given) {
  const std::string path = found_path(given);
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw_code(kMinus(-38));
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
      if (text.size() > kFileSizeLimit) break;
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  if (text.size() > kFileSizeLimit) throw_code(kMinus(-37));
  char* full = ::realpath(path.c_str(), nullptr);
  if (full != nullptr) {
    included_names.insert(full);
    std::free(full);
  }
  const std::string& kept = included_texts.emplace_back(std::move(text));
  const std::string& name = included_texts.emplace_back(path);
  const diagnostics::Reading outer = diagnostics::reading();
  diagnostics::begin_file(name, kept);
  forth::evaluate(kept);
  diagnostics::resume(outer);
  to_in();
}

std::string popped_name() {
  const cell len = pop();
  const byte* text = ptr(pop());
  std::string name;
  for (cell i = 0; i < len; ++i) name += static_cast<char>(text[i]);
  return name;
}

bool already_included(const std::string& given) {
  char* full = ::realpath(found_path(given).c_str(), nullptr);
  if (full == nullptr) return false;
  const bool seen = included_names.count(full) != 0;
  std::free(full);
  return seen;
}

void included() { include_file(popped_name()); }
void include() {
  const Parsed w = parse_name();
  include_file({reinterpret_cast<const char*>(w.addr), w.len});
}
void required() {
  const std::string path = popped_name();
  if (!already_included(path)) include_file(path);
}
void require() {
  const Parsed w = parse_name();
  const std::string path(reinterpret_cast<const char*>(w.addr), w.len);
  if (!already_included(path)) include_file(path);
}

// ---------------------------------------------------------------- the table

// Compiled in place and called alike.
constexpr unsigned kPrimitive = kInline;
// Works on the return stack: compiled in place, called only through
// execute, never by the interpreter.
constexpr unsigned kReturnWord = kInline | kReturnStack | kCompileOnly;
constexpr unsigned kCompiler = kImmediate | kCompileOnly;

// Floored division after IDIV ECX (EDX:EAX by ECX): a remainder whose sign
// differs from the divisor's moves the quotient down by one.
// test edx,edx / jz +9 / mov ebx,edx / xor ebx,ecx / jns +3 / dec eax / add edx,ecx
#define FLOOR "\x85\xD2\x74\x09\x89\xD3\x31\xCB\x79\x03\x48\x01\xCA"
// A comparison of the second item (EDX) with the top (EAX), as a flag:
// mov edx,[esi] / add esi,4 / cmp edx,eax / setcc al / movzx eax,al / neg eax
#define COMPARE(cc) "\x8B\x16\x83\xC6\x04\x39\xC2\x0F" cc "\xC0\x0F\xB6\xC0\xF7\xD8"
// The same against zero: test eax,eax / setcc al / movzx eax,al / neg eax
#define COMPARE0(cc) "\x85\xC0\x0F" cc "\xC0\x0F\xB6\xC0\xF7\xD8"

const Entry kWords[] = {
    // stack
    {"dup", nullptr, "\x83\xEE\x04\x89\x06"sv, kPrimitive},
    {"drop", nullptr, "\xAD"sv, kPrimitive},
    {"swap", nullptr, "\x87\x06"sv, kPrimitive},
    {"over", nullptr, "\x83\xEE\x04\x89\x06\x8B\x46\x04"sv, kPrimitive},
    {"nip", nullptr, "\x83\xC6\x04"sv, kPrimitive},
    {"tuck", nullptr, "\x8B\x16\x89\x06\x83\xEE\x04\x89\x16"sv, kPrimitive},
    {"rot", nullptr, "\x87\x06\x87\x46\x04"sv, kPrimitive},
    {"-rot", nullptr, "\x87\x46\x04\x87\x06"sv, kPrimitive},
    {"2dup", nullptr, "\x8B\x16\x83\xEE\x08\x89\x46\x04\x89\x16"sv, kPrimitive},
    {"2drop", nullptr, "\x8B\x46\x04\x83\xC6\x08"sv, kPrimitive},
    {"?dup", nullptr, "\x85\xC0\x74\x05\x83\xEE\x04\x89\x06"sv, kPrimitive},
    {"pick", nullptr, "\x8B\x04\x86"sv, kPrimitive},
    {"depth", depth, {}, 0},
    // return stack
    {">r", nullptr, "\x50\xAD"sv, kReturnWord},
    {"r>", nullptr, "\x83\xEE\x04\x89\x06\x58"sv, kReturnWord},
    {"r@", nullptr, "\x83\xEE\x04\x89\x06\x8B\x04\x24"sv, kReturnWord},
    {"2>r", nullptr, "\xFF\x36\x50\x8B\x46\x04\x83\xC6\x08"sv, kReturnWord},
    {"2r>", nullptr, "\x83\xEE\x08\x89\x46\x04\x58\x8F\x06"sv, kReturnWord},
    {"2r@", nullptr, "\x83\xEE\x08\x89\x46\x04\x8B\x04\x24\x8B\x54\x24\x04\x89\x16"sv, kReturnWord},
    {"i", nullptr, "\x83\xEE\x04\x89\x06\x8B\x04\x24\x2B\x44\x24\x04"sv, kReturnWord},
    {"j", nullptr, "\x83\xEE\x04\x89\x06\x8B\x44\x24\x08\x2B\x44\x24\x0C"sv, kReturnWord},
    {"unloop", nullptr, kUnloop, kReturnWord},
    {"exit", nullptr, "\xC3"sv, kInline | kCompileOnly},
    {"execute", nullptr, "\x89\xC2\xAD\xFF\xD2"sv, kPrimitive},
    // arithmetic
    {"+", nullptr, "\x03\x06\x83\xC6\x04"sv, kPrimitive},
    {"-", nullptr, "\x89\xC2\xAD\x29\xD0"sv, kPrimitive},
    {"*", nullptr, "\x0F\xAF\x06\x83\xC6\x04"sv, kPrimitive},
    {"/", nullptr, "\x89\xC1\xAD\x99\xF7\xF9" FLOOR ""sv, kPrimitive},
    {"mod", nullptr, "\x89\xC1\xAD\x99\xF7\xF9" FLOOR "\x89\xD0"sv, kPrimitive},
    {"/mod", nullptr, "\x89\xC1\x8B\x06\x99\xF7\xF9" FLOOR "\x89\x16"sv, kPrimitive},
    {"*/", nullptr, "\x89\xC1\xAD\xF7\x2E\x83\xC6\x04\xF7\xF9" FLOOR ""sv, kPrimitive},
    {"*/mod", nullptr, "\x89\xC1\xAD\xF7\x2E\xF7\xF9" FLOOR "\x89\x16"sv, kPrimitive},
    {"fm/mod", nullptr, "\x89\xC1\x8B\x16\x8B\x46\x04\xF7\xF9" FLOOR "\x83\xC6\x04\x89\x16"sv, kPrimitive},
    {"sm/rem", nullptr, "\x89\xC1\x8B\x16\x8B\x46\x04\xF7\xF9\x83\xC6\x04\x89\x16"sv, kPrimitive},
    {"um/mod", nullptr, "\x89\xC1\x8B\x16\x8B\x46\x04\xF7\xF1\x83\xC6\x04\x89\x16"sv, kPrimitive},
    {"um*", nullptr, "\xF7\x26\x89\x06\x89\xD0"sv, kPrimitive},
    {"m*", nullptr, "\xF7\x2E\x89\x06\x89\xD0"sv, kPrimitive},
    {"negate", nullptr, "\xF7\xD8"sv, kPrimitive},
    {"abs", nullptr, "\x99\x31\xD0\x29\xD0"sv, kPrimitive},
    {"min", nullptr, "\x8B\x16\x83\xC6\x04\x39\xC2\x0F\x4C\xC2"sv, kPrimitive},
    {"max", nullptr, "\x8B\x16\x83\xC6\x04\x39\xC2\x0F\x4F\xC2"sv, kPrimitive},
    {"1+", nullptr, "\x40"sv, kPrimitive},
    {"1-", nullptr, "\x48"sv, kPrimitive},
    {"2*", nullptr, "\xD1\xE0"sv, kPrimitive},
    {"2/", nullptr, "\xD1\xF8"sv, kPrimitive},
    {"and", nullptr, "\x23\x06\x83\xC6\x04"sv, kPrimitive},
    {"or", nullptr, "\x0B\x06\x83\xC6\x04"sv, kPrimitive},
    {"xor", nullptr, "\x33\x06\x83\xC6\x04"sv, kPrimitive},
    {"invert", nullptr, "\xF7\xD0"sv, kPrimitive},
    {"lshift", nullptr, "\x89\xC1\xAD\xD3\xE0"sv, kPrimitive},
    {"rshift", nullptr, "\x89\xC1\xAD\xD3\xE8"sv, kPrimitive},
    {"s>d", nullptr, "\x83\xEE\x04\x89\x06\x99\x89\xD0"sv, kPrimitive},
    {"d+", nullptr, "\x8B\x16\x83\xC6\x08\x01\x16\x13\x46\xFC"sv, kPrimitive},
    {"d-", nullptr, "\x8B\x16\x89\xC1\x83\xC6\x08\x29\x16\x8B\x46\xFC\x19\xC8"sv, kPrimitive},
    {"dnegate", nullptr, "\xF7\x1E\x83\xD0\x00\xF7\xD8"sv, kPrimitive},
    // comparison
    {"=", nullptr, COMPARE("\x94") ""sv, kPrimitive},
    {"<>", nullptr, COMPARE("\x95") ""sv, kPrimitive},
    {"<", nullptr, COMPARE("\x9C") ""sv, kPrimitive},
    {">", nullptr, COMPARE("\x9F") ""sv, kPrimitive},
    {"u<", nullptr, COMPARE("\x92") ""sv, kPrimitive},
    {"u>", nullptr, COMPARE("\x97") ""sv, kPrimitive},
    {"0=", nullptr, COMPARE0("\x94") ""sv, kPrimitive},
    {"0<>", nullptr, COMPARE0("\x95") ""sv, kPrimitive},
    {"0<", nullptr, "\xC1\xF8\x1F"sv, kPrimitive},
    {"0>", nullptr, COMPARE0("\x9F") ""sv, kPrimitive},
    // memory
    {"@", nullptr, "\x8B\x00"sv, kPrimitive},
    {"!", nullptr, "\x8B\x16\x89\x10\x8B\x46\x04\x83\xC6\x08"sv, kPrimitive},
    {"c@", nullptr, "\x0F\xB6\x00"sv, kPrimitive},
    {"c!", nullptr, "\x8B\x16\x88\x10\x8B\x46\x04\x83\xC6\x08"sv, kPrimitive},
    {"+!", nullptr, "\x8B\x16\x01\x10\x8B\x46\x04\x83\xC6\x08"sv, kPrimitive},
    {"cells", nullptr, "\xC1\xE0\x02"sv, kPrimitive},
    {"cell+", nullptr, "\x83\xC0\x04"sv, kPrimitive},
    {"chars", nullptr, ""sv, kPrimitive},
    {"char+", nullptr, "\x40"sv, kPrimitive},
    {">body", nullptr, "\x83\xC0\x05"sv, kPrimitive},
    {"move", move, {}, 0},
    {"fill", fill, {}, 0},
    {"cmove>", cmove_up, {}, 0},
    {"unused", unused, {}, 0},
    {"m*/", m_star_slash, {}, 0},
    // defining and compiling
    {":", colon, {}, 0},
    {":noname", noname, {}, 0},
    {";", semicolon, {}, kCompiler},
    {"[", left_bracket, {}, kCompiler},
    {"]", right_bracket, {}, 0},
    {"immediate", immediate, {}, 0},
    {"create", create, {}, 0},
    {"does>", does, {}, kCompiler},
    {"recurse", recurse, {}, kCompiler},
    {"literal", literal, {}, kCompiler},
    {"compile,", compile_comma, {}, 0},
    {"'", tick, {}, 0},
    {"[']", bracket_tick, {}, kCompiler},
    {"postpone", postpone, {}, kCompiler},
    {"char", char_, {}, 0},
    {"[char]", bracket_char, {}, kCompiler},
    // control
    {"if", if_, {}, kCompiler},
    {"else", else_, {}, kCompiler},
    {"then", then, {}, kCompiler},
    {"begin", begin, {}, kCompiler},
    {"until", until, {}, kCompiler},
    {"again", again, {}, kCompiler},
    {"while", while_, {}, kCompiler},
    {"repeat", repeat, {}, kCompiler},
    {"do", do_, {}, kCompiler},
    {"?do", question_do, {}, kCompiler},
    {"loop", loop, {}, kCompiler},
    {"+loop", plus_loop, {}, kCompiler},
    {"leave", leave, {}, kCompiler},
    {"case", case_, {}, kCompiler},
    {"of", of, {}, kCompiler},
    {"endof", endof, {}, kCompiler},
    {"endcase", endcase, {}, kCompiler},
    // strings
    {".\"", dot_quote, {}, kImmediate},
    {"s\"", s_quote, {}, kImmediate},
    {"s\\\"", s_backslash_quote, {}, kImmediate},
    {"c\"", c_quote, {}, kImmediate},
    {"sliteral", sliteral, {}, kCompiler},
    {"(abort\")", abort_quote_test, {}, 0},
    {"abort\"", abort_quote, {}, kCompiler},
    {".(", dot_paren, {}, kImmediate},
    {"(", paren, {}, kImmediate},
    {"\\", backslash, {}, kImmediate},
    {"compare", compare, {}, 0},
    {"search", search, {}, 0},
    // the interpreter
    {"source", source, {}, 0},
    {"source-id", source_id, {}, 0},
    {"evaluate", evaluate, {}, 0},
    {"parse", parse, {}, 0},
    {"parse-name", parse_name_, {}, 0},
    {"word", word, {}, 0},
    {"find", find, {}, 0},
    {"refill", refill_, {}, 0},
    {"accept", accept, {}, 0},
    {">number", to_number, {}, 0},
    {"environment?", environment_query, {}, 0},
    // exceptions
    {"catch", words::catch_, {}, 0},
    {"throw", words::throw_, {}, 0},
    {"abort", abort, {}, 0},
    {"quit", quit, {}, 0},
    // tools
    {"[if]", bracket_if, {}, kImmediate},
    {"[else]", bracket_else, {}, kImmediate},
    {"[then]", bracket_then, {}, kImmediate},
    {"[defined]", bracket_defined, {}, kImmediate},
    {"[undefined]", bracket_undefined, {}, kImmediate},
    {"see", see, {}, 0},
    {"(marker)", marker_run, {}, 0},
    {"marker", marker, {}, 0},
    {"save-input", save_input, {}, 0},
    {"restore-input", restore_input, {}, 0},
    {"key?", key_query, {}, 0},
    // facility, files
    {"ms", ms, {}, 0},
    {"included", included, {}, 0},
    {"include", include, {}, 0},
    {"required", required, {}, 0},
    {"require", require, {}, 0},
};

#undef FLOOR
#undef COMPARE
#undef COMPARE0

// Under --fast, words of the table above that run as machine code instead,
// laid in place as the other primitives. fill: a cell at a time while four
// bytes or more are left, then a byte at a time (a count of 0 fills
// nothing; a bad address faults in the code, as c! does). REP STOSB, which
// would be shorter, measured half again slower on rows of a few hundred
// bytes. mov edx,eax / lodsd / mov ecx,eax / lodsd / mov edi,eax /
// movzx eax,dl / imul eax,eax,01010101h / cmp ecx,4 / jb bytes /
// cells: mov [edi],eax / add edi,4 / sub ecx,4 / cmp ecx,4 / jae cells /
// bytes: test ecx,ecx / jz done / mov [edi],al / inc edi / dec ecx / jnz /
// done: lodsd
#define FILL_FOURS                                                                                   \
  "\x83\xF9\x10\x72\x16\x89\x07\x89\x47\x04\x89\x47\x08\x89\x47\x0C\x83\xC7\x10\x83\xE9\x10\x83\xF9" \
  "\x10\x73\xEA"
#define FILL_CELLS "\x89\x07\x83\xC7\x04\x83\xE9\x04\x83\xF9\x04\x73\xF3"
#define FILL_BYTES "\x85\xC9\x74\x06\x88\x07\x47\x49\x75\xFA"
const Entry kFastWords[] = {
    {"fill",
     nullptr,
     "\x89\xC2\xAD\x89\xC1\xAD\x89\xC7\x0F\xB6\xC2\x69\xC0\x01\x01\x01\x01" FILL_FOURS
     "\x83\xF9\x04\x72\x0D" FILL_CELLS FILL_BYTES "\xAD"sv,
     kPrimitive},
};
#undef FILL_FOURS
#undef FILL_CELLS
#undef FILL_BYTES

}  // namespace

Table word_table() { return {kWords, static_cast<cell>(std::size(kWords))}; }
Table fast_word_table() { return {kFastWords, static_cast<cell>(std::size(kFastWords))}; }

}  // namespace forth::standard
