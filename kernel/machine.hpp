// The machine state that C++ shares with machine code, the Forth memory
// areas, and the data-stack helpers every C++ word uses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace forth {

using cell = std::uint32_t;
using byte = std::uint8_t;

inline cell addr_of(const void* p) { return static_cast<cell>(reinterpret_cast<std::uintptr_t>(p)); }
template <typename T = byte>
inline T* ptr(cell a) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(a));
}

// Sizes of the areas the kernel owns.
inline constexpr cell kTibSize = 512;
inline constexpr cell kHeaderSpaceSize = 262144;
inline constexpr cell kCodeSpaceSize = 524288;
inline constexpr cell kBuiltinAreaSize = 16384;
inline constexpr std::size_t kDataStackSize = 4u << 20;    // 4 MiB
inline constexpr std::size_t kReturnStackSize = 8u << 20;  // 8 MiB
inline constexpr std::size_t kSystemStackSize = 8u << 20;  // 8 MiB
inline constexpr std::size_t kReturnGuardSize = 64u << 10;
// The standard system's data and code space, right after the Forth memory:
// standard programs expect room for large arrays. Reserved always, usable
// only once the standard system opens it.
inline constexpr std::size_t kStandardSpaceSize = 16u << 20;  // 16 MiB

// While machine code runs, TOS lives in EAX and the data-stack pointer in ESI;
// the bridges in runtime.S copy them here whenever C++ takes over. The first
// three fields, and the input fields that `bytes` sets and checks, are read
// by the assembler routines, at the offsets that kernel/layout.h gives.
struct Machine {
  cell tos;       // 0: top of stack (EAX)
  cell sp;        // 4: data-stack pointer (ESI): address of the second item
  cell* current;  // 8: `current`, the cell naming the chain new words join
  cell sp_base;   // data-stack pointer of an empty stack

  // The built-in variables' value cells, each right after its call to do-var.
  cell* h;
  cell* d;
  cell* base;
  cell* source;
  cell* color;
  cell* xy;
  cell* hp;
  cell* vp;
  cell* hc;
  cell* vc;
  cell* frame;

  cell* forth_head;  // newest header of the forth chain
  cell* macro_head;  // newest header of the macro chain

  byte* in_pos;    // next character to parse
  byte* line_end;  // end of the current line (never part of a word)
  byte* tib;       // keyboard line buffer
  byte* header_space;
  byte* code_space;
  // Compiled code and created words stay below this: the end of the code
  // space, or the assembler's scratch area (asmbase) once the prelude has
  // placed it there.
  cell code_limit;
  // The prelude's assembler: its scratch pointer (`offset`'s cell, null
  // until the prelude defines it) and where the pointer rests (`asmbase`).
  cell* offset;
  cell asmbase;
  // The pointer cell of the prelude's software stack `rsp` (null until the
  // prelude defines it): recovery empties it.
  cell* rsp;
  // The start of the current line: tib, or where refill found it in an
  // evaluated text (what the standard system's `source` and `>in` count from).
  byte* line_start;
};

extern "C" Machine forth_machine;
inline Machine& vm = forth_machine;

inline void push(cell x) {
  vm.sp -= 4;
  *ptr<cell>(vm.sp) = vm.tos;
  vm.tos = x;
}
inline cell pop() {
  cell x = vm.tos;
  vm.tos = *ptr<cell>(vm.sp);
  vm.sp += 4;
  return x;
}

// The stacks' own mappings, each with an inaccessible guard below it.
struct Range {
  byte* begin;
  byte* end;
  bool holds(const void* p) const { return p >= begin && p < end; }
};
struct Areas {
  Range forth;       // built-in words, tib, header and code space
  Range data_guard;  // below the data stack: overflow
  byte* data_base;
  Range data_top_guard;  // above the base's slack page: underflow
  // Forth code's return stack (ESP while Forth code runs): nothing but
  // Forth code's own entries lie on it, and a guard above its top makes a
  // pop past them an ordinary fault.
  Range return_guard;
  byte* return_top;
  Range return_top_guard;
  // The stack C++ and the libraries run on, the keyboard loop and the
  // recovery from a fault among them: out of Forth code's reach.
  Range system_guard;
  byte* system_top;
};
const Areas& memory_areas();

// Makes the standard system's space usable, as part of the Forth memory,
// and returns where it begins (it is kStandardSpaceSize bytes, all zero).
byte* open_standard_space();

// Calls the machine code at xt with the data stack of forth_machine.
extern "C" void forth_execute(cell xt);

// Calls fn(context) with ESP at top (16-byte aligned), and switches back
// after.
extern "C" void forth_on_stack(void (*fn)(void*), void* context, void* top);

}  // namespace forth
