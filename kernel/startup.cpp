// Start-up and the keyboard loop, both run on the system's stack and
// protected against faults.
#include "kernel/startup.hpp"

#include "kernel/code_shapes.hpp"
#include "kernel/diagnostics.hpp"
#include "kernel/faults.hpp"
#include "kernel/interpreter.hpp"
#include "kernel/standard.hpp"

namespace forth {

namespace {

// Runs fn(context) on the system's stack, unless it already runs there.
void on_system_stack(void (*fn)(void*), void* context) {
  const Areas& a = memory_areas();
  byte here;
  if (&here > a.system_guard.end && &here < a.system_top) return fn(context);
  forth_on_stack(fn, context, a.system_top);
}

// A fault while a start-up text runs abandons only that text; so does an
// interrupt, in the user's own texts (the preludes hold interrupts off).
using faults::Interrupts;
void evaluate_text(void* text) { evaluate(*static_cast<const std::string_view*>(text)); }
void evaluate_protected(const std::string_view& text, Interrupts interrupts) {
  faults::run_protected(evaluate_text, const_cast<std::string_view*>(&text), interrupts);
}

void boot_texts(void* context) {
  const PreludeTexts& texts = *static_cast<const PreludeTexts*>(context);
  shapes::set_optimising(false);
  evaluate_protected(texts.core, Interrupts::held);
  // The assembler's scratch area lies inside the code space, from asmbase
  // up: definitions must not grow into it.
  const cell asmbase = faults::remember_prelude();
  if (asmbase > *vm.h && asmbase < vm.code_limit) vm.code_limit = asmbase;
  evaluate_protected(texts.driver, Interrupts::held);
  if (!texts.fast.empty()) evaluate_protected(texts.fast, Interrupts::held);
  // What comes after the library is compiled by the optimiser; the library
  // itself, as every prelude, word by word.
  shapes::set_optimising(!texts.fast.empty());
  if (!texts.standard.empty()) {
    standard::install();
    evaluate_protected(texts.standard, Interrupts::held);
  }
}

void evaluate_file_text(void* context) {
  const SourceFile& file = *static_cast<const SourceFile*>(context);
  diagnostics::begin_file(file.name, file.text);
  evaluate_protected(file.text, Interrupts::allowed);
  if (standard_mode()) standard::text_ended();
  diagnostics::end_file();
}

// Keyboard lines, for as long as the keyboard is the input: interpret ends
// only when a program has pointed `source` at a text of its own and that
// text has run out.
void keyboard_lines(void*) {
  *vm.source = 0;
  interpret();
}

// A fault abandons the line that runs, and the end of a program's own text
// ends keyboard_lines: either way the keyboard is the input again.
void keyboard_loop(void*) {
  for (;;) faults::run_protected(keyboard_lines, nullptr, Interrupts::allowed);
}

}  // namespace

void boot(const PreludeTexts& texts) { on_system_stack(boot_texts, const_cast<PreludeTexts*>(&texts)); }

void evaluate_file(const SourceFile& file) { on_system_stack(evaluate_file_text, const_cast<SourceFile*>(&file)); }

void interpret_keyboard() {
  on_system_stack(keyboard_loop, nullptr);
  __builtin_unreachable();
}

}  // namespace forth
