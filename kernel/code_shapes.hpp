// What the optimising compiler (--fast) lays down for each thing a colon
// definition holds: every code shape it chooses is decided here, and only
// here; kernel/compiler.cpp asks (and, under --std, kernel/standard.cpp), and
// the emitter writes the bytes. Without --fast none of this runs and every
// word is a call, every number a call of do_lit (kernel/runtime.S).
//
// The shapes, for a reference to a word at code address C:
//
//   a register run (below): a number, a       what the run lays for it, the
//   variable or created word (C: call         whole run laid again from its
//   do_var), a --fast variable or constant,   start each time it grows
//   the stack words, + - * and or xor
//   cells cell+ char+ not neg, / by 2^k,
//   @ c@ ! c! +! ++ --, = <> < >, and a
//   definition made of runs alone; under
//   --std also its own < > = <> - * 0= 0<>,
//   and with a number before them its
//   floored / mod by 2^k, lshift rshift,
//   pick (see below)
//   does> word (C: call X, X: call does_enter) the push of its data field,
//                                              then X's body in place, or
//                                              E8 rel32(X+5)
//   other straight-line code (inlinable())    its bytes, without the C3
//   >r r> r@ (checks, the work, C3, then      the checks, the last turned
//   MOV EDX,prelude's word / JMP EDX)          round into the work, else
//                                              MOV EDX,word / CALL EDX /
//                                              JMP past the work
//   anything else                              E8 rel32(C), a jump at the end
//
// A register run keeps the items it works on in EAX, EDX, ECX, EBX and EDI
// and its numbers as operands, reads a cell below them at [ESI+4k] when it
// needs it, and ends in the ordinary form (TOS in EAX, the rest at ESI):
//
//   dup start?  (start?: dup c@ 32 <> swap 1 - c@ 32 = and)
//               MOVZX EDX,BYTE [EAX] / CMP EDX,32 / SETNE DL / MOVZX EDX,DL /
//               MOVZX ECX,BYTE [EAX-1] / CMP ECX,32 / SETE CL / MOVZX ECX,CL /
//               AND EDX,ECX / NEG EDX (a flag is 0/1 until its value is
//               used: `1 and` costs nothing) / SUB ESI,4 / MOV [ESI],EAX /
//               MOV EAX,EDX
//   5 +         8D 40 05 (LEA EAX,[EAX+5]: a number added is a displacement
//               until it is used: buf + c@ is MOVZX r,BYTE [r+buf])
//   swap        8B 16 / 89 06 / 89 D0 (MOV EDX,[ESI] / MOV [ESI],EAX / MOV EAX,EDX)
//   x @         MOV r,[x]; x c@ MOVZX r,BYTE [x]; x !  MOV [x],r
//
// A comparison right before `if` is a compare and a conditional jump, the
// stack put in order between them by moves that keep the flags; an `if`
// after anything else tests the top:
//
//   = if        39 06 / 8D 76 04 / AD / 0F 85 rel32   (CMP [ESI],EAX / LEA / LODSD)
//   n = if      83 F8 n / AD / 0F 85 rel32
//   dup n = if  83 F8 n / 0F 85 rel32 (no copy made)
//   if          85 C0 / AD / 0F 84 rel32
//
// An `if` taken in from another definition, whose body adds, subtracts,
// xors or ors a number: CMP / SETcc t / MOVZX t / NEG t / AND t,n / op r,t,
// no branch. And a definition that calls itself right before `;;`, all
// register runs around its one `if` (loop_back()): the head, its compare
// and a jump into the body when it holds (the top two items in registers),
// else a stub that puts the stack in order and jumps to the `then`; the
// body with the registers kept; the head again, the registers arranged as
// the body found them, a jump back into the body, or to the stub.
//
// Under --std its own words are known by their bytes too, and looked for
// only then: its comparisons (its `a b <` is the dialect's `a b >`, the
// same compare with the other condition), `-`, `*` (the low cell, IMUL),
// `0=` and `0<>` (a comparison with the number 0: `0= if` is 83 F8 00 / AD /
// 0F 85 rel32, `dup 0= if` 83 F8 00 / 0F 85 rel32), and with a number before
// them its floored `/` by 2^k (SAR r,k), `mod` by 2^k (AND r,2^k-1),
// `lshift` and `rshift` by less than 32 (SHL, SHR r,n) and `u pick` (a copy
// of the item u below, as over's). Any other divisor, count or index ends
// the run, and the word is laid as it is.
#pragma once

#include <array>

#include "kernel/machine.hpp"

namespace forth::shapes {

// Code the compiler is to lay down: `size` bytes at `from`, which is `h` or
// below it (where a shape it replaces began).
struct Code {
  cell from = 0;
  cell size = 0;
  std::array<byte, 512> bytes{};
  // Ends with a call that `;` may turn into a jump.
  bool ends_in_call = false;
  // For a branch: where in `bytes` its rel32 lies.
  cell branch_at = 0;
  // What it leaves for the shape that follows: a number pushed, a flag from
  // a comparison, or anything else.
  enum class Kind { other, number, comparison } kind = Kind::other;
  // A register run (below): laid again, longer, by the shape that follows.
  bool run = false;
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
// Something the optimiser did not see happens at `h` (a branch target, or
// code the caller lays itself): no shape reaches back across it. Every
// shape handed out leaves the stack in the ordinary form at its end (TOS in
// EAX, the rest at ESI), so forget() has nothing to lay: the register run
// before it is closed as it stands.
void forget();

// What a reference to the word at `xt`, a number, and an `if` lay down at
// `h`; the compiler calls laid() once the code is there.
Code reference(cell xt, cell h);
Code literal(cell n, cell h);
Code if_branch(cell h);
void laid(const Code& code);

// `;;` right after a call of the definition itself, at `h`: when the
// definition so far is register runs around its one `if` (a loop written
// as tail recursion), the code that replaces all of it from the
// definition's start: the head and its `if`, the body keeping its
// registers, then the head again and a jump back into the body, with the
// rel32 that the `if`'s `then` resolves at `branch_at`. False otherwise.
bool loop_back(cell h, Code& code);

// The length of the code at `code` up to its one return, when that code is
// straight-line code that can be copied anywhere (no call, no return before
// the end, no jump out of it, nothing relative to where it lies, ESP left
// alone) and at most `max` bytes long; else 0. Reads no byte at or beyond
// `limit`.
cell inlinable(cell code, cell limit, cell max);

}  // namespace forth::shapes
