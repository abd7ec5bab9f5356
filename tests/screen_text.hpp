// Reading text back from a picture of the screen: each 8x8 cell of a text row
// is matched against the glyph font.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "console/font.hpp"

namespace forth::testing {

// The characters drawn in the 8-pixel-high band at pixel row y, one per cell
// from x = 0, for `columns` cells; is_fg(x, y) tells a glyph's pixel from the
// background. Blank cells read as ' ', cells that match no glyph as '?'.
// Trailing blanks are dropped.
template <typename IsForeground>
std::string decode_text_row(int columns, int y, IsForeground is_fg) {
  std::string s;
  for (int col = 0; col < columns; ++col) {
    std::uint8_t rows[8];
    bool blank = true;
    for (int r = 0; r < 8; ++r) {
      rows[r] = 0;
      for (int c = 0; c < 8; ++c)
        if (is_fg(col * 8 + c, y + r)) rows[r] = static_cast<std::uint8_t>(rows[r] | (0x80 >> c));
      blank = blank && rows[r] == 0;
    }
    char decoded = blank ? ' ' : '?';
    for (int g = 1; g < 256 && !blank; ++g) {
      if (std::equal(rows, rows + 8, glyph_font + 8 * g)) {
        decoded = static_cast<char>(g);
        break;
      }
    }
    s += decoded;
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace forth::testing
