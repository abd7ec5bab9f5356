#include "kernel/service.hpp"

#include <signal.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

#include "kernel/faults.hpp"
#include "kernel/machine.hpp"
#include "kernel/runtime.hpp"
#include "kernel/signals.hpp"

namespace forth::service {

namespace {

volatile Routine routine = nullptr;

// The return-stack room the service needs below the interrupted code's ESP:
// the saved state and whatever the back-end's library takes.
constexpr std::uintptr_t kRoom = 256u << 10;

std::uintptr_t program_ss() {
  std::uint16_t ss = 0;
  asm volatile("mov %%ss, %0" : "=r"(ss));
  return ss;
}

// A timer of the program's own, on a signal nothing else uses: SIGALRM and
// the interval timer stay with whoever started the program (an alarm that
// is to end it, say).
timer_t timer;
int timer_signal() { return SIGRTMIN; }

}  // namespace

extern "C" {

void forth_crossing() {
  if (forth_serve_pending) {
    forth_serve_pending = 0;
    if (Routine r = routine) r();
  }
  faults::act_on_pending_interrupt();
}

// Entered through forth_timer_entry, with the program's segments and flags.
void forth_on_timer(int, siginfo_t*, void* context) {
  if (routine == nullptr) return;
  forth_serve_pending = 1;
  if (!signals::in_forth_code(context)) return;
  auto& regs = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
  // Diverted only where the interrupted code's stack is the return stack,
  // with room to spare below it: raw machine code may have put ESP anywhere.
  const Areas& a = memory_areas();
  const auto esp = static_cast<std::uintptr_t>(static_cast<cell>(regs[REG_ESP]));
  const auto bottom = reinterpret_cast<std::uintptr_t>(a.return_guard.end);
  const auto top = reinterpret_cast<std::uintptr_t>(a.return_top);
  if ((static_cast<std::uintptr_t>(regs[REG_SS]) & 0xFFFF) != program_ss() || esp < bottom + kRoom || esp > top) return;
  // As if the interrupted instruction had called forth_serve_entry.
  const std::uintptr_t back = esp - 4;
  *reinterpret_cast<cell*>(back) = static_cast<cell>(regs[REG_EIP]);
  regs[REG_ESP] = static_cast<greg_t>(back);
  regs[REG_EIP] = static_cast<greg_t>(reinterpret_cast<std::uintptr_t>(&forth_serve_entry));
}
}

void start(Routine serve, int interval_ms) {
  stop();
  struct sigaction sa = {};
  sa.sa_sigaction = forth_timer_entry;
  // The alternate stack the kernel's handlers use, whatever the interrupted
  // code has done to its own; library calls the timer lands in carry on.
  sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
#ifdef RUNNING_ON_VALGRIND
  // Callgrind loses count of a handler run on the alternate stack and stops
  // the program: under valgrind the handler runs on the interrupted stack.
  if (RUNNING_ON_VALGRIND) sa.sa_flags &= ~SA_ONSTACK;
#endif
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGINT);
  sigaction(timer_signal(), &sa, nullptr);
  // To this thread, the one that runs Forth code, whatever threads the
  // back-end's library starts.
  sigevent ev{};
  ev.sigev_notify = SIGEV_SIGNAL | SIGEV_THREAD_ID;
  ev.sigev_signo = timer_signal();
  ev._sigev_un._tid = gettid();
  if (timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0) {
    const std::string message = std::string(program_invocation_short_name) + ": no timer (" + std::strerror(errno) +
                                "): the display is served only while the program waits for a key\n";
    [[maybe_unused]] ssize_t ignored = write(2, message.data(), message.size());
    return;
  }
  routine = serve;
  const long ns = (interval_ms % 1000) * 1000000L;
  const itimerspec t{{interval_ms / 1000, ns}, {interval_ms / 1000, ns}};
  timer_settime(timer, 0, &t, nullptr);
}

void stop() {
  if (routine != nullptr) timer_delete(timer);
  routine = nullptr;
  forth_serve_pending = 0;
}

}  // namespace forth::service
