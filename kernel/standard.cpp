// The standard system's interpreter and compiler state, its look-up regardless
// of case, and catch and throw.
#include "kernel/standard.hpp"

#include <csetjmp>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kernel/backend.hpp"
#include "kernel/code_shapes.hpp"
#include "kernel/compiler.hpp"
#include "kernel/diagnostics.hpp"
#include "kernel/dictionary.hpp"
#include "kernel/emitter.hpp"
#include "kernel/faults.hpp"
#include "kernel/interpreter.hpp"
#include "kernel/runtime.hpp"
#include "kernel/terminal.hpp"
#include "kernel/words.hpp"

namespace forth {

namespace {
bool standard_on = false;
}  // namespace

bool standard_mode() { return standard_on; }

namespace standard {

namespace {

// A catch in progress: where a throw lands, and what it puts back.
struct CatchFrame {
  sigjmp_buf landing;
  CatchFrame* outer;
  cell sp;
  cell tos;
  Input input;
  bool interrupts;
  int nesting;
  diagnostics::Reading reading;
  cell return_sp;
  cell system_sp;
};

struct Definition {
  bool open = false;
  bool named = false;
  std::string name;
  const byte* name_at = nullptr;  // where it stood in the input, for a report by its line
  cell xt = 0;
  cell start_h = 0;
  cell start_sp = 0;  // the data stack before `:`, below its control-flow entries
};

struct State {
  cell* state_cell = nullptr;
  cell* in_cell = nullptr;
  cell in_written = 0;
  Definition definition;
  cell tail_call_end = 0;
  cell last_header = 0;
  std::vector<std::vector<cell>> leaves;
  CatchFrame* innermost = nullptr;
  cell thrown = 0;
  bool thrown_by_fault = false;
  std::string message;
  std::unordered_map<cell, const Entry*> entries;  // by code address
  // The dialect's words whose names read as hexadecimal numbers (`d`, the
  // header space's pointer): a standard program in `hex` means the number.
  std::unordered_set<cell> hidden;
  std::unordered_map<std::string, cell> builtins;  // by name, as installed
  // Lines being interpreted, one inside another (evaluate, include): an
  // unknown word in the outermost abandons that line alone.
  int nesting = 0;
  bool line_failed = false;
  std::map<cell, Source> sources;
};

State st;

byte lower(byte c) { return c >= 'A' && c <= 'Z' ? static_cast<byte>(c + 32) : c; }

bool same_name(cell h, const byte* name, cell len) {
  if (header::length(h) != len) return false;
  const byte* n = header::name(h);
  for (cell i = 0; i < len; ++i)
    if (lower(n[i]) != lower(name[i])) return false;
  return true;
}

bool is_space(byte c) { return c <= ' '; }

// The codes of the kernel's faults.
cell code_of(faults::Message m) {
  using faults::Message;
  switch (m) {
    case Message::invalid_address:
      return static_cast<cell>(-9);
    case Message::division_by_zero:
      return static_cast<cell>(-10);
    case Message::division_overflow:
      return static_cast<cell>(-11);
    case Message::stack_overflow:
      return static_cast<cell>(-3);
    case Message::stack_underflow:
      return static_cast<cell>(-4);
    case Message::return_stack_overflow:
      return static_cast<cell>(-5);
    case Message::return_stack_underflow:
      return static_cast<cell>(-6);
    case Message::invalid_instruction:
      return static_cast<cell>(-21);
    case Message::line_too_long:
      return static_cast<cell>(-18);
    case Message::interrupted:
      return static_cast<cell>(-28);
    case Message::code_space_overflow:
    case Message::code_space_underflow:
      return static_cast<cell>(-8);
    case Message::software_stack_overflow:
      return static_cast<cell>(-5);
    case Message::software_stack_underflow:
      return static_cast<cell>(-6);
    case Message::count:
      break;
  }
  return static_cast<cell>(-256);
}

// A fault while a catch is in progress lands there, as a throw of its code.
void catch_fault(faults::Message m) {
  if (st.innermost == nullptr) return;
  st.thrown = code_of(m);
  st.thrown_by_fault = true;
  siglongjmp(st.innermost->landing, 1);
}

// The text of an uncaught throw, as the screen shows it.
std::string message_of(cell n) {
  struct Known {
    std::int32_t code;
    const char* text;
  };
  static constexpr Known kKnown[] = {
      {-3, "STACK OVERFLOW "},
      {-4, "STACK UNDERFLOW "},
      {-5, "RETURN STACK OVERFLOW "},
      {-6, "RETURN STACK UNDERFLOW "},
      {-8, "CODE SPACE OVERFLOW "},
      {-9, "INVALID ADDRESS "},
      {-10, "DIVISION BY ZERO "},
      {-11, "RESULT OUT OF RANGE "},
      {-12, "ARGUMENT TYPE MISMATCH "},
      {-14, "INTERPRETING A COMPILE-ONLY WORD "},
      {-16, "ATTEMPT TO USE ZERO-LENGTH STRING AS A NAME "},
      {-18, "PARSED STRING OVERFLOW "},
      {-19, "DEFINITION NAME TOO LONG "},
      {-21, "UNSUPPORTED OPERATION "},
      {-22, "CONTROL STRUCTURE MISMATCH "},
      {-24, "INVALID NUMERIC ARGUMENT "},
      {-28, "INTERRUPTED "},
      {-37, "FILE I/O EXCEPTION "},
      {-38, "NON-EXISTENT FILE "},
      {-39, "UNEXPECTED END OF FILE "},
  };
  for (const Known& k : kKnown)
    if (static_cast<cell>(k.code) == n) return k.text;
  return "THROW " + std::to_string(static_cast<std::int32_t>(n)) + " ";
}

[[noreturn]] void uncaught(cell n) {
  if (n == static_cast<cell>(-1)) {
    st.message.clear();
  } else if (n != static_cast<cell>(-2) && n != static_cast<cell>(-13)) {
    st.message = message_of(n);
  }
  faults::fail_with(st.message);
}

cell header_code(cell h) { return header::code(h); }

// What fills the code space up to a cell boundary (NOP).
constexpr byte kPadding = 0x90;

}  // namespace

// ---------------------------------------------------------------- throw

void throw_code(cell n) {
  if (st.innermost != nullptr) {
    st.thrown = n;
    st.thrown_by_fault = false;
    siglongjmp(st.innermost->landing, 1);
  }
  uncaught(n);
}

void throw_with(cell n, std::string_view text) {
  st.message = text;
  throw_code(n);
}

// ---------------------------------------------------------------- state

bool compiling() { return st.state_cell != nullptr && *st.state_cell != 0; }
void set_compiling(bool on) { *st.state_cell = on ? ~cell{0} : 0; }

// ---------------------------------------------------------------- parsing

void to_in() {
  byte* const at = vm.in_pos < vm.line_end ? vm.in_pos : vm.line_end;
  st.in_written = static_cast<cell>(at - vm.line_start);
  *st.in_cell = st.in_written;
}

void from_in() {
  if (*st.in_cell == st.in_written) return;
  const auto len = static_cast<cell>(vm.line_end - vm.line_start);
  vm.in_pos = vm.line_start + (*st.in_cell < len ? *st.in_cell : len);
  st.in_written = *st.in_cell;
}

Parsed parse_name() {
  from_in();
  byte* p = vm.in_pos;
  byte* const end = vm.line_end;
  while (p < end && is_space(*p)) ++p;
  byte* const start = p;
  while (p < end && !is_space(*p)) ++p;
  const Parsed w{start, static_cast<cell>(p - start)};
  vm.in_pos = p < end ? p + 1 : end;
  to_in();
  return w;
}

Parsed parse_to(byte delim) {
  from_in();
  byte* p = vm.in_pos < vm.line_end ? vm.in_pos : vm.line_end;
  byte* const end = vm.line_end;
  byte* const start = p;
  while (p < end && *p != delim) ++p;
  const Parsed w{start, static_cast<cell>(p - start)};
  vm.in_pos = p < end ? p + 1 : end;
  to_in();
  return w;
}

// ---------------------------------------------------------------- look-up

namespace {
int digit_of(byte c, cell base);
}  // namespace

namespace {

// Names this system makes are kept in lower case, so the index answers for
// nearly every look-up; a name of the dialect's own in mixed case (bgColor)
// is found by walking the chain.
cell lookup_indexed(const byte* name, cell len) {
  byte folded[256];
  if (len == 0 || len >= sizeof folded) return 0;
  for (cell i = 0; i < len; ++i) folded[i] = lower(name[i]);
  const cell h = find_forth_header(folded, len);
  return st.hidden.count(h) != 0 ? 0 : h;
}

cell lookup_walking(const byte* name, cell len) {
  cell h = *vm.forth_head;
  for (cell n = chain_length(h); n != 0; --n, h = header::link(h))
    if (same_name(h, name, len) && st.hidden.count(h) == 0) return h;
  return 0;
}

bool reads_as_hex(cell h) {
  for (cell i = 0; i < header::length(h); ++i)
    if (digit_of(header::name(h)[i], 16) < 0) return false;
  return header::length(h) != 0;
}

}  // namespace

cell lookup(const byte* name, cell len) {
  if (len == 0) return 0;
  if (const cell h = lookup_indexed(name, len)) return h;
  return lookup_walking(name, len);
}

bool is_immediate(cell h) {
  const cell code = header_code(h);
  for (cell m = *vm.macro_head; m != 0; m = header::link(m))
    if (header::code(m) == code && same_name(m, header::name(h), header::length(h))) return true;
  return false;
}

bool is_compile_only(cell xt) {
  const auto it = st.entries.find(xt);
  return it != st.entries.end() && (it->second->flags & kCompileOnly) != 0;
}

// ---------------------------------------------------------------- code

void need(cell bytes) {
  // Room for the bytes and for the cell that laying the last one writes.
  if (!compiler::code_fits(bytes + sizeof(cell))) throw_code(static_cast<cell>(-8));
}

void no_tail_call() { st.tail_call_end = 0; }

namespace {

// Under --fast, code and data never share a cache line where there is room
// to keep them apart: a store into a line that holds code being run is taken
// by the processor for code being changed, and costs many times the store
// (a variable right after a word stored to in that word's loop).
void keep_off_code_lines() {
  constexpr cell kLine = 64;
  if (!shapes::optimising()) return;
  const cell pad = (kLine - *vm.h % kLine) % kLine;
  if (pad == 0 || !compiler::code_fits(pad + kLine)) return;
  for (cell i = 0; i < pad; ++i) here().comma_byte(kPadding);
}

}  // namespace

void end_sequence() {
  if (shapes::optimising()) shapes::forget();
}

void lay_shape(const shapes::Code& code, const Piece* what) {
  const cell end = code.from + code.size;
  need(end > *vm.h ? end - *vm.h : 0);
  // A run made longer keeps what it was made of; whatever lay from where
  // the code begins is laid over.
  std::vector<Piece> pieces;
  bool known = code.from == *vm.h;  // a run of its own, or the one before made longer
  if (const auto grown = st.sources.find(code.from);
      grown != st.sources.end() && code.from + grown->second.size == *vm.h) {
    pieces = std::move(grown->second.pieces);
    known = true;
  }
  st.sources.erase(st.sources.lower_bound(code.from), st.sources.end());
  if (code.run && what != nullptr && known) {
    pieces.push_back(*what);
    st.sources[code.from] = Source{code.size, std::move(pieces)};
  }
  *vm.h = code.from;
  here().bytes(code.bytes.data(), code.size);
  shapes::laid(code);
  st.tail_call_end = code.ends_in_call ? *vm.h : 0;
}

const std::map<cell, Source>& laid_sources() { return st.sources; }

namespace {

// Under --fast every word goes through the optimiser, as the dialect's do,
// but for the primitives whose bytes it must not move or take apart: the
// return stack's words (which work on ESP), exit and execute. Those are laid
// as they are, after the optimiser's sequence has ended; an exit right after
// a call makes that call a jump.
void compile_optimised(cell xt, const Entry* e) {
  if (e != nullptr && (e->flags & kInline) != 0) {
    const auto size = static_cast<cell>(e->code.size());
    if (size == 0) return;  // chars: nothing at all
    const bool whole = (e->flags & kReturnStack) == 0 && shapes::inlinable(xt, xt + size + 1, size) == size;
    if (!whole) {
      if (e->name == "exit" && st.tail_call_end == *vm.h && call_before(*vm.h) != 0) {
        make_tail_jump(call_before(*vm.h));
      } else {
        end_sequence();
        need(size);
        here().bytes(reinterpret_cast<const byte*>(e->code.data()), size);
      }
      st.tail_call_end = 0;
      end_sequence();
      return;
    }
  }
  const Piece word{false, xt};
  lay_shape(shapes::reference(xt, *vm.h), &word);
}

}  // namespace

void compile_xt(cell xt) {
  const auto it = st.entries.find(xt);
  if (shapes::optimising()) return compile_optimised(xt, it != st.entries.end() ? it->second : nullptr);
  if (it != st.entries.end() && (it->second->flags & kInline) != 0) {
    const std::string_view code = it->second->code;
    need(static_cast<cell>(code.size()));
    here().bytes(reinterpret_cast<const byte*>(code.data()), static_cast<cell>(code.size()));
    st.tail_call_end = 0;
    return;
  }
  need(kCallSize);
  here().call(xt);
  st.tail_call_end = *vm.h;
}

void compile_literal(cell n) {
  if (shapes::optimising()) {
    const Piece number{true, n};
    lay_shape(shapes::literal(n, *vm.h), &number);
    return;
  }
  need(kLiteralSize);
  here().literal(n);
  st.tail_call_end = 0;
}

void copy_bytes(byte* to, const byte* from, cell n) {
  if (to < from) {
    for (cell i = 0; i < n; ++i) to[i] = from[i];
  } else {
    while (n != 0) {
      --n;
      to[n] = from[n];
    }
  }
}

int compare_bytes(const byte* a, const byte* b, cell n) {
  for (cell i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

cell compile_string(const byte* text, cell len) {
  end_sequence();
  need(kJumpSize + len);
  const cell over = here().jump(0);
  const cell at = *vm.h;
  copy_bytes(ptr(at), text, len);
  *vm.h += len;
  patch_jump(over, *vm.h);
  st.tail_call_end = 0;
  end_sequence();
  return at;
}

// ---------------------------------------------------------------- definitions

void begin_definition(const byte* name, cell len, bool named) {
  if (st.definition.open) throw_code(static_cast<cell>(-29));  // compiler nesting
  if (named && len == 0) throw_code(static_cast<cell>(-16));
  if (named && len > 255) throw_code(static_cast<cell>(-19));
  Definition& d = st.definition;
  d.open = true;
  d.named = named;
  d.name.assign(reinterpret_cast<const char*>(name), len);
  d.name_at = name;
  for (char& c : d.name) c = static_cast<char>(lower(static_cast<byte>(c)));
  keep_off_code_lines();
  d.start_h = *vm.h;
  d.start_sp = vm.sp;
  d.xt = *vm.h;
  if (shapes::optimising()) shapes::begin_definition(d.xt);
  st.tail_call_end = 0;
  st.leaves.clear();
  set_compiling(true);
}

cell definition_xt() { return st.definition.xt; }

void end_definition() {
  const cell h = *vm.h;
  if (const cell last = st.tail_call_end == h ? call_before(h) : 0; last != 0) {
    make_tail_jump(last);
  } else {
    need(kRetSize);
    here().ret();
  }
  st.tail_call_end = 0;
  // Data laid after a definition starts on a cell boundary, as after
  // create: the bytes up to it are never run.
  while (*vm.h % sizeof(cell) != 0) {
    need(1);
    here().comma_byte(kPadding);
  }
  keep_off_code_lines();
  Definition& d = st.definition;
  if (d.named) {
    const std::uint64_t header_end = addr_of(vm.header_space) + std::uint64_t{kHeaderSpaceSize};
    if (std::uint64_t{*vm.d} + header::kName + d.name.size() > header_end) throw_code(static_cast<cell>(-8));
    link_header(*vm.d,
                ptr<cell>(*vm.current),
                reinterpret_cast<const byte*>(d.name.data()),
                static_cast<cell>(d.name.size()),
                d.xt);
    st.last_header = *ptr<cell>(*vm.current);
  }
  d.open = false;
  set_compiling(false);
}

cell last_header() { return st.last_header; }
void set_last_header(cell h) { st.last_header = h; }

// ---------------------------------------------------------------- control flow

void cs_push(cell addr, Tag tag) {
  push(addr);
  push(tag);
}

bool cs_top_is(Tag tag) { return vm.sp_base - vm.sp >= 2 * sizeof(cell) && vm.tos == tag; }

cell cs_pop(Tag tag) {
  if (!cs_top_is(tag)) throw_code(static_cast<cell>(-22));
  pop();
  return pop();
}

void open_leaves() { st.leaves.emplace_back(); }

void add_leave(cell rel32_at) {
  if (st.leaves.empty()) throw_code(static_cast<cell>(-22));
  st.leaves.back().push_back(rel32_at);
}

void resolve_leaves(cell target) {
  if (st.leaves.empty()) throw_code(static_cast<cell>(-22));
  for (cell at : st.leaves.back()) patch_jump(at, target);
  st.leaves.pop_back();
}

// ---------------------------------------------------------------- numbers

namespace {

int digit_of(byte c, cell base) {
  cell v;
  if (c >= '0' && c <= '9') {
    v = static_cast<cell>(c - '0');
  } else if (lower(c) >= 'a' && lower(c) <= 'z') {
    v = static_cast<cell>(lower(c) - 'a' + 10);
  } else {
    return -1;
  }
  return v < base ? static_cast<int>(v) : -1;
}

// A number as the standard writes one: an optional prefix (# $ % or a
// character in quotes), an optional minus, digits of the base, and a final
// `.` for a double-cell number.
bool to_number(const byte* p, cell len, std::uint64_t& value, bool& two_cells) {
  const byte* end = p + len;
  two_cells = false;
  if (len == 3 && p[0] == '\'' && p[2] == '\'') {
    value = p[1];
    return true;
  }
  cell base = *vm.base;
  if (p < end && (*p == '#' || *p == '$' || *p == '%')) {
    base = *p == '#' ? 10 : *p == '$' ? 16 : 2;
    ++p;
  }
  bool negative = false;
  if (p < end && *p == '-') {
    negative = true;
    ++p;
  }
  if (p < end && end[-1] == '.') {
    two_cells = true;
    --end;
  }
  if (p == end || base < 2 || base > 36) return false;
  std::uint64_t v = 0;
  for (; p < end; ++p) {
    const int d = digit_of(*p, base);
    if (d < 0) return false;
    v = v * base + static_cast<unsigned>(d);
  }
  value = negative ? 0 - v : v;
  return true;
}

// Runs a word of the interpreter's, then tells a stack it took more from
// than it held.
void execute(cell xt) {
  forth_execute(xt);
  if (vm.sp > vm.sp_base) {
    vm.sp = vm.sp_base;
    throw_code(static_cast<cell>(-4));
  }
}

}  // namespace

void unknown(const byte* name, cell len) {
  std::string text(reinterpret_cast<const char*>(name), len);
  text += " ? ";
  throw_with(static_cast<cell>(-13), text);
}

// ---------------------------------------------------------------- interpreter

namespace {

// Forgets the definition being compiled and the control-flow entries it
// left on the data stack.
void abandon_definition() {
  if (!st.definition.open) return;
  *vm.h = st.definition.start_h;
  if (vm.sp < st.definition.start_sp) {
    // The first push after `:` kept the top of then below it.
    vm.tos = *ptr<cell>(st.definition.start_sp - sizeof(cell));
    vm.sp = st.definition.start_sp;
  }
  st.definition.open = false;
  st.leaves.clear();
  set_compiling(false);
}

// An unknown word in a program's own line or a keyboard line: "WORD ?", and
// the rest of the line is dropped (and a definition it was in forgotten);
// the stack stays as it was.
void abandon_line(const byte* name, cell len) {
  std::string text(reinterpret_cast<const char*>(name), len);
  text += " ?";
  diagnostics::report(text);
  terminal::cr();
  forth::type(text);
  terminal::cr();
  abandon_definition();
  discard_line();
  st.line_failed = true;
}

void interpret_words() {
  for (;;) {
    const Parsed w = parse_name();
    if (w.len == 0) return;
    // A number is tried before the walk through the chain, which only a
    // name in mixed case needs.
    std::uint64_t value = 0;
    bool two_cells = false;
    cell h = lookup_indexed(w.addr, w.len);
    const bool number = h == 0 && to_number(w.addr, w.len, value, two_cells);
    if (h == 0 && !number) h = lookup_walking(w.addr, w.len);
    if (h != 0) {
      const cell xt = header_code(h);
      if (compiling() && !is_immediate(h)) {
        compile_xt(xt);
      } else {
        if (!compiling() && is_compile_only(xt)) throw_code(static_cast<cell>(-14));
        execute(xt);
      }
      continue;
    }
    if (number) {
      const auto low = static_cast<cell>(value);
      const auto high = static_cast<cell>(value >> 32);
      if (compiling()) {
        compile_literal(low);
        if (two_cells) compile_literal(high);
      } else {
        push(low);
        if (two_cells) push(high);
      }
      continue;
    }
    if (st.nesting > 1) unknown(w.addr, w.len);
    return abandon_line(w.addr, w.len);
  }
}

}  // namespace

void interpret_line() {
  ++st.nesting;
  interpret_words();
  --st.nesting;
}

void interpret_phrase(std::string_view text, bool restore_stack) {
  const cell state = *st.state_cell;
  const cell tos = vm.tos;
  const cell sp = vm.sp;
  *st.state_cell = 0;
  evaluate(text);
  *st.state_cell = state;
  if (restore_stack) {
    vm.tos = tos;
    vm.sp = sp;
  }
}

void keyboard_line_done() {
  if (st.line_failed) {
    st.line_failed = false;
    return;
  }
  if (!compiling()) forth::type(std::string_view(" ok"));
  terminal::cr();
}

void text_ended() {
  if (!st.definition.open) return;
  if (st.definition.named) {
    diagnostics::report_unfinished(st.definition.name_at, static_cast<cell>(st.definition.name.size()));
  }
  *vm.h = st.definition.start_h;
  st.definition.open = false;
  set_compiling(false);
}

void reset() {
  if (st.definition.open) *vm.h = st.definition.start_h;
  st.definition.open = false;
  st.nesting = 0;
  st.line_failed = false;
  st.leaves.clear();
  st.innermost = nullptr;
  st.tail_call_end = 0;
  if (st.state_cell != nullptr) set_compiling(false);
  if (st.in_cell != nullptr) *st.in_cell = st.in_written = 0;
}

// ---------------------------------------------------------------- catch

namespace words {

// catch ( i*x xt -- j*x 0 | i*x n )
void catch_() {
  const cell xt = pop();
  CatchFrame frame;
  frame.outer = st.innermost;
  frame.sp = vm.sp;
  frame.tos = vm.tos;
  frame.input = current_input();
  frame.interrupts = faults::interrupts_allowed();
  frame.nesting = st.nesting;
  frame.reading = diagnostics::reading();
  frame.return_sp = forth_return_sp;
  frame.system_sp = forth_system_sp;
  st.innermost = &frame;
  if (sigsetjmp(frame.landing, 1) == 0) {
    forth_execute(xt);
    // A stack taken below its bottom is caught here too, as the interpreter
    // would report it after the word.
    if (vm.sp <= vm.sp_base) {
      st.innermost = frame.outer;
      push(0);
      return;
    }
    st.thrown = static_cast<cell>(-4);
    st.thrown_by_fault = true;
  }
  st.innermost = frame.outer;
  st.nesting = frame.nesting;
  // The forth_execute calls the throw jumped out of did not put back the
  // stacks' pointers: as they were when catch began.
  forth_return_sp = frame.return_sp;
  forth_system_sp = frame.system_sp;
  diagnostics::resume(frame.reading);
  if (st.thrown_by_fault) {
    // As recovery would: what a drawing held is let go, the assembler's
    // scratch pointer is back where it rests.
    backend::after_fault();
    if (vm.offset != nullptr) *vm.offset = vm.asmbase;
    faults::resume_interrupts(frame.interrupts);
  }
  // The stack as deep as it was: each item below the top where it lies in
  // memory; the top, when the stack grew meanwhile, where the next push
  // stored it, and its own value when the stack was as deep or shallower
  // when the throw came (a fault leaves the registers unknown: its value).
  if (!st.thrown_by_fault && vm.sp < frame.sp) {
    vm.tos = *ptr<cell>(frame.sp - sizeof(cell));
  } else if (st.thrown_by_fault || vm.sp > frame.sp) {
    vm.tos = frame.tos;
  }
  vm.sp = frame.sp;
  restore_input(frame.input);
  to_in();
  push(st.thrown);
}

// throw ( k*x n -- k*x | i*x n )
void throw_() {
  const cell n = pop();
  if (n != 0) throw_code(n);
}

}  // namespace words

// ---------------------------------------------------------------- install

cell builtin_xt(std::string_view name) {
  const auto it = st.builtins.find(std::string(name));
  return it == st.builtins.end() ? 0 : it->second;
}

cell stub(void (*fn)()) {
  need(kCallSize + sizeof(cell));
  const cell at = *vm.h;
  Emitter e = here();
  e.call(code_addr(&forth_bridge));
  e.comma_cell(code_addr(fn));
  return at;
}

namespace {

// A variable of the system's own (state, >in): its cell.
cell* variable(std::string_view name) {
  if (!define(reinterpret_cast<const byte*>(name.data()), static_cast<cell>(name.size())))
    faults::fail(faults::Message::code_space_overflow);
  here().comma_cell(0);
  return ptr<cell>(*vm.h - sizeof(cell));
}

// The callable form of a word that works on its caller's return stack: its
// own return address set aside in EBX (pop ebx ... jmp ebx).
constexpr byte kSetAside = 0x5B;
constexpr byte kJumpBack[] = {0xFF, 0xE3};

void install_entry(const Entry& e) {
  cell xt;
  if (e.fn != nullptr) {
    xt = stub(e.fn);
  } else {
    const auto n = static_cast<cell>(e.code.size());
    need(n + 4);
    xt = *vm.h;
    Emitter em = here();
    if ((e.flags & kReturnStack) != 0) em.bytes(&kSetAside, 1);
    em.bytes(reinterpret_cast<const byte*>(e.code.data()), n);
    if ((e.flags & kReturnStack) != 0) {
      em.bytes(kJumpBack, sizeof kJumpBack);
    } else {
      em.ret();
    }
  }
  const auto* name = reinterpret_cast<const byte*>(e.name.data());
  const auto len = static_cast<cell>(e.name.size());
  link_header(*vm.d, vm.forth_head, name, len, xt);
  if ((e.flags & kImmediate) != 0) link_header(*vm.d, vm.macro_head, name, len, xt);
  st.entries[xt] = &e;
  st.builtins[std::string(e.name)] = xt;
}

}  // namespace

void install() {
  st = State{};
  // Definitions and data from here on go to the standard system's space.
  const byte* const space = open_standard_space();
  *vm.h = addr_of(space);
  vm.code_limit = addr_of(space) + kStandardSpaceSize;
  st.state_cell = variable("state");
  st.in_cell = variable(">in");
  cell h = *vm.forth_head;
  for (cell n = chain_length(h); n != 0; --n, h = header::link(h))
    if (reads_as_hex(h)) st.hidden.insert(h);
  const Table t = word_table();
  for (cell i = 0; i < t.count; ++i) install_entry(t.entries[i]);
  if (shapes::optimising()) {
    const Table f = fast_word_table();
    for (cell i = 0; i < f.count; ++i) install_entry(f.entries[i]);
  }
  if (const cell type = lookup(reinterpret_cast<const byte*>("type"), 4)) st.builtins["type"] = header::code(type);
  faults::set_catcher(catch_fault);
  standard_on = true;
}

}  // namespace standard

void set_standard_mode(bool on) {
  standard_on = on;
  if (!on) {
    standard::st.innermost = nullptr;
    faults::set_catcher(nullptr);
  }
}

}  // namespace forth
