#include "kernel/service.hpp"

#include <signal.h>
#include <sys/time.h>
#include <ucontext.h>

#include <cstdint>

#include "kernel/faults.hpp"
#include "kernel/machine.hpp"
#include "kernel/runtime.hpp"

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

void set_timer(int interval_ms) {
  const suseconds_t us = static_cast<suseconds_t>(interval_ms % 1000) * 1000;
  const itimerval t{{interval_ms / 1000, us}, {interval_ms / 1000, us}};
  setitimer(ITIMER_REAL, &t, nullptr);
}

}  // namespace

extern "C" {

volatile std::uint8_t forth_serve_pending = 0;

void forth_crossing() {
  if (forth_serve_pending) {
    forth_serve_pending = 0;
    if (Routine r = routine) r();
  }
  forth_interrupt();
}

// Entered through forth_timer_entry, with the program's segments.
void forth_on_timer(int, siginfo_t*, void* context) {
  if (routine == nullptr) return;
  forth_serve_pending = 1;
  if (!faults::in_forth_code_at(context)) return;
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
  routine = serve;
  struct sigaction sa {};
  sa.sa_sigaction = forth_timer_entry;
  // The alternate stack the kernel's handlers use; library calls the timer
  // lands in carry on.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGINT);
  sigaction(SIGALRM, &sa, nullptr);
  set_timer(interval_ms);
}

void stop() {
  set_timer(0);
  routine = nullptr;
  forth_serve_pending = 0;
}

}  // namespace forth::service
