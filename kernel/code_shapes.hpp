// What the optimising compiler (--fast) lays down for each thing a colon
// definition holds: every code shape it chooses is decided here, and only
// here; kernel/compiler.cpp asks (and, under --std, kernel/standard.cpp), and
// the emitter writes the bytes. Without --fast none of this runs and every
// word is a call, every number a call of do_lit (kernel/runtime.S).
//
// The shapes, for a reference to a word at code address C:
//
//   variable, create word (C: call do_var)     83 EE 04 89 06 B8 <data field>
//   does> word (C: call X, X: call does_enter) the push above, then X's body
//                                              in place, or E8 rel32(X+5)
//   swap, rot (XCHG with memory)               the same by MOVs, no XCHG
//   straight-line code (see inlinable())       its bytes, without the C3
//   anything else                              E8 rel32(C), a jump at the end
//
// a number n: 83 EE 04 89 06 B8 <n> (31 C0 for 0 instead of B8 <n>); a
// number followed by an operation that takes it as an operand becomes one
// instruction (5 + is 83 C0 05, x @ is A1 <x>, 4 cells is a number); and a
// comparison right before `if` is a compare and a conditional jump:
//
//   = if      3B 06 / 8B 46 04 / 8D 76 08 / 0F 85 rel32
//   n = if    3D <n> / AD / 0F 85 rel32
//   dup n = if          3D <n> / 0F 85 rel32 (no copy made)
//   over n = if         81 3E <n> / 0F 85 rel32
//   if        85 C0 / AD / 0F 84 rel32
//   dup if    85 C0 / 0F 84 rel32
//
// Under --std its own words are known too: its comparisons (its `a b <` is
// the dialect's `a b >`), `-`, `*`, `0=` and `0<>` (a comparison with 0:
// `dup 0= if` is 83 F8 00 / 0F 85 rel32), and with a number before them its
// floored `/` and `mod` by a power of two (SAR, AND), `lshift`, `rshift`
// (SHL, SHR) and `pick` (the push, 8B 46 <4n>).
#pragma once

#include <array>

#include "kernel/machine.hpp"

namespace forth::shapes {

// Code the compiler is to lay down: `size` bytes at `from`, which is `h` or
// below it (where a shape it replaces began).
struct Code {
  cell from = 0;
  cell size = 0;
  std::array<byte, 96> bytes{};
  // Ends with a call that `;` may turn into a jump.
  bool ends_in_call = false;
  // For a branch: where in `bytes` its rel32 lies.
  cell branch_at = 0;
  // What it leaves for the shape that follows: a number pushed, a flag from
  // a comparison, or anything else.
  enum class Kind { other, number, comparison } kind = Kind::other;
};

// On for the programs run with --fast (after its library), off otherwise.
// Asked for every word compiled, so read in place: the exact default pays
// one load and branch for it, no call.
extern bool optimising_on;
inline bool optimising() { return optimising_on; }
void set_optimising(bool on);

// A definition begins at `start`: nothing laid before it is looked back at,
// and the definition itself is never copied into itself.
void begin_definition(cell start);
// Something the optimiser did not see happened at `h` (a branch target):
// no shape reaches back across it.
void forget();

// What a reference to the word at `xt`, a number, and an `if` lay down at
// `h`; the compiler calls laid() once the code is there.
Code reference(cell xt, cell h);
Code literal(cell n, cell h);
Code if_branch(cell h);
void laid(const Code& code);

// The length of the code at `code` up to its one return, when that code is
// straight-line code that can be copied anywhere (no call, no return before
// the end, no jump out of it, nothing relative to where it lies, ESP left
// alone) and at most `max` bytes long; else 0. Reads no byte at or beyond
// `limit`.
cell inlinable(cell code, cell limit, cell max);

}  // namespace forth::shapes
