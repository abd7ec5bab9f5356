// The kernel's signal handlers, and what they make of a signal.
#include "kernel/signals.hpp"

#include <signal.h>
#include <ucontext.h>

#include <cstring>

#include "kernel/backend.hpp"
#include "kernel/faults.hpp"
#include "kernel/machine.hpp"
#include "kernel/runtime.hpp"

namespace forth::signals {

using faults::Message;

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};

alignas(16) byte signal_stack[64 * 1024];

// Whether the n bytes from p lie in memory Forth code may use (and so can be
// read here): the Forth areas and the two stacks.
bool readable(std::uintptr_t p, std::size_t n) {
  const Areas& a = memory_areas();
  const Range ranges[] = {a.forth, {a.data_guard.end, a.data_top_guard.begin}, {a.return_guard.end, a.return_top}};
  for (const Range& r : ranges)
    if (p >= reinterpret_cast<std::uintptr_t>(r.begin) && p + n <= reinterpret_cast<std::uintptr_t>(r.end)) return true;
  return false;
}

cell greg(const ucontext_t* uc, int reg) { return static_cast<cell>(uc->uc_mcontext.gregs[reg]); }

// The processor's divide fault comes for a divisor of 0 and for a quotient
// too large for its register alike: the divisor of the DIV or IDIV at EIP
// tells them apart. Forms that cannot be read here (other prefixes, a
// divisor outside the Forth memory) count as a division by zero.
Message division_fault(const ucontext_t* uc) {
  const auto eip = static_cast<std::uintptr_t>(greg(uc, REG_EIP));
  if (!readable(eip, 8)) return Message::division_by_zero;
  const byte* p = reinterpret_cast<const byte*>(eip);
  const bool word = *p == 0x66;  // operand-size prefix: a 16-bit divisor
  if (word) ++p;
  const bool byte_divisor = *p == 0xF6;
  if (!byte_divisor && *p != 0xF7) return Message::division_by_zero;
  const byte modrm = p[1];
  const int mod = modrm >> 6, rm = modrm & 7;
  if (((modrm >> 3) & 7) < 6) return Message::division_by_zero;  // /6 DIV, /7 IDIV
  // The general registers in their encoding order; ESP as the program had it.
  constexpr int kRegs[] = {REG_EAX, REG_ECX, REG_EDX, REG_EBX, REG_UESP, REG_EBP, REG_ESI, REG_EDI};
  cell divisor;
  if (mod == 3) {
    // AL, CL, DL, BL, then AH, CH, DH, BH for a byte.
    divisor = byte_divisor ? greg(uc, kRegs[rm & 3]) >> (rm & 4 ? 8 : 0) : greg(uc, kRegs[rm]);
  } else {
    const byte* q = p + 2;
    auto disp32 = [&q] {
      cell d;
      std::memcpy(&d, q, sizeof d);
      return d;
    };
    cell address = 0;
    int base = rm;
    if (rm == 4) {  // SIB: scale, index (4: none), base
      const byte sib = *q++;
      if (((sib >> 3) & 7) != 4) address = greg(uc, kRegs[(sib >> 3) & 7]) << (sib >> 6);
      base = sib & 7;
    }
    if (mod == 0 && base == 5) {
      address += disp32();  // no base
    } else {
      address += greg(uc, kRegs[base]);
      if (mod == 1) address += static_cast<cell>(static_cast<std::int8_t>(*q));
      if (mod == 2) address += disp32();
    }
    const std::size_t size = byte_divisor ? 1 : word ? 2 : 4;
    if (!readable(address, size)) return Message::division_by_zero;
    divisor = 0;
    std::memcpy(&divisor, ptr(address), size);
  }
  const cell mask = byte_divisor ? 0xFF : word ? 0xFFFF : 0xFFFFFFFF;
  return (divisor & mask) == 0 ? Message::division_by_zero : Message::division_overflow;
}

// A UD2 in the Forth memory followed by a known number: the report machine
// code asked for.
bool reported_trap(const ucontext_t* uc, Message& m) {
  const auto eip = static_cast<std::uintptr_t>(greg(uc, REG_EIP));
  if (!memory_areas().forth.holds(reinterpret_cast<const void*>(eip)) || !readable(eip, 3)) return false;
  const byte* p = reinterpret_cast<const byte*>(eip);
  return p[0] == 0x0F && p[1] == 0x0B && faults::trap_message(p[2], m);
}

Message classify(int sig, const siginfo_t* info, const void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
  if (sig == SIGFPE) return division_fault(uc);
  if (Message m; sig == SIGILL && reported_trap(uc, m)) return m;
  // An undefined opcode, a breakpoint (INT3, ICEBP), or an instruction this
  // program may not run (HLT, CLI, IN, OUT, INT n): the processor's general
  // protection fault says so with a kernel-made SIGSEGV, not a memory one.
  if (sig == SIGILL || sig == SIGTRAP || info->si_code == SI_KERNEL) return Message::invalid_instruction;
  const Areas& a = memory_areas();
  if (a.data_guard.holds(info->si_addr)) return Message::stack_overflow;
  if (a.data_top_guard.holds(info->si_addr)) return Message::stack_underflow;
  // The system's stack overflows when texts are evaluated one inside
  // another too deeply: the return stack's overflow too, as users see it.
  if (a.return_guard.holds(info->si_addr) || a.system_guard.holds(info->si_addr)) return Message::return_stack_overflow;
  if (a.return_top_guard.holds(info->si_addr)) return Message::return_stack_underflow;
  return Message::invalid_address;
}

}  // namespace

// Whether the processor was running Forth code: compiled code and the
// built-in words' stubs in the Forth areas, the run-time routines, or the
// bridges' own stretches on the way into Forth code. Abandoning there jumps
// out of nothing that C++ or a library holds.
bool in_forth_code(const void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
  const auto eip = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
  auto within = [eip](void (*begin)(), void (*end)()) {
    return eip >= reinterpret_cast<std::uintptr_t>(begin) && eip < reinterpret_cast<std::uintptr_t>(end);
  };
  return memory_areas().forth.holds(reinterpret_cast<const void*>(eip)) ||
         within(forth_routines_begin, forth_routines_end) || within(forth_bridge_return, forth_bridge_end) ||
         within(forth_execute_enter, forth_execute_return);
}

void install() {
  forth_save_segments();
  stack_t ss{};
  ss.ss_sp = signal_stack;
  ss.ss_size = sizeof signal_stack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa = {};
  sa.sa_sigaction = forth_signal_entry;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) sigaction(sig, &sa, nullptr);
  // A library call that SIGINT interrupts carries on; the kernel's own wait
  // for a key uses a call that is never restarted.
  sa.sa_flags |= SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
}

}  // namespace forth::signals

extern "C" {

// Entered through forth_signal_entry, which has put the segment registers
// back in order.
void forth_on_signal(int sig, siginfo_t* info, void* context) {
  using namespace forth;
  if (sig == SIGINT) {
    // In Forth code, at once; anywhere else (C++, a library, the kernel's
    // wait for a key) where that code gives way to Forth code again.
    if (faults::interrupt_may_abandon() && signals::in_forth_code(context))
      faults::abandon(faults::Message::interrupted);
    forth_interrupt_pending = 1;
    return;
  }
  if (!faults::protecting()) {
    // Nothing to go back to: give the display back and let the fault end
    // the process as it would have without us.
    backend::fatal_fault();
    signal(sig, SIG_DFL);
    return;
  }
  faults::abandon(signals::classify(sig, info, context));
}
}
