// The table of built-in words, from which start-up builds both chains. The
// kernel's own words are listed in kernel/builtins.cpp; the console and
// back-end words come from the program's back-end, each in its own order.
#pragma once

#include <span>
#include <string_view>

#include "kernel/machine.hpp"
#include "kernel/words.hpp"

namespace forth {

// Where the kernel keeps a built-in variable's cell address.
using CellOf = cell* Machine::*;

struct Builtin {
  enum class Kind { cpp, machine, variable };
  std::string_view name;
  std::string_view effect;
  Kind kind;
  void (*code)();  // the C++ word, or the assembler routine
  CellOf cell_of;  // a variable: where the kernel keeps its cell's address
};

// The three kinds of entry, each with its stack effect; a macro's is that of
// the code it compiles.
namespace builtin {
constexpr Builtin cpp(std::string_view name, std::string_view effect, void (*fn)()) {
  return {name, effect, Builtin::Kind::cpp, fn, nullptr};
}
constexpr Builtin code(std::string_view name, std::string_view effect, void (*routine)()) {
  return {name, effect, Builtin::Kind::machine, routine, nullptr};
}
constexpr Builtin var(std::string_view name, CellOf cell_of) {
  return {name, "( -- addr )", Builtin::Kind::variable, nullptr, cell_of};
}

// The kernel's words that a back-end's table places: the keyboard and the
// end of the session.
inline constexpr Builtin key = cpp("key", "( -- c )", words::key);
inline constexpr Builtin bye = cpp("bye", "( -- )", words::bye);
}  // namespace builtin

// The built-in chains, each part newest first. The forth chain is `forth`
// (the words every program shares, down to `h`), then `program` (the console
// and back-end words, in the program's own order), then `variables` (the
// console variables).
struct BuiltinChains {
  std::span<const Builtin> forth;
  std::span<const Builtin> program;
  std::span<const Builtin> variables;
  std::span<const Builtin> macro;
};
BuiltinChains builtin_chains(std::span<const Builtin> program_words);

}  // namespace forth
