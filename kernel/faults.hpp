// Surviving a fault: a processor fault, a stack overflow or an interrupt
// (SIGINT) while Forth code or a kernel word runs abandons what was running,
// reports it on a new line and goes back to reading the keyboard, keeping
// every definition.
#pragma once

#include <csetjmp>
#include <string_view>

#include "kernel/machine.hpp"

namespace forth::faults {

// The system's reports of what it could not run: each is printed on a new
// line, and ends in a space.
enum class Message {
  invalid_address,
  division_by_zero,
  division_overflow,
  stack_overflow,
  stack_underflow,
  return_stack_overflow,
  invalid_instruction,
  line_too_long,
  interrupted,
  code_space_overflow,
  code_space_underflow,
  software_stack_overflow,
  software_stack_underflow,
  count  // how many there are
};

// Machine code reports a failure of its own with UD2 (0F 0B) followed by the
// failure's number, run in the Forth memory: the prelude's `push` and `pop`
// report a full or an empty software stack so.
inline constexpr byte kTrapSoftwareStackOverflow = 1;
inline constexpr byte kTrapSoftwareStackUnderflow = 2;

// A new line, then the message.
void report(Message m);

// The message as the screen shows it.
std::string_view text(Message m);

// Installs the handlers (on an alternate signal stack). Before the back-end
// starts, so that no library puts its own handlers in their place.
void install();

// Where the next fault goes. A sigsetjmp on it must stand in a frame that
// outlives the code it protects; then arm() it, and disarm() when that
// frame is left.
sigjmp_buf& recovery_point();
void arm();
void disarm();

// An interrupt abandons what runs only while user input runs (the keyboard,
// a program's own texts), never in the middle of the prelude: until then it
// waits, and allow_interrupts() acts on one that came in the meantime.
// disarm() holds them again.
void allow_interrupts();

// Runs fn with interrupts held, for what must not be left half done (the
// console's scroll, which blanks its new line in the background colour):
// one that comes meanwhile takes effect when fn has returned. A fault still
// abandons fn at once.
void with_interrupts_held(void (*fn)());

// Waits until fd has input, or (fd < 0) until timeout_ms have passed; an
// interrupt during the wait abandons what runs, the line being typed too.
// timeout_ms < 0 waits for as long as it takes. True when fd is ready to be
// read (at its end or in error too); false when the wait ended otherwise,
// by the timeout or another signal.
bool wait_for_input(int fd, int timeout_ms);

// After a fault came back to the recovery point: puts the system in order
// and reports the fault.
void recover();

// Abandons what runs as a fault does, reported as a compile error of the
// name (the name and "?"): a definition that cannot be made.
[[noreturn]] void abandon_definition(const byte* name, cell len);

// Whether a signal's context (a ucontext_t) shows the processor in Forth
// code, where the handler may divert or abandon it without jumping out of
// anything that C++ or a library holds.
bool in_forth_code(const void* context);

// Abandons what runs as a fault does, reported with the message: a kernel
// word that cannot do what it was asked without harm.
[[noreturn]] void fail(Message m);

// Remembers, right after the core prelude, the assembler's scratch pointer
// and where it belongs, and the software stack `rsp`, so that recovery can
// put the one back and empty the other. Returns asmbase, or 0 when the
// prelude defined none.
cell remember_prelude();

}  // namespace forth::faults
