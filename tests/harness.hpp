// A fresh system for every test, and the means to drive and inspect it:
// evaluate text, type keys, read the data stack, memory and the screen.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "kernel/machine.hpp"
#include "tests/chains.hpp"
#include "tests/test_backend.hpp"

namespace forth::testing {

// Whether a system evaluates the library that --fast adds to the prelude.
enum class Library { none, fast };
// Whether it is the standard system of --std, its library evaluated last.
enum class Dialect { own, standard };

class Forth : public ::testing::Test {
 protected:
  void SetUp() override { fresh(System::sdl); }

  // A new system: kernel only, no prelude.
  void fresh(System system);
  // A new system with the whole prelude evaluated, as the program starts
  // (with --fast: and the library of machine-code words assembled once).
  void boot(System system = System::sdl, Library library = Library::none, Dialect dialect = Dialect::own);

  // Evaluates text as the kernel evaluates its own texts.
  void eval(const std::string& text);
  // Types the keys and runs the keyboard interpreter until they are used up
  // (or `bye`). Returns true if the program said bye.
  bool type(const std::string& keys);

  // The data stack, oldest item first.
  std::vector<std::int32_t> stack() const;
  std::size_t depth() const;
  void clear_stack();

  // The value of a word's cell: a variable's or a constant's.
  cell value_of(const std::string& name);
  // Code address of a forth-chain word, 0 if unknown.
  cell xt(const std::string& name);

  // Pixels of the screen.
  byte pixel(cell x, cell y) const;
  byte* screen() const;
  // The text drawn in colour fg in the 8-pixel-high band at pixel row y,
  // decoded cell by cell against the font from x = 0; cells that match no
  // glyph read as '?', blank cells as ' '. Trailing blanks removed.
  std::string text_at(cell y, byte fg = 0) const;

 private:
  std::list<std::string> texts_;  // evaluated texts stay alive for their words
};

// Bytes of memory as a vector.
std::vector<byte> bytes_at(cell addr, cell n);

}  // namespace forth::testing
