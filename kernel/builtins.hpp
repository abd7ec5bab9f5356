// The table of built-in words, from which start-up builds both chains.
#pragma once

#include <span>
#include <string_view>

#include "kernel/machine.hpp"

namespace forth {

enum class Program { sdl, svga };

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

// The built-in chains, each part newest first. The forth chain is `forth`
// (the words both programs share, down to `h`), then `program` (the console
// and back-end words, in each program's own order), then `variables` (the
// console variables).
struct BuiltinChains {
  std::span<const Builtin> forth;
  std::span<const Builtin> program;
  std::span<const Builtin> variables;
  std::span<const Builtin> macro;
};
BuiltinChains builtin_chains(Program program);

}  // namespace forth
