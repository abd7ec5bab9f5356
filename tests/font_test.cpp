// Checks of the glyph font over the whole table: the blank and full glyphs,
// the blank column and row that give text its spacing, the box-drawing
// strokes that let neighbouring cells join, and the glyph rows that the
// console's drawing tests rely on.

#include "console/font.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::uint8_t row(int code, int r) { return forth::glyph_font[8 * code + r]; }

// The codes in [first, last] whose glyph satisfies `pred`.
template <typename Pred>
std::vector<int> codes_where(int first, int last, Pred pred) {
  std::vector<int> codes;
  for (int code = first; code <= last; ++code) {
    if (pred(code)) codes.push_back(code);
  }
  return codes;
}

TEST(GlyphFont, OnlyNulSpaceAndFFAreBlank) {
  auto blank = codes_where(0, 255, [](int code) {
    for (int r = 0; r < 8; ++r) {
      if (row(code, r) != 0) return false;
    }
    return true;
  });
  EXPECT_EQ(blank, (std::vector<int>{0, 32, 255}));
}

TEST(GlyphFont, OnlyFullBlockIsCompletelySet) {
  auto full = codes_where(0, 255, [](int code) {
    for (int r = 0; r < 8; ++r) {
      if (row(code, r) != 0xFF) return false;
    }
    return true;
  });
  EXPECT_EQ(full, (std::vector<int>{219}));
}

TEST(GlyphFont, PrintableAsciiLeavesTheRightColumnClearExceptLowLine) {
  auto right_column = codes_where(32, 126, [](int code) {
    for (int r = 0; r < 8; ++r) {
      if (row(code, r) & 0x01) return true;
    }
    return false;
  });
  EXPECT_EQ(right_column, (std::vector<int>{'_'}));
}

TEST(GlyphFont, PrintableAsciiUsesTheBottomRowOnlyForDescenders) {
  const std::vector<int> allowed{';', 'Q', '_', 'g', 'j', 'p', 'q', 'y'};
  for (int code : codes_where(32, 126, [](int c) { return row(c, 7) != 0; })) {
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), code), allowed.end())
        << "glyph '" << static_cast<char>(code) << "' uses the bottom row";
  }
}

// Box drawing, B3-DA.  Each glyph is described by the strokes that leave it
// through each edge: none, single or double.  Single vertical strokes lie in
// columns 3-4 and double ones in columns 2-3 and 5-6; single horizontal
// strokes lie in row 4 and double ones in rows 2 and 4.  So rows 0-1 can hold
// only an upward stroke, rows 5-7 only a downward one, columns 0-1 only a
// stroke to the left and column 7 only a stroke to the right, and each of
// these margins must be exactly its stroke (or empty).  A stroke also runs
// unbroken from its edge to where it meets the others: an upward one down to
// row 2, a downward one up to row 4, one from the left to column 2 and one
// from the right to column 5.
enum Stroke { none, single, dbl };

struct Box {
  int code;
  Stroke up, down, left, right;
};

constexpr Box box_glyphs[] = {
    {0xB3, single, single, none, none},
    {0xB4, single, single, single, none},
    {0xB5, single, single, dbl, none},
    {0xB6, dbl, dbl, single, none},
    {0xB7, none, dbl, single, none},
    {0xB8, none, single, dbl, none},
    {0xB9, dbl, dbl, dbl, none},
    {0xBA, dbl, dbl, none, none},
    {0xBB, none, dbl, dbl, none},
    {0xBC, dbl, none, dbl, none},
    {0xBD, dbl, none, single, none},
    {0xBE, single, none, dbl, none},
    {0xBF, none, single, single, none},
    {0xC0, single, none, none, single},
    {0xC1, single, none, single, single},
    {0xC2, none, single, single, single},
    {0xC3, single, single, none, single},
    {0xC4, none, none, single, single},
    {0xC5, single, single, single, single},
    {0xC6, single, single, none, dbl},
    {0xC7, dbl, dbl, none, single},
    {0xC8, dbl, none, none, dbl},
    {0xC9, none, dbl, none, dbl},
    {0xCA, dbl, none, dbl, dbl},
    {0xCB, none, dbl, dbl, dbl},
    {0xCC, dbl, dbl, none, dbl},
    {0xCD, none, none, dbl, dbl},
    {0xCE, dbl, dbl, dbl, dbl},
    {0xCF, single, none, dbl, dbl},
    {0xD0, dbl, none, single, single},
    {0xD1, none, single, dbl, dbl},
    {0xD2, none, dbl, single, single},
    {0xD3, dbl, none, none, single},
    {0xD4, single, none, none, dbl},
    {0xD5, none, single, none, dbl},
    {0xD6, none, dbl, none, single},
    {0xD7, dbl, dbl, single, single},
    {0xD8, single, single, dbl, dbl},
    {0xD9, single, none, single, none},
    {0xDA, none, single, none, single},
};

unsigned vertical_bits(Stroke s) { return s == single ? 0x18u : s == dbl ? 0x36u : 0u; }

bool horizontal_row(Stroke s, int r) { return (s == single && r == 4) || (s == dbl && (r == 2 || r == 4)); }

// What row r of a box glyph must hold: `known` are the bits whose value
// follows from the strokes alone (the margins), `set` the bits that the
// strokes must cover.
struct RowRule {
  unsigned known, set;
};

RowRule box_row_rule(const Box& box, int r) {
  RowRule rule{(r <= 1 || r >= 5) ? 0xFFu : 0xC1u, 0u};
  if (r <= 2) rule.set |= vertical_bits(box.up);
  if (r >= 4) rule.set |= vertical_bits(box.down);
  if (horizontal_row(box.left, r)) rule.set |= 0xE0u;
  if (horizontal_row(box.right, r)) rule.set |= 0x07u;
  return rule;
}

TEST(GlyphFont, BoxDrawingTableCoversB3ToDA) {
  ASSERT_EQ(std::size(box_glyphs), std::size_t{0xDA - 0xB3 + 1});
  for (std::size_t i = 0; i < std::size(box_glyphs); ++i) {
    EXPECT_EQ(box_glyphs[i].code, 0xB3 + static_cast<int>(i));
  }
}

TEST(GlyphFont, BoxDrawingStrokesRunUnbrokenToTheEdges) {
  for (const Box& box : box_glyphs) {
    for (int r = 0; r < 8; ++r) {
      const unsigned bits = row(box.code, r);
      const RowRule rule = box_row_rule(box, r);
      SCOPED_TRACE(testing::Message() << std::hex << "glyph 0x" << box.code << ", row " << r << " = 0x" << bits);
      EXPECT_EQ(bits & rule.known, rule.set & rule.known) << "margin bits";
      EXPECT_EQ(bits & rule.set, rule.set) << "stroke bits";
    }
  }
}

// A glyph's rows as hex bytes, top row first: "38 6C C6 C6 FE C6 C6 00".
std::string hex_rows(int code) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (int r = 0; r < 8; ++r) {
    if (r > 0) text += ' ';
    text += digits[row(code, r) >> 4];
    text += digits[row(code, r) & 0x0F];
  }
  return text;
}

struct TellingRows {
  int code;
  const char* rows;
};

constexpr TellingRows telling_rows[] = {
    {0x00, "00 00 00 00 00 00 00 00"},
    {0x01, "7E 81 A5 81 BD 99 81 7E"},
    {0x02, "7C FE D6 BA C6 FE 7C 00"},
    {0x08, "FF E7 C3 81 C3 E7 FF FF"},
    {0x20, "00 00 00 00 00 00 00 00"},
    {0x30, "7C C6 CE DE F6 E6 7C 00"},
    {0x41, "38 6C C6 C6 FE C6 C6 00"},
    {0x5F, "00 00 00 00 00 00 00 FF"},
    {0x67, "00 00 76 CE C6 7E 06 7C"},
    {0xB1, "55 AA 55 AA 55 AA 55 AA"},
    {0xB3, "18 18 18 18 18 18 18 18"},
    {0xC4, "00 00 00 00 FF 00 00 00"},
    {0xC5, "18 18 18 18 FF 18 18 18"},
    {0xDB, "FF FF FF FF FF FF FF FF"},
    {0xDC, "00 00 00 00 FF FF FF FF"},
    {0xFE, "00 00 7C 7C 7C 7C 00 00"},
    {0xFF, "00 00 00 00 00 00 00 00"},
};

TEST(GlyphFont, TellingRows) {
  for (const TellingRows& t : telling_rows) {
    SCOPED_TRACE(testing::Message() << "glyph 0x" << std::hex << t.code);
    EXPECT_EQ(hex_rows(t.code), t.rows);
  }
}

}  // namespace
