// The machine state, the memory areas and the built-in dictionary.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

#include <cstring>

#include "kernel/builtins.hpp"
#include "kernel/compiler.hpp"
#include "kernel/dictionary.hpp"
#include "kernel/emitter.hpp"
#include "kernel/interpreter.hpp"
#include "kernel/layout.h"
#include "kernel/line_editing.hpp"
#include "kernel/output_copy.hpp"
#include "kernel/runtime.hpp"
#include "kernel/signals.hpp"
#include "kernel/standard.hpp"
#include "kernel/startup.hpp"
#include "kernel/terminal.hpp"

extern "C" {
forth::Machine forth_machine;
}

namespace forth {

static_assert(offsetof(Machine, tos) == FORTH_M_TOS && offsetof(Machine, sp) == FORTH_M_SP &&
                  offsetof(Machine, current) == FORTH_M_CURRENT && offsetof(Machine, source) == FORTH_M_SOURCE &&
                  offsetof(Machine, forth_head) == FORTH_M_FORTH_HEAD && offsetof(Machine, in_pos) == FORTH_M_IN_POS &&
                  offsetof(Machine, line_end) == FORTH_M_LINE_END,
              "runtime.S reads these fields at the offsets of layout.h");

namespace {

// One readable, writable and executable mapping holds everything Forth code
// touches: the built-in words' stubs, variable cells and headers, then tib,
// the header space and the code space.
constexpr cell kTibSlack = 16;  // the byte at tib + 512 is read as a line end
constexpr std::size_t kRegionSize = kBuiltinAreaSize + kTibSize + kTibSlack + kHeaderSpaceSize + kCodeSpaceSize;

byte* region;
std::size_t region_pages;  // the region's size, whole pages
Areas areas;

// Null when the process may have no more memory (ulimit -v, say).
byte* map(std::size_t size, int prot) {
  void* p = mmap(nullptr, size, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<byte*>(p);
}

// All the areas, or none: what was mapped before one failed is let go.
bool map_areas() {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // An inaccessible page after the region: a runaway write upward faults
  // there instead of running on into whatever the process mapped next.
  region_pages = (kRegionSize + page - 1) / page * page;
  // Then the standard system's space, reserved and inaccessible until it is
  // opened, and a page that stays so.
  const std::size_t forth_size = region_pages + kStandardSpaceSize + page;
  byte* const forth = map(forth_size, PROT_READ | PROT_WRITE | PROT_EXEC);
  byte* const data = map(kDataStackSize + 3 * page, PROT_READ | PROT_WRITE);
  // The system's stack and Forth code's return stack in one mapping, each
  // with a guard below it, and one above the return stack's top.
  constexpr std::size_t stacks_size = kReturnGuardSize + kSystemStackSize + 2 * kReturnGuardSize + kReturnStackSize;
  byte* const stacks = map(stacks_size, PROT_READ | PROT_WRITE);
  if (forth == nullptr || data == nullptr || stacks == nullptr) {
    if (forth != nullptr) munmap(forth, forth_size);
    if (data != nullptr) munmap(data, kDataStackSize + 3 * page);
    if (stacks != nullptr) munmap(stacks, stacks_size);
    return false;
  }
  region = forth;
  mprotect(region + region_pages, kStandardSpaceSize + page, PROT_NONE);
  areas.forth = {region, region + kRegionSize};
  // The data stack: a guard page below it; above its base a slack page, so
  // that a few cells of underflow read harmlessly, and a guard page, so that
  // a deep one faults before it reaches anything else.
  mprotect(data, page, PROT_NONE);
  areas.data_guard = {data, data + page};
  areas.data_base = data + page + kDataStackSize;
  mprotect(areas.data_base + page, page, PROT_NONE);
  areas.data_top_guard = {areas.data_base + page, areas.data_base + 2 * page};
  // Forth code runs on a return stack of its own, and C++ on another: were
  // they one, the C++ frames of the keyboard loop and of the recovery from a
  // fault would lie right above Forth code's entries, where an `unloop` or
  // an `r>` too many takes a program (and `loop` writes). Here a pop past
  // the return stack's top meets a guard and is a fault like any other.
  // Guards wide enough that no frame steps over them.
  byte* at = stacks;
  mprotect(at, kReturnGuardSize, PROT_NONE);
  areas.system_guard = {at, at + kReturnGuardSize};
  at += kReturnGuardSize + kSystemStackSize;
  areas.system_top = at;
  mprotect(at, kReturnGuardSize, PROT_NONE);
  areas.return_guard = {at, at + kReturnGuardSize};
  at += kReturnGuardSize + kReturnStackSize;
  areas.return_top = at;
  mprotect(at, kReturnGuardSize, PROT_NONE);
  areas.return_top_guard = {at, at + kReturnGuardSize};
#ifdef VALGRIND_STACK_REGISTER
  // Under valgrind, tell it both are stacks, so that running on them is no
  // error.
  VALGRIND_STACK_REGISTER(areas.system_guard.end, areas.system_top);
  VALGRIND_STACK_REGISTER(areas.return_guard.end, areas.return_top);
#endif
  return true;
}

// A standard descriptor that was closed when the program started is held by
// /dev/null, opened the other way round, so that no file opened later (the
// display's, the X connection) takes its place, and using it still fails as
// on a closed one: reading a write-only standard input is a read error.
void occupy_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

void install(const Builtin& b, cell& at, cell* chain) {
  Emitter e(at);
  cell code = at;
  switch (b.kind) {
    case Builtin::Kind::machine:
      code = code_addr(b.code);
      break;
    case Builtin::Kind::cpp:
      e.call(code_addr(&forth_bridge));
      e.comma_cell(code_addr(b.code));
      break;
    case Builtin::Kind::variable:
      e.call(code_addr(&do_var));
      vm.*b.cell_of = ptr<cell>(at);
      e.comma_cell(0);
      break;
  }
  link_header(at, chain, reinterpret_cast<const byte*>(b.name.data()), static_cast<cell>(b.name.size()), code);
}

// Links the words of each part oldest first, so the head ends at the first.
void install_chain(std::span<const Builtin> part, cell& at, cell* chain) {
  for (auto it = part.rbegin(); it != part.rend(); ++it) install(*it, at, chain);
}

}  // namespace

const Areas& memory_areas() { return areas; }

byte* open_standard_space() {
  byte* const space = region + region_pages;
  mprotect(space, kStandardSpaceSize, PROT_READ | PROT_WRITE | PROT_EXEC);
  areas.forth.end = space + kStandardSpaceSize;
  return space;
}

bool init(std::span<const Builtin> program_words) {
  occupy_standard_descriptors();
  // A new mapping is all zeros already; a system made again is cleared.
  if (region == nullptr) {
    if (!map_areas()) return false;
  } else {
    std::memset(region, 0, kRegionSize);
    // A standard system's space goes back to nothing.
    madvise(region + region_pages, kStandardSpaceSize, MADV_DONTNEED);
    mprotect(region + region_pages, kStandardSpaceSize, PROT_NONE);
    areas.forth.end = region + kRegionSize;
  }

  vm = Machine{};
  byte* p = region;
  vm.forth_head = reinterpret_cast<cell*>(p);
  vm.macro_head = reinterpret_cast<cell*>(p + 4);
  vm.current = reinterpret_cast<cell*>(p + 8);
  *vm.current = addr_of(vm.forth_head);
  vm.tib = region + kBuiltinAreaSize;
  vm.header_space = vm.tib + kTibSize + kTibSlack;
  vm.code_space = vm.header_space + kHeaderSpaceSize;

  forget_index();
  cell at = addr_of(p + 12);
  const BuiltinChains chains = builtin_chains(program_words);
  struct Part {
    std::span<const Builtin> words;
    cell* chain;
  };
  for (const Part& part : {Part{chains.variables, vm.forth_head},
                           Part{chains.program, vm.forth_head},
                           Part{chains.forth, vm.forth_head},
                           Part{chains.macro, vm.macro_head}})
    install_chain(part.words, at, part.chain);

  *vm.h = addr_of(vm.code_space);
  vm.code_limit = addr_of(vm.code_space) + kCodeSpaceSize;
  *vm.d = addr_of(vm.header_space);
  *vm.base = 10;
  *vm.source = 0;
  *vm.hp = terminal::kStartWidth;
  *vm.vp = terminal::kStartHeight;
  *vm.hc = terminal::kStartWidth / terminal::kGlyphSize;
  *vm.vc = terminal::kStartHeight / terminal::kGlyphSize;

  forth_return_sp = addr_of(areas.return_top);
  vm.sp_base = addr_of(areas.data_base);
  vm.sp = vm.sp_base;
  vm.in_pos = vm.line_end = vm.line_start = vm.tib;
  set_standard_mode(false);
  compiler::reset();
  // The keyboard line and standard output as the command line leaves them
  // by default, until the program says otherwise.
  line_editing::set_line_editing(false);
  line_editing::forget_lines();
  output_copy::set_output_copy(false);
  signals::install();
  return true;
}

}  // namespace forth
