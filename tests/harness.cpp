#include "tests/harness.hpp"

#include <csetjmp>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "backend-sdl/sdl_words.hpp"
#include "backend-svga/svga_words.hpp"
#include "kernel/dictionary.hpp"
#include "kernel/faults.hpp"
#include "kernel/interpreter.hpp"
#include "kernel/output_copy.hpp"
#include "kernel/startup.hpp"
#include "tests/screen_text.hpp"

namespace forth::testing {

void Forth::fresh(System system) {
  reset_test_backend();
  init(system == System::svga ? svga::kWords : sdl::kWords);
  *vm.frame = addr_of(test_backend().memory.data());
}

void Forth::boot(System system, Library library, Dialect dialect) {
  fresh(system);
  const PreludeTexts& t = system == System::svga ? svga::kPrelude : sdl::kPrelude;
  forth::boot({t.core,
               t.driver,
               library == Library::fast ? t.fast : std::string_view{},
               dialect == Dialect::standard ? t.standard : std::string_view{}});
}

// A list never moves its elements, so each text keeps its address as later ones are added.
void Forth::eval(const std::string& text) {
  const std::string& kept = texts_.emplace_back(text);
  evaluate(kept);
}

bool Forth::type(const std::string& keys) {
  TestBackend& b = test_backend();
  for (const char c : keys) b.keys.push_back(static_cast<byte>(c));
  sigjmp_buf out;
  b.out = &out;
  const int why = sigsetjmp(out, 0);
  if (why == 0) interpret_keyboard();
  b.out = nullptr;
  // The keys ran out: the wait for the next one was left by a jump of the
  // test back-end's, as no program leaves it; no line is being typed now.
  faults::leave_protected();
  output_copy::abandon_echo();
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer cannot follow that jump off the kernel's stacks: the
  // frames left there would stay marked, and a later frame at their place
  // would be taken for a bad access.
  const Areas& a = memory_areas();
  __asan_unpoison_memory_region(a.system_guard.end, static_cast<std::size_t>(a.system_top - a.system_guard.end));
  __asan_unpoison_memory_region(a.return_guard.end, static_cast<std::size_t>(a.return_top - a.return_guard.end));
#endif
  return why == 2;
}

std::size_t Forth::depth() const { return (vm.sp_base - vm.sp) / 4; }

// After an underflow depth() would wrap, so the stack reads as empty.
std::vector<std::int32_t> Forth::stack() const {
  std::vector<std::int32_t> items;
  if (vm.sp > vm.sp_base) return items;
  const std::size_t n = depth();
  // The newest item stays in vm.tos, so three items lie at sp_base - 8, sp_base - 12 and in
  // vm.tos.
  for (std::size_t i = 1; i < n; ++i)
    items.push_back(static_cast<std::int32_t>(*ptr<cell>(vm.sp_base - 4 - 4 * static_cast<cell>(i))));
  if (n > 0) items.push_back(static_cast<std::int32_t>(vm.tos));
  return items;
}

void Forth::clear_stack() { vm.sp = vm.sp_base; }

cell Forth::xt(const std::string& name) { return find(name); }

// Restoring sp and tos drops what the word pushed.
cell Forth::value_of(const std::string& name) {
  const cell saved_sp = vm.sp, saved_tos = vm.tos;
  eval(name);
  const cell v = vm.tos;
  vm.sp = saved_sp;
  vm.tos = saved_tos;
  return v;
}

byte* Forth::screen() const { return test_backend().memory.data(); }

byte Forth::pixel(cell x, cell y) const { return screen()[y * *vm.hp + x]; }

// A 640-pixel row gives 80 cells.
std::string Forth::text_at(cell y, byte fg) const {
  return decode_text_row(static_cast<int>(*vm.hp / 8), static_cast<int>(y), [&](int x, int py) {
    return pixel(static_cast<cell>(x), static_cast<cell>(py)) == fg;
  });
}

std::vector<byte> bytes_at(cell addr, cell n) { return {ptr(addr), ptr(addr) + n}; }

}  // namespace forth::testing
