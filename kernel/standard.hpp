// The standard system (--std): a standard Forth on 32-bit cells over the
// same kernel. Its interpreter finds names regardless of case, takes any
// white space between words, compiles while `state` is set and knows
// immediate words; its compiler lays control structures of any depth with
// 32-bit branches and keeps loop parameters on the processor's own return
// stack; catch and throw turn every fault into a throw. Without --std none
// of it runs.
#pragma once

#include <map>
#include <string_view>
#include <vector>

#include "kernel/machine.hpp"

namespace forth {

namespace shapes {
struct Code;
}  // namespace shapes

// Whether the system is the standard one: set by --std once its words are
// there, and false in a fresh system. The keyboard line and the console
// read it too.
bool standard_mode();
void set_standard_mode(bool on);

namespace standard {

// Links the standard system's built-in words into the dictionary and makes
// the system standard; its library (prelude/std.fs) follows.
void install();

// The rest of the current line, interpreted or compiled as `state` says.
void interpret_line();

// A kernel word's own phrase (late_bound::run): interpreted whatever `state`
// says, the stack put back after it when `restore_stack`.
void interpret_phrase(std::string_view text, bool restore_stack);

// A keyboard line ran to its end: " ok" (while interpreting) and a new line.
void keyboard_line_done();

// A program's file has been evaluated: a definition left open is reported
// and forgotten.
void text_ended();

// Recovery after a fault or an uncaught throw: interpretation state, no
// definition open, no catch frame.
void reset();

// ---- shared by the word table (kernel/standard_words.cpp)

// Throws n: to the innermost catch, or, uncaught, abandons what runs as a
// fault does, with the standard message for n.
[[noreturn]] void throw_code(cell n);
// As throw_code, with the text an uncaught one shows (abort" and an unknown
// word's "WORD ?").
[[noreturn]] void throw_with(cell n, std::string_view text);

bool compiling();
void set_compiling(bool on);

// Parsing the current line from `>in`.
struct Parsed {
  const byte* addr;
  cell len;
};
Parsed parse_name();
Parsed parse_to(byte delim);
// >in and the parse position kept as one: after a word that may have
// stored into >in, and before one that may read it.
void from_in();
void to_in();

// The newest header whose name is the given one regardless of case, or 0.
cell lookup(const byte* name, cell len);
bool is_immediate(cell header);
bool is_compile_only(cell xt);

// Code laying, through the emitter; each fails with -8 when the code space
// is full.
void need(cell bytes);
void compile_xt(cell xt);
void compile_literal(cell n);
// The string's bytes in the code, jumped over: their address in the code.
cell compile_string(const byte* text, cell len);
// A branch or a resolution ends any chance of a tail jump at `;`.
void no_tail_call();
// Under --fast, ends the optimiser's sequence of shapes (kernel/code_shapes):
// called before any code the control structures lay themselves and at every
// place a branch lands, after which the stack is in its ordinary form (the
// top in EAX, the rest in memory). Without --fast it does nothing.
void end_sequence();
// Under --fast, what each register run laid so far was compiled from, by
// where it begins: its bytes are not the words' own, so see shows these.
struct Piece {
  bool number = false;
  cell value = 0;  // the number, or the word's xt
};
struct Source {
  cell size = 0;
  std::vector<Piece> pieces;
};
// Lays down the code the optimiser chose, from where it begins (h, or where
// a shape it replaces began), for `what` (a word or a number; none for a
// branch).
void lay_shape(const shapes::Code& code, const Piece* what = nullptr);
const std::map<cell, Source>& laid_sources();

// Definitions.
void begin_definition(const byte* name, cell len, bool named);
void end_definition();
cell definition_xt();
// The last word made, for immediate.
cell last_header();
void set_last_header(cell header);

// Control-flow stack entries (on the data stack: an address and a tag).
enum Tag : cell {
  kOrig = 0x4F524947,
  kDest = 0x44455354,
  kDo = 0x444F4F4F,
  kColonSys = 0x3A3A3A3A,
  kCaseSys = 0x43415345,
  kOfSys = 0x4F465359,
  kEndof = 0x454E4446,
};
void cs_push(cell addr, Tag tag);
cell cs_pop(Tag tag);
bool cs_top_is(Tag tag);
// do's leave list: opened by do and ?do, resolved by loop and +loop.
void open_leaves();
void add_leave(cell rel32_at);
void resolve_leaves(cell target);

// The standard words' table, installed by install().
struct Entry {
  std::string_view name;
  void (*fn)();           // a C++ word, or null for machine code
  std::string_view code;  // machine code (without its return)
  unsigned flags;
};
enum Flags : unsigned {
  kImmediate = 1,
  kCompileOnly = 2,
  kInline = 4,       // compiled as its bytes in place of a call
  kReturnStack = 8,  // works on its caller's return stack: called, it sets its own return address aside
};
struct Table {
  const Entry* entries;
  cell count;
};
Table word_table();
// Under --fast, installed after word_table(): words that take the place of
// some of its own.
Table fast_word_table();

// Bytes at addresses a program gives, copied, filled and compared by plain
// loops: a bad address faults here, in the kernel's own code, never inside a
// library call.
void copy_bytes(byte* to, const byte* from, cell n);  // overlapping as memmove
int compare_bytes(const byte* a, const byte* b, cell n);

// The code of a word as the system had it when it became standard (one of
// its own, or the dialect's `type`), whatever a program defines later under
// the name: what postpone, ." and the like compile.
cell builtin_xt(std::string_view name);

// A C++ word's code: a call of the bridge and the function.
cell stub(void (*fn)());

// An unknown word: throws -13, "WORD ?" when uncaught.
[[noreturn]] void unknown(const byte* name, cell len);

namespace words {
void catch_();
void throw_();
}  // namespace words

}  // namespace standard
}  // namespace forth
