// The only code that writes machine code. It lays bytes down at the address
// held in a cell (normally `h`) and advances that cell.
#pragma once

#include "kernel/layout.h"
#include "kernel/machine.hpp"

namespace forth {

namespace opcode {
inline constexpr byte kCall = 0xE8;
inline constexpr byte kJmp = 0xE9;
inline constexpr byte kRet = 0xC3;
// test eax,eax / lodsd / jz rel8: the head of `if`, laid as one cell
inline constexpr cell kIfHead = 0x74ADC085;
// test eax,eax / lodsd / 0F: the head of a branch with a rel32, and its ends
inline constexpr cell kBranchIfZeroHead = 0x0FADC085;
inline constexpr byte kTwoByte = 0x0F;
inline constexpr byte kJz32 = 0x84;
inline constexpr byte kJno32 = 0x81;
inline constexpr byte kJne32 = 0x85;
}  // namespace opcode

// Bytes of the code each form takes.
inline constexpr cell kCallSize = FORTH_CALL_SIZE;              // E8 rel32
inline constexpr cell kLiteralSize = kCallSize + sizeof(cell);  // E8 rel32(do_lit) n
inline constexpr cell kIfSize = sizeof(cell) + 1;               // 85 C0 AD 74 rel8
inline constexpr cell kRetSize = 1;                             // C3
inline constexpr cell kJumpSize = 1 + sizeof(cell);             // E9 rel32
inline constexpr cell kBranchSize = 2 * sizeof(cell) + 1;       // 85 C0 AD 0F 84 rel32
inline constexpr cell kJumpIfSize = 2 + sizeof(cell);           // 0F cc rel32

class Emitter {
 public:
  explicit Emitter(cell& position) : pos_(position) {}

  // x, ( x n -- ): stores x as a whole cell, then advances by n, so for n
  // below 4 only the low n bytes stay part of the data.
  void x_comma(cell x, cell n) {
    *ptr<cell>(pos_) = x;
    pos_ += n;
  }
  void comma_cell(cell x) { x_comma(x, 4); }
  void comma_byte(cell x) { x_comma(x, 1); }

  // E8 rel32: a call to target from the current position.
  void call(cell target) {
    cell at = pos_;
    comma_byte(opcode::kCall);
    comma_cell(target - (at + kCallSize));
  }
  // E8 rel32(do_lit) n
  void literal(cell n);
  void ret() { comma_byte(opcode::kRet); }
  // 85 C0 AD 74 00; returns the address of the rel8 byte for `then`.
  cell if_branch() {
    comma_cell(opcode::kIfHead);
    cell mark = pos_;
    comma_byte(0);
    return mark;
  }
  // n bytes as they are: code that kernel/code_shapes.cpp put together.
  void bytes(const byte* b, cell n) {
    for (cell i = 0; i < n; ++i) comma_byte(b[i]);
  }
  // E9 rel32 to target; returns the address of rel32, for patch_jump.
  cell jump(cell target) {
    comma_byte(opcode::kJmp);
    return rel32(target);
  }
  // test eax,eax / lodsd / jz rel32 to target: a flag taken, a branch when
  // it is false. Returns the address of rel32.
  cell branch_if_zero(cell target) {
    comma_cell(opcode::kBranchIfZeroHead);
    comma_byte(opcode::kJz32);
    return rel32(target);
  }
  // 0F cc rel32 to target, a conditional jump on the flags as they are
  // (opcode::kJno32: the loops' branch back while the index has not crossed
  // its limit; kJne32: `of`'s to the next case). Returns the address of rel32.
  cell jump_if(byte condition, cell target) {
    comma_byte(opcode::kTwoByte);
    comma_byte(condition);
    return rel32(target);
  }

  // Takes back the call just laid down.
  void take_back_call() { pos_ -= kCallSize; }

  cell position() const { return pos_; }

 private:
  cell rel32(cell target) {
    const cell at = pos_;
    comma_cell(target - (at + sizeof(cell)));
    return at;
  }

  cell& pos_;
};

// Points the rel32 at `at` of a jump or branch at target.
inline void patch_jump(cell at, cell target) { *ptr<cell>(at) = target - (at + sizeof(cell)); }

// The call that ends just before `end`, or 0 when the byte where it would
// start is no call.
inline cell call_before(cell end) { return *ptr(end - kCallSize) == opcode::kCall ? end - kCallSize : 0; }

// Turns the call at `at` into a jump to the same target.
inline void make_tail_jump(cell at) { *ptr(at) = opcode::kJmp; }

// Resolves the branch whose rel8 byte is at `mark` to skip `offset` bytes.
inline void patch_branch(cell mark, byte offset) { *ptr(mark) = offset; }

// Resolves the branch whose rel32 is at `mark` to skip `offset` bytes.
inline void patch_branch32(cell mark, cell offset) { *ptr<cell>(mark) = offset; }

// Where the call at `at` goes.
inline cell call_target(cell at) { return at + kCallSize + *ptr<cell>(at + FORTH_CALL_DISPLACEMENT); }

// The data field of a word whose code is a call (a variable, a created
// word): the bytes that follow the call.
inline cell data_field(cell code) { return code + kCallSize; }

// Emitter at `h`.
inline Emitter here() { return Emitter(*vm.h); }

}  // namespace forth
