// The outer interpreter: parsing, lines from the keyboard or from evaluated
// texts, and evaluate.
#pragma once

#include <string_view>

#include "kernel/machine.hpp"

namespace forth {

struct Word {
  byte* addr;
  cell len;
};

// The next word of the current line delimited by `delim`; len 0 when the
// line holds no further word.
Word parse_word(byte delim);

// Makes the next line current. Returns false at the end of an evaluated text
// (and keeps returning false there); a keyboard line always comes.
bool refill();

// Drops what is left of the current line.
void discard_line();

// Interprets len bytes at text, then restores the previous input state. The
// byte at text + len must be readable (the kernel's texts end in a NUL).
void evaluate(const byte* text, cell len);
inline void evaluate(std::string_view s) {
  evaluate(reinterpret_cast<const byte*>(s.data()), static_cast<cell>(s.size()));
}

// What ends a keyboard line on the screen once it is entered: nothing (the
// next output follows the line, as after `accept`), a space (a standard
// system answers on the line typed) or a line break.
enum class LineEnd : byte { none = 0, space = ' ', new_line = '\n' };

// Reads one keyboard line into tib, echoing it, as refill and `s` do, and
// ends it on the screen with `end`. A line longer than tib is refused with a
// report, and the next one read.
void read_keyboard_line(LineEnd end);

// Interprets lines until refill reports the end of the text.
void interpret();

// What evaluate keeps of the input it interrupts, and puts back at the end.
struct Input {
  cell source;
  byte* in_pos;
  byte* line_end;
  byte* line_start;
};
Input current_input();
void restore_input(const Input& input);

// The end of an evaluate whose text is current: interprets from where
// parsing stands to the end of the text, then puts `caller` back.
void finish_evaluate(const Input& caller);

}  // namespace forth
