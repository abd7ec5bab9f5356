// The signals that bring faults and interrupts to the kernel: the handlers,
// and what they make of a signal. A processor fault (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGTRAP) is told apart by what the processor was doing and
// where, and abandons what runs through kernel/faults.cpp; with nothing
// protected it ends the process as it would have without the handlers.
// SIGINT abandons what runs only where kernel/faults.cpp allows interrupts,
// and only where the processor is in Forth code; anywhere else it waits for
// the next crossing into Forth code (forth_crossing, runtime.hpp).
#pragma once

namespace forth::signals {

// Installs the handlers (on an alternate signal stack). Before the back-end
// starts, so that no library puts its own handlers in their place.
void install();

// Whether a signal's context (a ucontext_t) shows the processor in Forth
// code, where the handler may divert or abandon it without jumping out of
// anything that C++ or a library holds.
bool in_forth_code(const void* context);

}  // namespace forth::signals
