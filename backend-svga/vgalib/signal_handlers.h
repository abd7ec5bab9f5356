// signal_handlers.h: keeping the console out of graphics mode when the
// process ends, and the timer that keeps a converted copy on screen.
#pragma once

#include <csignal>

namespace vgalib {

// Catches SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE and
// SIGILL where they still have their default action: each
// gives the console back (vga_restore) and then ends the process as the
// signal's default action would.  The first call also makes exit() restore
// the console.
void install_console_guards();

// Holds off the signals whose handlers use the library's state (the ones
// above that end the process, and SIGALRM) while the state changes.
class SignalBlock {
 public:
  SignalBlock();
  ~SignalBlock();
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t previous_;
};

// Calls vga_present from SIGALRM, on ITIMER_REAL, about 30 times a second.
// The handler uses SA_RESTART, so blocking system calls go on uninterrupted.
void start_present_timer();
// Disarms the timer, if start_present_timer armed it.  Safe in a signal handler.
void stop_present_timer();

}  // namespace vgalib
