// `:`, `]` and the macro words. Every word reference compiles to a direct
// call, every number to a call of do_lit followed by the number; `;` turns a
// final call into a jump. Under --fast, kernel/code_shapes.cpp chooses the
// code of each instead, and this file lays it down.
#include "kernel/compiler.hpp"

#include "kernel/code_shapes.hpp"
#include "kernel/diagnostics.hpp"
#include "kernel/dictionary.hpp"
#include "kernel/emitter.hpp"
#include "kernel/faults.hpp"
#include "kernel/interpreter.hpp"
#include "kernel/late_bound.hpp"
#include "kernel/number.hpp"
#include "kernel/runtime.hpp"
#include "kernel/terminal.hpp"
#include "kernel/words.hpp"

namespace forth::compiler {

namespace {

// What `:` found before it began, so that a definition that fails to compile
// leaves no trace.
struct Rollback {
  bool active;
  cell* chain;
  cell head;
  cell h;
  cell d;
  cell if_mark;
  bool if_wide;
};

struct State {
  bool compiling;
  cell if_mark;  // branch byte of the `if` waiting for its `then`, or 0
  bool if_wide;  // that branch is a rel32 (--fast), not a rel8
  Rollback rollback;
  // The name of the definition `:` began (null after `]`), and the word being
  // compiled: what is shown when the code runs out of room.
  const byte* name;
  cell name_len;
  Word word;
  // `h` right after the last word call the definition compiled, 0 when
  // something else came after it: only then may `;` turn it into a jump.
  cell tail_call_end;
};

State state;

void roll_back() {
  Rollback& r = state.rollback;
  if (!r.active) return;
  *r.chain = r.head;
  *vm.h = r.h;
  *vm.d = r.d;
  state.if_mark = r.if_mark;
  state.if_wide = r.if_wide;
  r.active = false;
}

// The error report, then the next line of input; compile mode ends.
void compile_error(const byte* name, cell len) {
  diagnostics::report_word(name, len);
  report_error(name, len);
  roll_back();
  state.compiling = false;
  discard_line();
  refill();
}
void compile_error(std::string_view name) {
  compile_error(reinterpret_cast<const byte*>(name.data()), static_cast<cell>(name.size()));
}

// Lays down n bytes with emit(), or fails the definition when they do not
// fit below the code limit.
// Fails the definition that has no room left for its code.
void no_room() {
  if (state.name != nullptr) {
    compile_error(state.name, state.name_len);
  } else {
    compile_error(state.word.addr, state.word.len);
  }
}

template <typename Emit>
bool lay_down(cell n, Emit emit) {
  if (!code_fits(n)) {
    no_room();
    return false;
  }
  emit(here());
  return true;
}

// Lays down the code that kernel/code_shapes.cpp chose, from where it
// begins (h, or where a shape it replaces began), or fails the definition.
bool lay_down(const shapes::Code& code) {
  if (std::uint64_t{code.from} + code.size > vm.code_limit) {
    no_room();
    return false;
  }
  *vm.h = code.from;
  here().bytes(code.bytes.data(), code.size);
  shapes::laid(code);
  return true;
}

void compile_loop() {
  state.compiling = true;
  while (state.compiling) {
    const Word w = parse_word(' ');
    state.word = w;
    if (w.len == 0) {
      const bool in_file = diagnostics::reading_file();
      if (!refill()) {
        // Forgotten, as on the screen; a file's writer learns where it began.
        if (in_file && state.name != nullptr) diagnostics::report_unfinished(state.name, state.name_len);
        abandon();
        return;
      }
      continue;
    }
    if (cell xt = find_macro(w.addr, w.len)) {
      forth_execute(xt);
      continue;
    }
    if (cell xt = find(w.addr, w.len)) {
      if (shapes::optimising()) {
        const shapes::Code code = shapes::reference(xt, *vm.h);
        state.tail_call_end = lay_down(code) && code.ends_in_call ? *vm.h : 0;
      } else if (lay_down(kCallSize, [&](Emitter e) { e.call(xt); })) {
        state.tail_call_end = *vm.h;
      }
      continue;
    }
    cell value;
    if (to_number(w.addr, w.len, value)) {
      if (shapes::optimising()) {
        lay_down(shapes::literal(value, *vm.h));
      } else {
        lay_down(kLiteralSize, [&](Emitter e) { e.literal(value); });
      }
      state.tail_call_end = 0;
      continue;
    }
    compile_error(w.addr, w.len);
  }
}

}  // namespace

void reset() { state = State{}; }

void abandon() {
  roll_back();
  state.compiling = false;
}

void report_error(const byte* name, cell len) {
  forth::type(name, len);
  terminal::emit('?');
  terminal::cr();
}

bool remember_dictionary() {
  if (state.rollback.active) return false;
  state.rollback = {true, ptr<cell>(*vm.current), *ptr<cell>(*vm.current), *vm.h, *vm.d, state.if_mark, state.if_wide};
  return true;
}

void keep_definition() { state.rollback.active = false; }

bool code_fits(cell n) { return std::uint64_t{*vm.h} + n <= vm.code_limit; }

}  // namespace forth::compiler

namespace forth::words {

using compiler::state;

// `:` parses a name, then compiles its body
void colon() {
  compiler::keep_definition();
  compiler::remember_dictionary();
  const Word w = parse_word(' ');
  state.name = w.addr;
  state.name_len = w.len;
  if (!define(w.addr, w.len)) return compiler::compile_error(w.addr, w.len);
  here().take_back_call();  // the call to do_var: the body starts at the code address
  shapes::begin_definition(*vm.h);
  state.if_mark = 0;
  state.tail_call_end = 0;
  compiler::compile_loop();
}

// `]` compiles until [ or ; or an error
void right_bracket() {
  compiler::keep_definition();
  state.name = nullptr;
  shapes::begin_definition(*vm.h);
  compiler::compile_loop();
}

// `;;` compiles an exit: the final call becomes a jump, or C3
void exit() {
  const cell h = *vm.h;
  if (shapes::Code loop; shapes::optimising() && state.if_mark != 0 && shapes::loop_back(h, loop)) {
    if (compiler::lay_down(loop)) {
      state.if_mark = loop.from + loop.branch_at;  // the if's jump moved into the loop's code
      state.tail_call_end = 0;
    }
    return;
  }
  if (const cell last = state.tail_call_end == h ? call_before(h) : 0; last != 0) {
    make_tail_jump(last);
    state.tail_call_end = 0;
  } else {
    compiler::lay_down(kRetSize, [](Emitter e) { e.ret(); });
  }
}

// `[` leaves the compile loop
void left_bracket() { state.compiling = false; }

// `;` is `;;`, then `[`
void semicolon() {
  exit();
  if (!state.compiling) return;  // no room for the exit
  compiler::keep_definition();
  left_bracket();
}

// `if` test eax,eax / lodsd / jz over the body up to then
void if_() {
  if (state.if_mark != 0) return compiler::compile_error("if");
  if (shapes::optimising()) {
    const shapes::Code code = shapes::if_branch(*vm.h);
    if (compiler::lay_down(code)) {
      state.if_mark = code.from + code.branch_at;
      state.if_wide = true;
    }
  } else {
    compiler::lay_down(kIfSize, [](Emitter e) { state.if_mark = e.if_branch(); });
    state.if_wide = false;
  }
  state.tail_call_end = 0;
}

// `then` resolves the pending if's branch to h
void then() {
  if (state.if_mark == 0) return compiler::compile_error("then");
  push(*vm.h);
  push(state.if_mark);
  late_bound::run(late_bound::kBranchOffset);
  const cell offset = pop();
  if (state.if_wide) {
    // the offset as from a rel8: from a rel32, three bytes less
    patch_branch32(state.if_mark, offset - (sizeof(cell) - 1));
    shapes::forget();  // h is a branch target now
  } else {
    if (offset > 127) return compiler::compile_error("then");
    patch_branch(state.if_mark, static_cast<byte>(offset));
  }
  state.if_mark = 0;
  state.tail_call_end = 0;
}

// `does>` the defining word's run-time part: patch, then enter the body
void does() {
  compiler::lay_down(2 * kCallSize, [](Emitter e) {
    e.call(code_addr(&does_patch));
    e.call(code_addr(&does_enter));
  });
  state.tail_call_end = 0;
}

}  // namespace forth::words
