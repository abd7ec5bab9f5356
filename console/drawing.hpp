// The text cursor and the drawing words of the 8-bit framebuffer console,
// which is the kernel's terminal (kernel/terminal.hpp): console/drawing.cpp
// defines its emit and cr.
#pragma once

#include "kernel/machine.hpp"
#include "kernel/terminal.hpp"

namespace forth::console {

using terminal::kGlyphSize;

// The text cursor `xy`: x in the high 16 bits, y in the low 16 bits, each a
// 16-bit two's-complement number of pixels. cursor() wraps as `at` does.
inline constexpr cell cursor(cell x, cell y) { return x * 65536u + y; }
inline constexpr cell cursor_x(cell xy) { return xy >> 16; }
inline constexpr cell cursor_y(cell xy) { return xy & 0xFFFF; }

// The top text line: the prelude's clear leaves the cursor there, the band
// above it stays background.
inline constexpr cell kTopLine = kGlyphSize;

void at(cell y, cell x);
void rect(cell w, cell h);
void blit(cell w, cell h, cell y, cell x);

}  // namespace forth::console

namespace forth::words {
void at();
void emit();
void cr();
void rect();
void blit();
}  // namespace forth::words
