// The console's 8x8 glyph font: one bitmap for every byte value, in code
// page 437 order.
//
// Glyph n is the 8 bytes at offset 8 * n, one byte per pixel row, top row
// first; bit 7 is the leftmost pixel and bit 0 the rightmost.  A set bit is
// drawn in the current colour, a clear bit leaves the pixel as it was.
//
// The table is generated at build time from console/font.txt by fontgen.
// The pictures there began as the 8x8 code page 865 font of Debian's
// console-data package (cp865-8x8.psf.gz), converted once into this text
// form and then edited by hand: the three glyphs where code page 865 differs
// from 437 (0x9B, 0x9D, 0xAF) were redrawn, and the glyphs that broke the
// console's spacing were touched up. font.txt is the source from then on.

#pragma once

#include <cstdint>

namespace forth {

extern const std::uint8_t glyph_font[2048];

}  // namespace forth
