// Surviving a fault: a processor fault, a stack overflow or an interrupt
// (SIGINT) while Forth code or a kernel word runs abandons what was running,
// reports it on a new line and goes back to reading the keyboard, keeping
// every definition. Here is what runs protected, and the recovery: the
// system put in order and the report. The signals that bring faults here
// are kernel/signals.cpp's.
#pragma once

#include <signal.h>

#include <csetjmp>
#include <string_view>

#include "kernel/machine.hpp"
#include "kernel/runtime.hpp"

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
  return_stack_underflow,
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

// An interrupt abandons what runs only while user input runs (the keyboard,
// a program's own texts), never in the middle of the prelude: until then it
// waits, and is acted on once user input runs.
enum class Interrupts { held, allowed };

// Runs fn(context) so that a fault abandons it, and an interrupt too where
// `interrupts` allows them. Abandoned, the fault is reported (on the screen,
// and on standard error for a program's file), the system put in order (the
// keyboard the input again, the stacks and the assembler's scratch pointer
// reset, a definition being compiled forgotten), and run_protected returns
// false; true when fn returned by itself. Either way nothing is protected
// after it, and interrupts are held again. Not to be nested.
bool run_protected(void (*fn)(void*), void* context, Interrupts interrupts);

// Runs fn with interrupts held, for what must not be left half done (the
// console's scroll, which blanks its new line in the background colour):
// one that comes meanwhile takes effect when fn has returned. A fault still
// abandons fn at once.
void with_interrupts_held(void (*fn)());

// For code that leaves fn other than by returning, by a jump of its own
// (the tests' back-end does when its keys run out): nothing is protected
// any more.
void leave_protected();

// Abandons what runs as a fault does, reported as a compile error of the
// name (the name and "?"): a definition that cannot be made.
[[noreturn]] void abandon_definition(const byte* name, cell len);

// Abandons what runs as a fault does, reported with the message: a kernel
// word that cannot do what it was asked without harm.
[[noreturn]] void fail(Message m);

// Abandons what runs as a fault does, reported with `text` instead of one of
// the messages (nothing at all when it is empty): what the standard system's
// uncaught throw does. The text must outlive the report.
[[noreturn]] void fail_with(std::string_view text);

// Where a fault may be caught before it abandons what runs: when set, abandon
// calls it first (not for an interrupt), and it either jumps away itself or
// returns to let the fault abandon as usual. The standard system's catch.
using Catcher = void (*)(Message m);
void set_catcher(Catcher catcher);
// Where a catcher's jump lands, interrupts are allowed again as they were
// when its catch began (a fault may have come while they were held).
void resume_interrupts(bool allowed);

// Remembers, right after the core prelude, the assembler's scratch pointer
// and where it belongs, and the software stack `rsp`, so that recovery can
// put the one back and empty the other. Returns asmbase, or 0 when the
// prelude defined none.
cell remember_prelude();

// For the signal handlers (kernel/signals.cpp) and the wait for a key
// (kernel/input.cpp). Whether anything runs protected, and whether
// interrupts are allowed now; abandon ends what runs with the message,
// through the jump back into run_protected. The state is set by
// kernel/faults.cpp alone.
namespace state {
extern sigjmp_buf* volatile active;  // where abandon jumps, or null
extern volatile sig_atomic_t interrupts_on;
}  // namespace state
inline bool protecting() { return state::active != nullptr; }
inline bool interrupts_allowed() { return state::interrupts_on != 0; }
// Whether an interrupt may abandon what runs now: the one test the SIGINT
// handler, the bridges' crossing and the wait for a key all make.
inline bool interrupt_may_abandon() { return interrupts_allowed() && protecting(); }
[[noreturn]] void abandon(Message m);

// An interrupt that is pending abandons what runs, if interrupts are
// allowed: where Forth code is entered (forth_crossing), and after the
// wait for a key. Inline: the wait takes this look at every key.
inline void act_on_pending_interrupt() {
  if (forth_interrupt_pending && interrupt_may_abandon()) abandon(Message::interrupted);
}

// The message machine code asks for with UD2 followed by `trap`; false for
// a number that names none.
bool trap_message(byte trap, Message& m);

}  // namespace forth::faults
