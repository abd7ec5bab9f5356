// The narrow interface between the kernel and console on one side and a
// display/keyboard back-end on the other: every back-end provides all of it,
// so the kernel and console are one library, the same in every program. Each
// program links exactly one back-end, which also assembles the program (see
// kernel/program.hpp); the in-process tests link a test back-end.
#pragma once

#include <cstddef>

#include "kernel/machine.hpp"

namespace forth::backend {

// Waits for the next typed character (1..255 from SDL, any byte from stdin);
// while keyboard lines are edited (kernel/line_editing.hpp), also the arrow
// keys of a back-end whose keys are no terminal's bytes, as these codes of
// their own, above every character.
cell key();
inline constexpr cell kKeyUp = 0x100;
inline constexpr cell kKeyDown = 0x101;

// Whether a typed character is there for key to take at once (the end of
// standard input counts too: key then ends the session). Never waits.
bool key_ready();

// Ends the program with exit status 0.
[[noreturn]] void bye();

// The memory the display really provides. Drawing never writes outside it,
// whatever `frame`, `hp` and `vp` hold.
struct Framebuffer {
  byte* base;
  std::size_t size;
};
Framebuffer framebuffer();

// A fault was recovered from: whatever the back-end held for a drawing that
// never ended is let go (a locked surface, say).
void after_fault();

// A fault that nothing recovers from is about to end the process: give the
// display back. Runs in a signal handler.
void fatal_fault();

// Bracket every drawing: `first` is the address of the rectangle's top-left
// pixel, w x h its size, and `stride` the distance between its pixel rows (the
// value of `hp` the drawing used). A window locks its surface and learns what
// to bring to the screen; video memory that shows what is written into it
// needs neither.
void draw_begin(byte* first, cell w, cell h, cell stride);
void draw_end();

}  // namespace forth::backend
