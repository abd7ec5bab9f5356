// Start-up: the Forth memory areas, the built-in dictionary, the preludes.
#pragma once

#include <span>
#include <string_view>

#include "kernel/builtins.hpp"
#include "kernel/command_line.hpp"

namespace forth {

// Maps the memory areas (once) and gives them their start-up contents: empty
// data stack, built-in chains (with the program's console and back-end
// words, from its back-end's table), variables at their initial values.
// Calling it again makes a fresh system. False, and nothing made, when there
// is no memory for the areas.
bool init(std::span<const Builtin> program_words);

// The prelude texts of a program, in the order boot evaluates them: the
// core prelude (the same in both programs), its driver prelude, the library
// of machine-code words that --fast lays down once, and the standard
// system's library. Each program's build makes its own from prelude/*.fs.
struct PreludeTexts {
  std::string_view core;
  std::string_view driver;
  std::string_view fast = {};
  std::string_view standard = {};
};

// Evaluates the core prelude, then the driver prelude, then the library, if
// any, then, given the standard system's library, makes the system a
// standard Forth and evaluates that library. An empty text is not evaluated.
void boot(const PreludeTexts& texts);

// Evaluates a program's text after the preludes, as they are evaluated: a
// fault abandons the rest of this text only. Words may keep addresses into
// the text (a string's, say), so it must stay in memory for the rest of the
// run; the byte after its end must be readable. What goes wrong in it is
// also told on standard error, by the file's name and line.
void evaluate_file(const SourceFile& file);

// The outer interpreter on the keyboard, for the rest of the run.
[[noreturn]] void interpret_keyboard();

}  // namespace forth
