// The terminal the kernel writes its text to: the narrow interface between
// the kernel and the console, as kernel/backend.hpp is between them and a
// back-end. The kernel declares it and calls nothing else of the console;
// the console (console/drawing.cpp) defines it, and every program links it
// once. Bound at link time, so that a character costs no more than a direct
// call of the console's code.
//
// The terminal's state is the kernel's console variables (`xy`, `hp`, `vp`,
// `color`, ...): text is laid out in cells of kGlyphSize x kGlyphSize pixels
// from the cursor `xy`.
#pragma once

#include "kernel/machine.hpp"

namespace forth::terminal {

// Glyphs are 8 x 8 pixels; a text line is 8 pixel rows, a column 8 pixels.
inline constexpr cell kGlyphSize = 8;

// The screen's size when the program starts, before any mode switch: what
// start-up gives `hp` and `vp` (and so `hc` and `vc`).
inline constexpr cell kStartWidth = 640;
inline constexpr cell kStartHeight = 480;

// Draws the character c's glyph at the cursor and moves the cursor on; at
// the right edge the line breaks first.
void emit(cell c);

// A new line; at the bottom of the screen the picture scrolls up.
void cr();

// Fills the glyph cell at cursor position xy with colour `background`
// (`color` is left as it was) and leaves the cursor there: a character
// typed is taken back.
void erase_glyph(cell xy, cell background);

// What a fault's report needs to leave room to type a fix. Whether the
// cursor stands on a text line, above the band at the bottom of the screen:
// after a report it may not, or may be anywhere when the report failed.
bool cursor_on_text_line();

// Puts the cursor at the start of the top text line and fills that line
// with colour `background` (`color` is left as it was), so that nothing
// typed there overprints older text.
void restart_at_top_line(cell background);

}  // namespace forth::terminal
