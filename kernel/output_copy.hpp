// Printed text on standard output as well as on the screen: a script, a pipe
// or a file redirect cannot read a picture. Off when the program starts;
// when on, standard output gets every character the screen's text shows, in
// order, with a line feed for each `cr` (a line the screen breaks at its
// right edge is one line here). The echo of a keyboard line is copied as the
// line stands when it is entered, edits done.
#pragma once

#include "kernel/machine.hpp"

namespace forth::output_copy {

// Turns the copy on or off, unless standard output has been kept from it.
void set_output_copy(bool on);
extern bool copy_on;  // set by set_output_copy alone
inline bool copying() { return copy_on; }

// Standard output is where the picture shows (forth-svga on its console):
// nothing is ever written there, whatever is asked later.
void keep_off_standard_output();

// Whether the echo of keyboard lines is copied too (it is unless told): not
// where the keys come from a terminal, which has shown them as they were
// typed.
void set_echo_copied(bool on);

// A character the screen's text shows, and the end of a line (`cr`).
void copy_char(byte c);
void copy_new_line();
inline void put(byte c) {
  if (copying()) copy_char(c);
}
inline void new_line() {
  if (copying()) copy_new_line();
}

// From begin_echo to end_echo what the screen shows is the keyboard line
// being typed and edited, and then what ends it there (a line break, or the
// space after which a standard system answers on the line typed): none of
// it is copied. end_echo copies the line as entered, its `len` bytes at
// `text`, and `ended`, the character that stands for what ended it ('\n' or
// ' ', or 0 for nothing), where the echo is copied. Where it is not (the
// keys' own terminal, or the picture on it, has shown the line as it was
// typed), neither is what ended it, nor the line break that ends a screen
// line that holds an echo and no output: the copy has the screen's lines
// but those of the echo alone. Where standard output is a terminal, it is
// the keys' one, and has ended the line at their Return: the copy's line
// ends there too.
// abandon_echo ends an echo without copying it: the line is refused, or a
// fault has abandoned it.
void begin_echo();
void end_echo(const byte* text, cell len, byte ended);
void abandon_echo();

// Writes out what is kept, the copy's last line ended where a keyboard
// line has been entered (bye typed at the keyboard, or run by a word or a
// file the keyboard started). At bye.
void end_session();

// Writes out what is kept. Before the program waits for a key and before it
// ends; a line at a time where standard output is a terminal.
void flush();

}  // namespace forth::output_copy
