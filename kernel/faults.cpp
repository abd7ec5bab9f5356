#include "kernel/faults.hpp"

#include <poll.h>
#include <signal.h>
#include <ucontext.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "console/drawing.hpp"
#include "kernel/backend.hpp"
#include "kernel/compiler.hpp"
#include "kernel/diagnostics.hpp"
#include "kernel/dictionary.hpp"
#include "kernel/emitter.hpp"
#include "kernel/runtime.hpp"
#include "kernel/words.hpp"

namespace forth::faults {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};

sigjmp_buf main_point;
sigjmp_buf report_point;
// The point the handler jumps to, or null when nothing can recover.
sigjmp_buf* volatile active = nullptr;
volatile sig_atomic_t interrupts_allowed = 0;
volatile sig_atomic_t last_message = 0;
// A definition that could not be made, reported by its name instead.
const byte* failed_name = nullptr;
cell failed_name_len = 0;

struct Text {
  Message message;
  std::string_view text;
  byte trap = 0;  // the number machine code reports it by, 0 for none
};
constexpr Text kTexts[] = {
    {Message::invalid_address, "INVALID ADDRESS "},
    {Message::division_by_zero, "DIVISION BY ZERO "},
    {Message::division_overflow, "DIVISION OVERFLOW "},
    {Message::stack_overflow, "STACK OVERFLOW "},
    {Message::stack_underflow, "STACK UNDERFLOW "},
    {Message::return_stack_overflow, "RETURN STACK OVERFLOW "},
    {Message::invalid_instruction, "INVALID INSTRUCTION "},
    {Message::line_too_long, "LINE TOO LONG "},
    {Message::interrupted, "INTERRUPTED "},
    {Message::code_space_overflow, "CODE SPACE OVERFLOW "},
    {Message::code_space_underflow, "CODE SPACE UNDERFLOW "},
    {Message::software_stack_overflow, "SOFTWARE STACK OVERFLOW ", kTrapSoftwareStackOverflow},
    {Message::software_stack_underflow, "SOFTWARE STACK UNDERFLOW ", kTrapSoftwareStackUnderflow},
};
constexpr bool in_enum_order() {
  for (std::size_t i = 0; i < std::size(kTexts); ++i)
    if (static_cast<std::size_t>(kTexts[i].message) != i) return false;
  return true;
}
static_assert(in_enum_order() && std::size(kTexts) == static_cast<std::size_t>(Message::count),
              "one text for every message, in the enum's order");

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
  if (p[0] != 0x0F || p[1] != 0x0B) return false;
  for (const Text& t : kTexts) {
    if (t.trap != 0 && t.trap == p[2]) {
      m = t.message;
      return true;
    }
  }
  return false;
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
  if (a.return_guard.holds(info->si_addr)) return Message::return_stack_overflow;
  return Message::invalid_address;
}

[[noreturn]] void abandon(Message m) {
  forth_interrupt_pending = 0;
  last_message = static_cast<sig_atomic_t>(m);
  siglongjmp(*active, 1);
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

extern "C" {
volatile std::uint8_t forth_interrupt_pending = 0;

// Called by the bridges when an interrupt is pending on their way into Forth
// code, and after the wait for a key.
void forth_interrupt() {
  if (forth_interrupt_pending && interrupts_allowed && active != nullptr) abandon(Message::interrupted);
}
}

// Entered through forth_signal_entry, which has put the segment registers
// back in order.
extern "C" void forth_on_signal(int sig, siginfo_t* info, void* context) {
  if (sig == SIGINT) {
    // In Forth code, at once; anywhere else (C++, a library, the kernel's
    // wait for a key) where that code gives way to Forth code again.
    if (interrupts_allowed && active != nullptr && in_forth_code(context)) abandon(Message::interrupted);
    forth_interrupt_pending = 1;
    return;
  }
  if (active == nullptr) {
    // Nothing to go back to: give the display back and let the fault end
    // the process as it would have without us.
    backend::fatal_fault();
    signal(sig, SIG_DFL);
    return;
  }
  abandon(classify(sig, info, context));
}

namespace {

// The value of the prelude's variable of that name, or `otherwise` when there
// is no such variable.
cell variable_value(std::string_view name, cell otherwise) {
  const cell h = find_header(*vm.forth_head, name);
  if (h == 0) return otherwise;
  const cell code = header::code(h);
  if (call_before(data_field(code)) != code || call_target(code) != code_addr(&do_var)) return otherwise;
  return *ptr<cell>(data_field(code));
}

// The cursor at the start of the top text line, which is filled with the
// background colour.
void blank_top_line() {
  console::at(console::kTopLine, 0);
  const cell color = *vm.color;
  *vm.color = variable_value("bgColor", color);
  console::rect(*vm.hp, console::kGlyphSize);
  *vm.color = color;
}

// The keyboard is the input again, with nothing left of the line.
void reset_machine() {
  compiler::abandon();
  *vm.source = 0;
  vm.in_pos = vm.line_end = vm.tib;
  vm.sp = vm.sp_base;
  vm.tos = 0;
  if (vm.offset != nullptr) *vm.offset = vm.asmbase;
  // Empty: the pointer on the limit cell that follows it.
  if (vm.rsp != nullptr) *vm.rsp = addr_of(vm.rsp + 1);
}

}  // namespace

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

std::string_view text(Message m) { return kTexts[static_cast<std::size_t>(m)].text; }

void report(Message m) {
  console::cr();
  forth::type(kTexts[static_cast<std::size_t>(m)].text);
}

sigjmp_buf& recovery_point() { return main_point; }
void arm() { active = &main_point; }
void disarm() {
  interrupts_allowed = 0;
  active = nullptr;
}

void allow_interrupts() {
  interrupts_allowed = 1;
  forth_interrupt();
}

void with_interrupts_held(void (*fn)()) {
  // Whatever abandons fn jumps to a point that allows interrupts again, or
  // holds them anyway.
  const sig_atomic_t allowed = interrupts_allowed;
  interrupts_allowed = 0;
  fn();
  interrupts_allowed = allowed;
  forth_interrupt();
}

bool wait_for_input(int fd, int timeout_ms) {
  // SIGINT is held until the wait itself lets it in, so that one arriving
  // just before it cannot go unnoticed until the next key.
  sigset_t held, previous;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigprocmask(SIG_BLOCK, &held, &previous);
  int ready = 0;
  if (!(forth_interrupt_pending && interrupts_allowed)) {
    pollfd input{fd, POLLIN, 0};
    timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    sigset_t during = previous;
    sigdelset(&during, SIGINT);
    ready = ppoll(fd >= 0 ? &input : nullptr, fd >= 0 ? 1 : 0, timeout_ms >= 0 ? &timeout : nullptr, &during);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  forth_interrupt();
  // Any other signal (the video library's timer, say) also ends the wait.
  return ready > 0;
}

void recover() {
  // A program in a file is told where (nothing when the keyboard ran it).
  if (failed_name != nullptr) {
    diagnostics::report_word(failed_name, failed_name_len);
  } else {
    diagnostics::report(kTexts[static_cast<std::size_t>(last_message)].text);
  }
  reset_machine();
  backend::after_fault();
  // The report is an ordinary new line and message, but it must not fault
  // again or loop: a fault inside it (a broken scroll, say) ends it.
  active = &report_point;
  bool reported = false;
  if (sigsetjmp(report_point, 1) == 0) {
    if (failed_name != nullptr) {
      compiler::report_error(failed_name, failed_name_len);
    } else {
      report(static_cast<Message>(last_message));
    }
    reported = true;
  } else {
    reset_machine();
    backend::after_fault();
  }
  // Leave room to type a fix: a cursor below the lowest text line, or lost
  // in a report that faulted, goes back to the top text line, blanked first
  // so that nothing typed there overprints older text.
  const auto y = static_cast<std::int16_t>(console::cursor_y(*vm.xy));
  const auto lowest_line = static_cast<std::int16_t>(*vm.vp - 2 * console::kGlyphSize);
  if (!reported || y > lowest_line) {
    if (sigsetjmp(report_point, 1) == 0) {
      blank_top_line();
      if (!reported) forth::type(kTexts[static_cast<std::size_t>(last_message)].text);
    } else {
      reset_machine();
      backend::after_fault();
    }
  }
  failed_name = nullptr;
  active = &main_point;
}

void abandon_definition(const byte* name, cell len) {
  // Only the kernel's own start-up and keyboard loop run user input, and
  // both are armed.
  if (active == nullptr) std::abort();
  failed_name = name;
  failed_name_len = len;
  abandon(Message::invalid_address);
}

void fail(Message m) {
  if (active == nullptr) std::abort();
  abandon(m);
}

cell remember_prelude() {
  // Each is a created word: its cells begin at the data field.
  auto cells_of = [](std::string_view name) {
    const cell h = find_header(*vm.forth_head, name);
    return h == 0 ? nullptr : ptr<cell>(data_field(header::code(h)));
  };
  // rsp is empty now: its pointer on the limit cell that follows it.
  cell* const rsp = cells_of("rsp");
  if (rsp != nullptr && *rsp == addr_of(rsp + 1)) vm.rsp = rsp;
  cell* const offset = cells_of("offset");
  cell* const asmbase = cells_of("asmbase");
  if (offset == nullptr || asmbase == nullptr) return 0;
  vm.offset = offset;
  vm.asmbase = *asmbase;
  return vm.asmbase;
}

}  // namespace forth::faults
