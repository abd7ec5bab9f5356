// Where a program in a file went wrong, told on standard error in the form
// compilers use ("FILE:LINE: what"), so that an editor can jump to the line.
// The screen shows what it always shows; these lines are for whoever wrote
// the file, and only a file's mistakes make them: the keyboard's are on the
// screen, where they were typed.
#pragma once

#include <string_view>

#include "kernel/machine.hpp"

namespace forth::diagnostics {

// Before the back-end starts: the lines go to standard error when it is
// open now (a descriptor opened later could otherwise take its number).
void init();
// Writes nothing from now on (forth-svga, when standard error is the console
// that shows its picture).
void silence();

// A back-end's own line (a whole line, its new line included) on standard
// error in one write, silenced or not: dropped when standard error would
// make it wait, since a message must never stop the session.
void write_now(std::string_view line);

// The file whose text is evaluated, from begin_file to end_file. `name` is as
// the user gave it; both must outlive the evaluation.
void begin_file(std::string_view name, std::string_view text);
void end_file();

// The file being read, set aside while another one is included in it, and
// put back after.
struct Reading {
  std::string_view name;
  const byte* begin;
  const byte* end;
  const byte* line;
  long number;
};
Reading reading();
void resume(const Reading& r);

// refill made the line at `start` current in the text that ends at `end`.
void line_began(const byte* start, const byte* end);

// Whether the interpreter reads the file's own lines, and not a text that
// the kernel evaluates on the way (such as `cr`'s "scroll").
bool reading_file();

// "PROGRAM: TEXT", something the program says of itself (a copy on
// standard output given up, say), written unless silenced.
void tell(std::string_view text);

// "FILE:LINE: NAME?", a word not understood on the file's current line.
void report_word(const byte* name, cell len);
// "FILE:LINE: TEXT", with the trailing spaces of the screen's message left
// off.
void report(std::string_view text);
// "FILE:LINE: NAME: no ; before the end of the file", on the line that holds
// the name when it lies in the file: a definition left open.
void report_unfinished(const byte* name, cell len);

}  // namespace forth::diagnostics
