// A back-end's periodic service while Forth code runs: a window whose events
// must be looked at and whose drawing must reach the screen while a word
// runs, not only when the program next waits for a key.
//
// A timer comes due every interval. Where the processor is in Forth code
// (as the interrupt tells it), the timer diverts it to the service, which
// keeps every register, the flags and both stacks as they were and returns
// to the very instruction; anywhere else (C++, a library call) the service
// waits for the next crossing back into Forth code. So it never runs inside
// the back-end's library or in the middle of C++ code.
#pragma once

namespace forth::service {

using Routine = void (*)();

// Calls serve about every interval_ms from now on, while the program runs,
// in place of any service started before. serve may end what runs as an
// interrupt does: it is followed by the interrupt's check. Without a timer
// to be had, says so on standard error and serves nothing.
void start(Routine serve, int interval_ms);

// No more service.
void stop();

}  // namespace forth::service
