// Recovery from a fault: the protected call, the reset and the report.
#include "kernel/faults.hpp"

#include <signal.h>

#include <csetjmp>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "kernel/backend.hpp"
#include "kernel/compiler.hpp"
#include "kernel/diagnostics.hpp"
#include "kernel/late_bound.hpp"
#include "kernel/output_copy.hpp"
#include "kernel/runtime.hpp"
#include "kernel/standard.hpp"
#include "kernel/terminal.hpp"
#include "kernel/words.hpp"

namespace forth::faults {

namespace state {
sigjmp_buf* volatile active = nullptr;
volatile sig_atomic_t interrupts_on = 0;
}  // namespace state

using state::active;
using state::interrupts_on;

namespace {

// Where a fault in what run_protected runs goes, and where one in the
// report of a fault goes.
sigjmp_buf main_point;
sigjmp_buf report_point;
volatile sig_atomic_t last_message = 0;
// A definition that could not be made, reported by its name instead.
const byte* failed_name = nullptr;
cell failed_name_len = 0;
// An uncaught throw's own text, reported instead of the message.
bool text_given = false;
std::string_view given_text;
Catcher catcher = nullptr;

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
    {Message::return_stack_underflow, "RETURN STACK UNDERFLOW "},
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

// The cursor at the start of the top text line, which is filled with the
// background colour (the current colour when the prelude's is gone).
void blank_top_line() {
  const cell* const background = late_bound::variable_cell(late_bound::kBgColor);
  terminal::restart_at_top_line(background != nullptr ? *background : *vm.color);
}

// The keyboard is the input again, with nothing left of the line.
void reset_machine() {
  compiler::abandon();
  output_copy::abandon_echo();
  *vm.source = 0;
  vm.in_pos = vm.line_end = vm.tib;
  vm.sp = vm.sp_base;
  vm.tos = 0;
  if (vm.offset != nullptr) *vm.offset = vm.asmbase;
  // Empty: the pointer on the limit cell that follows it.
  if (vm.rsp != nullptr) *vm.rsp = addr_of(vm.rsp + 1);
  vm.line_start = vm.tib;
  if (standard_mode()) standard::reset();
}

std::string_view report_text() { return text_given ? given_text : text(static_cast<Message>(last_message)); }

// After a fault came back to the recovery point: puts the system in order
// and reports the fault.
void recover() {
  // A program in a file is told where (nothing when the keyboard ran it).
  if (failed_name != nullptr) {
    diagnostics::report_word(failed_name, failed_name_len);
  } else if (!report_text().empty()) {
    diagnostics::report(report_text());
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
    } else if (!report_text().empty()) {
      terminal::cr();
      forth::type(report_text());
    }
    reported = true;
  } else {
    reset_machine();
    backend::after_fault();
  }
  // Leave room to type a fix: a cursor below the lowest text line, or lost
  // in a report that faulted, goes back to the top text line, blanked first
  // so that nothing typed there overprints older text.
  if (!reported || !terminal::cursor_on_text_line()) {
    if (sigsetjmp(report_point, 1) == 0) {
      blank_top_line();
      if (!reported) forth::type(report_text());
    } else {
      reset_machine();
      backend::after_fault();
    }
  }
  failed_name = nullptr;
  text_given = false;
}

}  // namespace

std::string_view text(Message m) { return kTexts[static_cast<std::size_t>(m)].text; }

void report(Message m) {
  terminal::cr();
  forth::type(text(m));
}

bool run_protected(void (*fn)(void*), void* context, Interrupts interrupts) {
  // What runs protected starts on an empty return stack, and so does the
  // recovery: nothing Forth code left there matters to either.
  forth_return_sp = addr_of(memory_areas().return_top);
  // The jump comes back into this frame, which outlives fn.
  if (sigsetjmp(main_point, 1) != 0) {
    forth_return_sp = addr_of(memory_areas().return_top);
    recover();
    leave_protected();
    return false;
  }
  active = &main_point;
  if (interrupts == Interrupts::allowed) {
    interrupts_on = 1;
    // One that came while they were held abandons fn at once.
    act_on_pending_interrupt();
  }
  fn(context);
  leave_protected();
  return true;
}

void leave_protected() {
  interrupts_on = 0;
  active = nullptr;
}

void with_interrupts_held(void (*fn)()) {
  // A fault that abandons fn ends the protected run, and that holds them
  // anyway.
  const sig_atomic_t on = interrupts_on;
  interrupts_on = 0;
  fn();
  interrupts_on = on;
  act_on_pending_interrupt();
}

void abandon(Message m) {
  if (catcher != nullptr && m != Message::interrupted && failed_name == nullptr) catcher(m);
  forth_interrupt_pending = 0;
  last_message = static_cast<sig_atomic_t>(m);
  siglongjmp(*active, 1);
}

bool trap_message(byte trap, Message& m) {
  for (const Text& t : kTexts) {
    if (t.trap != 0 && t.trap == trap) {
      m = t.message;
      return true;
    }
  }
  return false;
}

void abandon_definition(const byte* name, cell len) {
  // Only the kernel's own start-up and keyboard loop run user input, and
  // both run it protected.
  if (active == nullptr) std::abort();
  failed_name = name;
  failed_name_len = len;
  abandon(Message::invalid_address);
}

void fail(Message m) {
  if (active == nullptr) std::abort();
  abandon(m);
}

void fail_with(std::string_view text) {
  if (active == nullptr) std::abort();
  text_given = true;
  given_text = text;
  forth_interrupt_pending = 0;
  siglongjmp(*active, 1);
}

void set_catcher(Catcher c) { catcher = c; }

void resume_interrupts(bool allowed) { interrupts_on = allowed ? 1 : 0; }

cell remember_prelude() {
  using late_bound::cells_of;
  // rsp is empty now: its pointer on the limit cell that follows it.
  cell* const rsp = cells_of(late_bound::kRsp);
  if (rsp != nullptr && *rsp == addr_of(rsp + 1)) vm.rsp = rsp;
  cell* const offset = cells_of(late_bound::kOffset);
  cell* const asmbase = cells_of(late_bound::kAsmbase);
  if (offset == nullptr || asmbase == nullptr) return 0;
  vm.offset = offset;
  vm.asmbase = *asmbase;
  return vm.asmbase;
}

}  // namespace forth::faults
