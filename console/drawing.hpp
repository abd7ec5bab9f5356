// The text cursor and the drawing words of the 8-bit framebuffer console.
#pragma once

#include "kernel/machine.hpp"

namespace forth::console {

// Glyphs are 8 x 8 pixels; a text row or column is 8 pixels.
inline constexpr cell kGlyphSize = 8;

void at(cell y, cell x);
void emit(cell c);
void cr();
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
