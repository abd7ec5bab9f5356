// signal_handlers.h: keeping the console out of graphics mode when the
// process ends or stops, following the console when it is switched away and
// back, and the timer that keeps a converted copy on screen.
#pragma once

#include <csignal>

namespace vgalib {

// The signals the virtual terminal sends when it is switched away from the
// process's console (release) and back to it (acquire).
constexpr int kReleaseSignal = SIGUSR1;
constexpr int kAcquireSignal = SIGUSR2;

// Catches SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE and
// SIGILL where each still has its default action: each gives the console
// back (vga_restore) and then ends the process as the signal's default action
// would.  The first call also makes exit() restore the console.
void install_console_guards();

// What the handlers do with the console (console_ownership.cpp), handed over
// as one; each runs with the library's signals held off (see SignalBlock).
struct ConsoleFollowers {
  void (*release)();         // the console is being switched away: give it back, then let the switch go ahead
  void (*acquire)();         // the console is on the screen again: show the picture
  void (*before_stop)();     // the process is about to stop: give the console back and its switching to the terminal
  void (*after_continue)();  // the process goes on: show the picture again if the console is ours
};

// Catches the virtual terminal's release and acquire signals, and SIGTSTP and
// SIGCONT where they still have their default action (see vga.h), each
// handled by its follower.
void install_console_followers(const ConsoleFollowers& followers);

// Without a console of its own the release and acquire signals mean nothing
// to the library: where they still have their default action (which ends
// the process), they are ignored.
void ignore_console_switching();

// Holds off the signals whose handlers use the library's state while the
// state changes: the ones above (SIGINT among them, whoever handles it) and
// SIGALRM.  The signals of processor faults stay deliverable.
class SignalBlock {
 public:
  SignalBlock();
  ~SignalBlock();
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

  // Waits for one of the held-off signals to be handled.
  void wait() const;

 private:
  sigset_t previous_;
};

// Calls vga_present from SIGALRM, on ITIMER_REAL, about 30 times a second.
void start_present_timer();
// Disarms the timer, if start_present_timer armed it.  Safe in a signal handler.
void stop_present_timer();

}  // namespace vgalib
