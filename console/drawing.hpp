// The text cursor and the drawing words of the 8-bit framebuffer console,
// which is the kernel's terminal (kernel/terminal.hpp): console/drawing.cpp
// defines its emit and cr.
#pragma once

#include "kernel/builtins.hpp"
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

// The console's words as entries of a back-end's table of built-in words,
// which places them in its program's order.
namespace forth::console::builtin {
inline constexpr Builtin cr = forth::builtin::cpp("cr", "( -- )", words::cr);
inline constexpr Builtin at = forth::builtin::cpp("at", "( y x -- )", words::at);
inline constexpr Builtin emit = forth::builtin::cpp("emit", "( c -- )", words::emit);
inline constexpr Builtin rect = forth::builtin::cpp("rect", "( w h -- )", words::rect);
inline constexpr Builtin blit = forth::builtin::cpp("blit", "( w h y x -- )", words::blit);
}  // namespace forth::console::builtin
