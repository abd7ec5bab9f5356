// signal_handlers.cpp: the library's signal handlers and present timer.
#include "signal_handlers.h"

#include <sys/time.h>

#include <cerrno>
#include <cstdlib>

#include "vga.h"

namespace vgalib {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr suseconds_t kPresentInterval = 33'333;  // microseconds

volatile std::sig_atomic_t timer_armed = 0;

sigset_t guarded_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kEndingSignals) sigaddset(&set, s);
  sigaddset(&set, SIGALRM);
  return set;
}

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
  int saved_errno = errno;
  vga_present();
  errno = saved_errno;
}

extern "C" void restore_at_exit() { vga_restore(); }

void install(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_mask = guarded_signals();
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

bool has_handler(int signal_number, void (*handler)(int)) {
  struct sigaction current = {};
  sigaction(signal_number, nullptr, &current);
  return (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == handler;
}

}  // namespace

void install_console_guards() {
  static bool exit_hook = false;
  if (!exit_hook) exit_hook = std::atexit(restore_at_exit) == 0;
  for (int s : kEndingSignals)
    if (has_handler(s, SIG_DFL)) install(s, end_with_console_restored);
  for (int s : kFaultSignals)
    if (has_handler(s, SIG_DFL)) install(s, end_with_console_restored);
}

SignalBlock::SignalBlock() {
  sigset_t set = guarded_signals();
  sigprocmask(SIG_BLOCK, &set, &previous_);
}

SignalBlock::~SignalBlock() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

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
