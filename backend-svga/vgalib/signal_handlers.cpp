// signal_handlers.cpp: the library's signal handlers and present timer.
//
// Every handler runs with the library's signals held off, on the alternate
// signal stack when the program has one (so a handler that arrives deep in a
// recursion does not overflow the stack it interrupted), and with SA_RESTART,
// so that a blocking read goes on.  The signals of processor faults are never
// held off: a fault inside a handler reaches the program's fault handling as
// any other would.
#include "signal_handlers.h"

#include <sys/time.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>

#include "vga.h"

namespace vgalib {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// Of those, the ones that arrive from outside at any moment.
constexpr int kAsynchronousEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// The signals by which the library follows its console.
constexpr int kFollowingSignals[] = {kReleaseSignal, kAcquireSignal, SIGTSTP, SIGCONT};
constexpr suseconds_t kPresentInterval = 33'333;  // microseconds

volatile std::sig_atomic_t timer_armed = 0;
ConsoleFollowers followers = {};

sigset_t guarded_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kAsynchronousEndingSignals) sigaddset(&set, s);
  for (int s : kFollowingSignals) sigaddset(&set, s);
  sigaddset(&set, SIGALRM);
  return set;
}

// Keeps errno as the interrupted code had it.
class SavedErrno {
 public:
  SavedErrno() : value_(errno) {}
  ~SavedErrno() { errno = value_; }
  SavedErrno(const SavedErrno&) = delete;
  SavedErrno& operator=(const SavedErrno&) = delete;

 private:
  int value_;
};

// Gives the console back, then lets the signal take its default course: the
// signal raised here stays pending until the handler returns, and is then
// delivered with the default action (ending the process, with a core dump
// where that is the default).
extern "C" void end_with_console_restored(int signal_number) {
  vga_restore();
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal_number, &fallback, nullptr);
  raise(signal_number);
}

extern "C" void present_tick(int) {
  SavedErrno keep;
  vga_present();
}

extern "C" void release_tick(int) {
  SavedErrno keep;
  followers.release();
}

extern "C" void acquire_tick(int) {
  SavedErrno keep;
  followers.acquire();
}

// Gives the console back and stops as SIGTSTP's default action would; once
// continued, takes the console again.  Where the stop is discarded (an
// orphaned process group), the process simply goes on.
extern "C" void stop_with_console_given_back(int signal_number) {
  SavedErrno keep;
  followers.before_stop();
  struct sigaction stop = {}, ours = {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(signal_number, &stop, &ours);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  raise(signal_number);                           // pending while this handler holds it off
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);  // the process stops here
  sigprocmask(SIG_BLOCK, &just_this, nullptr);
  sigaction(signal_number, &ours, nullptr);
  followers.after_continue();
}

extern "C" void continue_tick(int) {
  SavedErrno keep;
  followers.after_continue();
}

extern "C" void restore_at_exit() { vga_restore(); }

// Each handler proper, by its signal; all are entered through enter_handler.
void (*handlers[NSIG])(int) = {};

// The interrupted code may have set the alignment-check flag (AC), under
// which every unaligned access faults, and Linux leaves it set for a handler
// (unlike DF and TF): the handler clears it. Returning from the handler gives
// the interrupted code its own flags back.
extern "C" void enter_handler(int signal_number) {
#if defined(__i386__)
  __asm__ volatile("pushfl\n\tandl $~0x40000, (%%esp)\n\tpopfl" ::: "cc", "memory");
#endif
  handlers[signal_number](signal_number);
}

void install(int signal_number, void (*handler)(int)) {
  handlers[signal_number] = handler;
  struct sigaction action = {};
  action.sa_handler = enter_handler;
  action.sa_mask = guarded_signals();
  action.sa_flags = SA_RESTART | SA_ONSTACK;
  sigaction(signal_number, &action, nullptr);
}

bool has_default_action(int signal_number) {
  struct sigaction current = {};
  sigaction(signal_number, nullptr, &current);
  return (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
}

}  // namespace

void install_console_guards() {
  static bool exit_hook = false;
  if (!exit_hook) exit_hook = std::atexit(restore_at_exit) == 0;
  for (int s : kEndingSignals)
    if (has_default_action(s)) install(s, end_with_console_restored);
}

void install_console_followers(const ConsoleFollowers& handed_over) {
  followers = handed_over;
  install(kReleaseSignal, release_tick);
  install(kAcquireSignal, acquire_tick);
  if (has_default_action(SIGTSTP)) install(SIGTSTP, stop_with_console_given_back);
  if (has_default_action(SIGCONT)) install(SIGCONT, continue_tick);
}

void ignore_console_switching() {
  for (int s : {kReleaseSignal, kAcquireSignal})
    if (has_default_action(s)) signal(s, SIG_IGN);
}

SignalBlock::SignalBlock() {
  sigset_t set = guarded_signals();
  sigprocmask(SIG_BLOCK, &set, &previous_);
}

SignalBlock::~SignalBlock() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void SignalBlock::wait() const { sigsuspend(&previous_); }

void start_present_timer() {
  install(SIGALRM, present_tick);
  itimerval interval = {};
  interval.it_interval.tv_usec = kPresentInterval;
  interval.it_value.tv_usec = kPresentInterval;
  if (setitimer(ITIMER_REAL, &interval, nullptr) == 0) timer_armed = 1;
}

void stop_present_timer() {
  if (!timer_armed) return;
  timer_armed = 0;
  itimerval off = {};
  setitimer(ITIMER_REAL, &off, nullptr);
}

}  // namespace vgalib
