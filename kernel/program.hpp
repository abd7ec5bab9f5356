// A program as its back-end assembles it: what it says of itself, its own
// table of console and back-end words, its prelude texts and how its display
// opens. The kernel keeps no list of programs; each back-end's main hands
// its own to run().
#pragma once

#include <span>

#include "kernel/builtins.hpp"
#include "kernel/command_line.hpp"
#include "kernel/startup.hpp"

namespace forth {

struct Program {
  ProgramInfo info;                       // its name and summary, for the usage text
  const std::span<const Builtin>& words;  // its console and back-end words, newest first
  const PreludeTexts& prelude;            // its prelude texts, from its build
  // Opens the display (and points `frame` at it) once the command line has
  // been read and the system made, before the preludes run.
  void (*open_display)(const CommandLine& line);
  // Whether --std alone writes printed text to standard output as well: a
  // program whose picture may be seen by no one (forth-svga drawing into
  // memory). --stdout asks for it in every program.
  bool standard_copies_output;
};

// Runs the program for the rest of the session: reads the command line (and
// every file it names), makes the system, opens the display, evaluates the
// preludes and the files, then interprets the keyboard.
[[noreturn]] void run(const Program& program, int argc, char** argv);

}  // namespace forth
