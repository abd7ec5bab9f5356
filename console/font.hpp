// The console's 8x8 glyph font: one bitmap for every byte value, in code
// page 437 order.
//
// Glyph n is the 8 bytes at offset 8 * n, one byte per pixel row, top row
// first; bit 7 is the leftmost pixel and bit 0 the rightmost.  A set bit is
// drawn in the current colour, a clear bit leaves the pixel as it was.
//
// The table is generated at build time from console/font.txt by fontgen.

#pragma once

#include <cstdint>

namespace forth {

extern const std::uint8_t glyph_font[2048];

}  // namespace forth
