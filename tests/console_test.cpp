// The framebuffer console: glyphs, the text cursor, line breaks and the
// scroll hook, rectangles, block copies, the drawing hooks, and clipping to
// the memory the display really has.
//
// Pictures are checked against a small reference model of the framebuffer:
// pixel (x, y) at frame + y * hp + x, linear past the right edge, and nothing
// written outside the visible 640 x 480 bytes. The test back-end's memory is
// larger than that; the bytes past the visible part are canaries.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "console/drawing.hpp"
#include "console/font.hpp"
#include "kernel/emitter.hpp"
#include "tests/harness.hpp"

namespace forth::testing {
namespace {

using Stack = std::vector<std::int32_t>;
using i64 = std::int64_t;
using Rows = std::array<byte, 8>;

constexpr std::size_t kVisible = 640 * 480;
// Background and ink differ from each other and from every value prepare's pattern can hold (16 to
// 248), so a pixel drawn in kInk can't pass for one left alone.
constexpr byte kBg = 3;
constexpr byte kInk = 9;
constexpr byte kCanary = 0xA5;
constexpr cell kHuge = 0xFFFFFFFFu;  // -1 as an unsigned count

// Capital A as the font defines it.
constexpr Rows kGlyphA = {0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0x00};
// The glyph of code 219 as the tests expect it: all 64 pixels set, so any clipped, shifted or
// missing pixel shows up, which a letter's clear bits could hide.
constexpr Rows kFull = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr Rows kBlank = {};

// The font is a flat run of 8-byte glyphs indexed by the low byte of the code: 321 & 0xFF is 65,
// so both read the 8 bytes at offset 520. The mask also keeps the read within 256 glyphs.
Rows font_rows(int code) {
  Rows r;
  std::memcpy(r.data(), glyph_font + 8 * (code & 0xFF), 8);
  return r;
}

// The framebuffer as the drawing rules say it should be. Addresses are byte
// offsets from the start of the real framebuffer.
struct Model {
  // A copy of the whole back-end memory, canaries included, so that matches_model can compare the
  // two byte for byte. The drawing methods below must only change its first kVisible bytes.
  std::vector<byte> m;
  i64 frame = 0;
  i64 hp = 640;

  // Offsets are signed and 64 bits wide, so a position before the buffer stays negative and a huge
  // one stays huge, instead of wrapping round to a visible byte.
  bool inside(i64 a) const { return a >= 0 && a < static_cast<i64>(kVisible); }
  // Uses frame and hp as they are at the call: a case that changes either must set it in the model
  // before asking for an address. Nothing is clamped here; callers pass the offset where a
  // negative coordinate is expected to land.
  i64 addr(i64 x, i64 y) const { return frame + y * hp + x; }

  // Bit 7 of a row is its leftmost pixel: 0x38 sets columns 2, 3 and 4. Clear bits write nothing,
  // so what lies under a glyph shows through, and each pixel is clipped on its own.
  void glyph(i64 p, const Rows& rows, byte v) {
    for (i64 r = 0; r < 8; ++r)
      for (i64 c = 0; c < 8; ++c)
        if ((rows[static_cast<std::size_t>(r)] & (0x80 >> c)) && inside(p + r * hp + c))
          m[static_cast<std::size_t>(p + r * hp + c)] = v;
  }
  // Takes the sizes as unsigned cells, as the kernel sees them, so a width of -1 means 4294967295
  // bytes. The sums are done in i64 and can't overflow.
  void rect(i64 p, cell w, cell h, byte v) {
    // The two breaks keep a huge height from looping billions of times. With p = 100 * 640 + 5, w
    // = 10 and h = kHuge, row 380 starts at 307205, past the end, and the loop stops there.
    for (i64 r = 0; r < static_cast<i64>(h); ++r) {
      const i64 start = p + r * hp;
      if (start >= static_cast<i64>(kVisible)) break;
      // A row that starts before the buffer loses only its part below offset 0; one that lies
      // wholly before it gives an empty range, and the loop goes on to the rows that do reach the
      // screen.
      for (i64 a = std::max<i64>(start, 0); a < std::min<i64>(start + w, kVisible); ++a)
        m[static_cast<std::size_t>(a)] = v;
      // Every later row would only fill bytes of this one again.
      if (start + w >= static_cast<i64>(kVisible)) break;
    }
  }
  // Forward byte copy, row by row; a byte whose source lies outside stays.
  void blit(i64 s, i64 t, cell w, cell h) {
    // The order of the copy is part of the rule: rows from the top, bytes from the left, each read
    // only when its turn comes. A source byte that an earlier step has overwritten is read with
    // its new value, which is what smears overlapping blocks.
    for (i64 r = 0; r < static_cast<i64>(h); ++r) {
      const i64 trow = t + r * hp, srow = s + r * hp;
      if (trow >= static_cast<i64>(kVisible)) break;
      // Bounds the destination at both ends: c starts at -trow when the row begins before the
      // buffer and stops where trow + c would reach kVisible. The source is tested byte by byte
      // instead, since it can be outside while the destination is inside.
      const i64 c_end = std::min<i64>(w, static_cast<i64>(kVisible) - trow);
      for (i64 c = std::max<i64>(0, -trow); c < c_end; ++c)
        if (inside(srow + c)) m[static_cast<std::size_t>(trow + c)] = m[static_cast<std::size_t>(srow + c)];
    }
  }
};

// Each test starts from a prepared screen; tests that loop over cases call prepare again, so that
// one case's pixels, words and logged drawings don't reach the next.
class Console : public Forth {
 protected:
  void SetUp() override {
    Forth::SetUp();
    prepare();
  }

  // A fresh kernel on a background of kBg (or a pattern), canaries behind
  // the visible part, ink kInk, and a model that agrees.
  void prepare(bool pattern = false) {
    // Must come first: it replaces the system, so a colour set or a word defined before it would
    // be lost. For the same reason tests set `color` and define `scroll` after prepare.
    fresh(System::sdl);
    std::vector<byte>& mem = test_backend().memory;
    // The pattern repeats every 233 bytes, which doesn't divide 640, so neighbouring bytes and
    // neighbouring rows differ and a copy from a slightly wrong place is noticed. On the flat
    // background a misplaced copy of background bytes would be invisible.
    for (std::size_t i = 0; i < kVisible; ++i) mem[i] = pattern ? static_cast<byte>(16 + (i * 7) % 233) : kBg;
    std::memset(mem.data() + kVisible, kCanary, mem.size() - kVisible);
    *vm.color = kInk;
    // Copied last, once the memory has its final contents, with frame at 0 and hp at 640. A test
    // that writes pixels straight into the screen afterwards has to copy the memory into the model
    // again.
    model = Model{mem};
  }

  cell fb() const { return addr_of(screen()); }

  ::testing::AssertionResult matches_model() const {
    const std::vector<byte>& mem = test_backend().memory;
    // Every difference is counted but only the first five are described, so that a wrong
    // full-screen fill doesn't produce hundreds of thousands of entries.
    std::size_t differences = 0;
    std::string report;
    for (std::size_t i = 0; i < mem.size(); ++i) {
      if (mem[i] == model.m[i]) continue;
      if (++differences <= 5) {
        // An offset in the visible part is shown as (x,y): 15376 gives (16,24). One behind it is
        // shown as its distance into the canaries, which tells an overrun from a wrong pixel.
        report += (i < kVisible ? " (" + std::to_string(i % 640) + "," + std::to_string(i / 640) + ")"
                                : " canary +" + std::to_string(i - kVisible)) +
                  ": " + std::to_string(mem[i]) + " instead of " + std::to_string(model.m[i]) + ";";
      }
    }
    if (differences == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differences << " bytes differ:" << report;
  }

  // "create calls" and a `scroll` that counts its calls in it.
  void define_counting_scroll() { eval("create calls 0 4 x,\n: scroll calls @ 1 + calls ! ;"); }
  // Reads the counter straight from the data field of the word `calls`, so define_counting_scroll
  // must have run on the current system; after another prepare the word is gone.
  cell calls() { return *ptr<cell>(data_field(xt("calls"))); }

  Model model;
};

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST_F(Console, GlyphsDrawTheirSetBitsInColor) {
  struct Case {
    cell code;
    cell color;
    Rows rows;
    byte value;
  };
  const Case cases[] = {
      {65, kInk, kGlyphA, kInk},
      {321, kInk, kGlyphA, kInk},  // 321 modulo 256
      {65, 300, kGlyphA, 44},      // the low byte of color
      {65, 0x12345678, kGlyphA, 0x78},
      {0, kInk, kBlank, kInk},
      {32, kInk, kBlank, kInk},
      {255, kInk, kBlank, kInk},
      {219, kInk, kFull, kInk},
      {219, 300, kFull, 44},
      {10, kInk, font_rows(10), kInk},
      {13, kInk, font_rows(13), kInk},
      {7, kInk, font_rows(7), kInk},
  };
  // If the font had no pixels for code 10, the case for it above would pass even when nothing was
  // drawn.
  ASSERT_NE(font_rows(10), kBlank);
  for (const Case& c : cases) {
    SCOPED_TRACE("emit " + std::to_string(c.code) + " in color " + std::to_string(c.color));
    prepare();
    *vm.color = c.color;
    eval("24 16 at " + std::to_string(c.code) + " emit");
    model.glyph(model.addr(16, 24), c.rows, c.value);
    EXPECT_TRUE(matches_model());
    // The cursor moved 8 to the right, on the same row: no code breaks a line.
    EXPECT_EQ(*vm.xy, console::cursor(24, 24));
    // A blank glyph such as 32 still has to be logged as one 8 x 8 drawing: what is reported is
    // the glyph's cell, not the pixels that changed.
    const std::vector<Drawing>& d = test_backend().drawings;
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].first, screen() + 24 * 640 + 16);
    EXPECT_EQ(d[0].w, 8u);
    EXPECT_EQ(d[0].h, 8u);
    EXPECT_EQ(test_backend().locked, 0);
    EXPECT_EQ(stack(), Stack{});
  }
  // A's right-hand column and bottom row stay as they were.
  prepare();
  eval("24 16 at 65 emit");
  // Each row of A has bit 0 clear and its last row is 0, so column 7 and row 7 must keep the
  // background. This checks pixels directly, without going through the model.
  for (cell i = 0; i < 8; ++i) {
    EXPECT_EQ(pixel(16 + 7, 24 + i), kBg) << "right column, row " << i;
    EXPECT_EQ(pixel(16 + i, 24 + 7), kBg) << "bottom row, column " << i;
  }
  EXPECT_EQ(pixel(16 + 2, 24), kInk);  // 38: the top row's first set pixel
}

TEST_F(Console, AtStoresXAboveYIn32Bits) {
  struct Case {
    const char* text;
    cell xy;
  };
  // The text gives y first, then x, and the expected cell is (x << 16) + y modulo 2^32. For "-8 16
  // at" that is 0x00100000 - 8 = 0x000FFFF8, which reads back as x = 15 and y = -8.
  const Case cases[] = {
      {"5 3 at", 0x00030005},
      {"0 0 at", 0},
      {"-8 16 at", 0x000FFFF8},  // the negative y borrows from x
      {"0 -8 at", 0xFFF80000},
      {"-1 -1 at", 0xFFFEFFFF},
      {"70000 1 at", 0x00021170},  // y past 65535 carries into x
      {"0 65537 at", 0x00010000},  // only the low 16 bits of x survive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    eval(c.text);
    EXPECT_EQ(*vm.xy, c.xy);
    EXPECT_EQ(stack(), Stack{});
  }
}

TEST_F(Console, CursorMovesAndWraps) {
  const std::string eighty = "0 0 at " + repeat("65 emit ", 80);
  std::vector<std::pair<i64, int>> row_of_a;
  for (i64 i = 0; i < 80; ++i) row_of_a.push_back({8 * i, 65});
  // Takes the first list by value, so row_of_a stays as it is and can be used again by the other
  // cases.
  auto plus = [](std::vector<std::pair<i64, int>> v, std::vector<std::pair<i64, int>> more) {
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::pair<i64, int>> glyphs;  // where each glyph lands
    cell xy;
  };
  // The break depends on x before the glyph is drawn: 636 is still left of 640 and draws, 640 and
  // 644 break first. A negative coordinate is drawn at 0 but the cursor advances from its real
  // value, so x = -8 ends at 0 and x = -4 at 4. In the negative y case the glyph lands at 15, not
  // 16, because `at` borrowed one from x.
  const Case cases[] = {
      {"80 emits leave x at 640 without a break", eighty, row_of_a, console::cursor(640, 0)},
      {"the 81st emit breaks the line first",
       eighty + "66 emit",
       plus(row_of_a, {{8 * 640, 66}}),
       console::cursor(8, 8)},
      {"a cr instead makes one new line", eighty + "cr", row_of_a, console::cursor(0, 8)},
      {"a cr and then an emit", eighty + "cr 66 emit", plus(row_of_a, {{8 * 640, 66}}), console::cursor(8, 8)},
      {"at hp - 4 the glyph is split, no wrap", "0 636 at 65 emit", {{636, 65}}, console::cursor(644, 0)},
      {"after it the next emit wraps", "0 636 at 65 emit 66 emit", {{636, 65}, {8 * 640, 66}}, console::cursor(8, 8)},
      {"negative x draws at 0", "0 -8 at 65 emit", {{0, 65}}, console::cursor(0, 0)},
      {"and the next glyph lands on it", "0 -8 at 65 emit 66 emit", {{0, 65}, {0, 66}}, console::cursor(8, 0)},
      {"negative y draws at row 0", "-8 16 at 65 emit", {{15, 65}}, console::cursor(23, 0xFFF8)},
      {"negative x near 0 never wraps", "100 -4 at 65 emit", {{100 * 640, 65}}, console::cursor(4, 100)},
      {"10 draws its glyph, no new line", "0 0 at 10 emit 10 emit", {{0, 10}, {8, 10}}, console::cursor(16, 0)},
      {"lowest line, last column", "464 632 at 65 emit", {{464 * 640 + 632, 65}}, console::cursor(640, 464)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prepare();
    eval(c.text);
    for (const auto& [p, code] : c.glyphs) model.glyph(p, font_rows(code), kInk);
    EXPECT_TRUE(matches_model());
    EXPECT_EQ(*vm.xy, c.xy);
    EXPECT_EQ(stack(), Stack{});
  }
}

TEST_F(Console, GlyphAtHpMinus4ContinuesOneRowLower) {
  eval("0 636 at 219 emit");
  // The framebuffer is linear, so column 640 of row r is column 0 of row r + 1. The block's right
  // half therefore covers rows 1 to 8 at the left edge, and row 0 there stays clear, as checked
  // after the loop.
  for (cell r = 0; r < 8; ++r) {
    SCOPED_TRACE(r);
    for (cell c = 636; c < 640; ++c) EXPECT_EQ(pixel(c, r), kInk);
    for (cell c = 0; c < 4; ++c) EXPECT_EQ(pixel(c, r + 1), kInk);
    EXPECT_EQ(pixel(4, r + 1), kBg);
    EXPECT_EQ(pixel(635, r), kBg);
  }
  for (cell c = 0; c < 4; ++c) EXPECT_EQ(pixel(c, 0), kBg);
  EXPECT_EQ(*vm.xy, console::cursor(644, 0));
}

TEST_F(Console, CrScrollsWhenTheNewLineReachesTheBottom) {
  struct Case {
    cell vp;
    cell y;
    cell y_after;
    bool scrolls;
  };
  // The expected rule: after y has grown by 8, `scroll` runs when bit 15 of y + 8 - vp, taken in
  // 16 bits, is clear. From 456 that is 464 + 8 - 480 = -8, no scroll; from 464 it is 0, so it
  // scrolls. From 40000 it is 39536, whose bit 15 is set, so it counts as negative.
  const Case cases[] = {
      {480, 456, 464, false},
      {480, 464, 472, true},  // 472 + 8 = 480: already the bottom
      {480, 460, 468, false},
      {480, 465, 473, true},
      {480, 472, 480, true},
      {480, 1000, 1008, true},
      {480, 0xFFF0, 0xFFF8, false},  // y = -16
      {480, 0xFFF8, 0, false},       // y = -8: wraps to 0
      {480, 40000, 40008, false},    // the 16-bit test: 40016 - 480 has bit 15 set
      {200, 176, 184, false},
      {200, 184, 192, true},
      {0x10000 + 480, 464, 472, true},  // only the low 16 bits of vp
      {0x10000 + 480, 456, 464, false},
  };
  // Defined once for all cases, which therefore must not call prepare; the counter keeps growing
  // and each case looks at the difference.
  define_counting_scroll();
  for (const Case& c : cases) {
    SCOPED_TRACE("vp " + std::to_string(c.vp) + ", y " + std::to_string(c.y));
    *vm.vp = c.vp;
    *vm.xy = console::cursor(123, c.y);
    const cell before = calls();
    eval("cr");
    // Compares the whole cell, so it also shows that y wraps within its own 16 bits: 0xFFF8 + 8
    // must give 0 without a carry into x.
    EXPECT_EQ(*vm.xy, c.y_after);  // x = 0
    EXPECT_EQ(calls() - before, c.scrolls ? 1u : 0u);
  }
}

TEST_F(Console, CrWithoutScrollOnlyMovesTheCursor) {
  eval("7 464 5 at cr");
  EXPECT_EQ(*vm.xy, console::cursor(0, 472));
  EXPECT_EQ(stack(), Stack{7});
  EXPECT_TRUE(matches_model());
  EXPECT_TRUE(test_backend().drawings.empty());
}

TEST_F(Console, CrKeepsTheDataStackWhateverScrollDoes) {
  // Without the prelude there is no drop, so "sp@ !" serves as one: it stores the top item over
  // itself and consumes it. The bodies leave extra items, take the caller's two, do nothing, do
  // both, or draw and move the cursor.
  const char* bodies[] = {"1 2 3", "sp@ ! sp@ !", "", "sp@ ! 5 6 7", "0 0 at 4 4 rect"};
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    prepare();
    eval(std::string(": scroll ") + body + " ;");
    eval("11 22 464 0 at cr");
    EXPECT_EQ(stack(), (Stack{11, 22}));
    // Works on the restored top item, 22 + 33, to show that the next word really finds it there
    // and not just that the listing looks right.
    eval("33 +");
    EXPECT_EQ(stack(), (Stack{11, 55}));
  }
}

TEST_F(Console, RectFillsRowsAtTheCursor) {
  struct Case {
    const char* text;
    cell color;
    i64 p;
    cell w, h;
    byte value;
  };
  // Sizes of zero still count as one drawing, logged with the sizes given. At "-8 -8 at" both
  // coordinates are negative, so the rectangle is drawn from offset 0. Colour 300 fills with its
  // low byte, 300 - 256 = 44.
  const Case cases[] = {
      {"20 10 at 3 2 rect", kInk, 20 * 640 + 10, 3, 2, kInk},
      {"20 10 at 0 5 rect", kInk, 20 * 640 + 10, 0, 5, kInk},
      {"20 10 at 5 0 rect", kInk, 20 * 640 + 10, 5, 0, kInk},
      {"20 10 at 0 0 rect", kInk, 20 * 640 + 10, 0, 0, kInk},
      {"20 10 at 4 4 rect", 300, 20 * 640 + 10, 4, 4, 44},
      {"20 636 at 8 2 rect", kInk, 20 * 640 + 636, 8, 2, kInk},  // on into the next rows
      {"-8 -8 at 2 2 rect", kInk, 0, 2, 2, kInk},
      {"0 0 at 640 480 rect", kInk, 0, 640, 480, kInk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    prepare();
    *vm.color = c.color;
    eval(c.text);
    const cell xy = *vm.xy;
    model.rect(c.p, c.w, c.h, c.value);
    EXPECT_TRUE(matches_model());
    EXPECT_EQ(*vm.xy, xy);
    EXPECT_EQ(stack(), Stack{});
    const std::vector<Drawing>& d = test_backend().drawings;
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].first, screen() + c.p);
    EXPECT_EQ(d[0].w, c.w);
    EXPECT_EQ(d[0].h, c.h);
  }
  // Nothing drawn for a zero size: every pixel is the background still.
  prepare();
  // Both zero sizes on a flat background, compared with kBg itself, so the result doesn't rest on
  // the model treating empty rectangles correctly.
  eval("20 10 at 0 5 rect 5 0 rect");
  for (std::size_t i = 0; i < kVisible; ++i) ASSERT_EQ(screen()[i], kBg) << i;
}

TEST_F(Console, BlitOverlapsInAllFourDirections) {
  constexpr cell kX = 100, kY = 50, kW = 10, kH = 6;
  // Numbers the block's 60 pixels 16 to 75, all different and none equal to kBg or kInk, so each
  // destination pixel tells which source pixel it came from.
  auto orig = [](cell x, cell y) { return static_cast<byte>(16 + (y - kY) * 10 + (x - kX)); };
  struct Case {
    const char* what;
    cell dx, dy;
    // The pixel that destination (x, y) of the block receives.
    byte (*expected)(cell c, cell r);
  };
  // Moving up or left, each byte is read before it is overwritten, so the block arrives intact.
  // Moving down, each row reads the row above it, already replaced by the top row; moving right,
  // each byte reads the neighbour just written, so the first pixel runs along the row.
  const Case cases[] = {
      {"up one row: an exact move", kX, kY - 1, [](cell c, cell r) { return static_cast<byte>(16 + r * 10 + c); }},
      {"left one column: an exact move", kX - 1, kY, [](cell c, cell r) { return static_cast<byte>(16 + r * 10 + c); }},
      {"down one row: the top row everywhere", kX, kY + 1, [](cell c, cell) { return static_cast<byte>(16 + c); }},
      {"right one column: each row's first pixel",
       kX + 1,
       kY,
       [](cell, cell r) { return static_cast<byte>(16 + r * 10); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prepare();
    for (cell y = kY; y < kY + kH; ++y)
      for (cell x = kX; x < kX + kW; ++x) screen()[y * 640 + x] = orig(x, y);
    std::vector<byte> expected = test_backend().memory;
    for (cell r = 0; r < kH; ++r)
      for (cell col = 0; col < kW; ++col) expected[(c.dy + r) * 640 + c.dx + col] = c.expected(col, r);
    // The block was poked into the screen after prepare, so the model has to take the memory again
    // before it makes the same copy.
    model.m = test_backend().memory;
    model.blit(model.addr(kX, kY), model.addr(c.dx, c.dy), kW, kH);
    ASSERT_EQ(model.m, expected);  // the model agrees with the rule
    eval(std::to_string(kY) + " " + std::to_string(kX) + " at " + std::to_string(kW) + " " + std::to_string(kH) + " " +
         std::to_string(c.dy) + " " + std::to_string(c.dx) + " blit");
    EXPECT_TRUE(matches_model());
    EXPECT_EQ(*vm.xy, console::cursor(c.dx, c.dy));
    EXPECT_EQ(stack(), Stack{});
    const std::vector<Drawing>& d = test_backend().drawings;
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].first, screen() + c.dy * 640 + c.dx);
    EXPECT_EQ(d[0].w, kW);
    EXPECT_EQ(d[0].h, kH);
    // The cursor is at the destination: the next glyph lands there.
    eval("219 emit");
    // d refers to the back-end's own log, so the emit's drawing appears in it as the second entry.
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[1].first, screen() + c.dy * 640 + c.dx);
    EXPECT_EQ(pixel(c.dx, c.dy), kInk);
  }
}

TEST_F(Console, BlitMovesTheCursorEvenWhenItCopiesNothing) {
  struct Case {
    const char* text;
    cell xy;
    i64 first;
  };
  const Case cases[] = {
      {"10 10 at 0 6 60 200 blit", console::cursor(200, 60), 60 * 640 + 200},
      {"10 10 at 6 0 60 200 blit", console::cursor(200, 60), 60 * 640 + 200},
      {"10 10 at 0 0 -8 16 blit", 0x000FFFF8, 15},  // stored as `at` stores it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Uses the pattern, because on a flat background a copy that should not have happened would
    // leave no trace.
    prepare(true);
    eval(c.text);
    EXPECT_TRUE(matches_model());
    EXPECT_EQ(*vm.xy, c.xy);
    ASSERT_EQ(test_backend().drawings.size(), 1u);
    EXPECT_EQ(test_backend().drawings[0].first, screen() + c.first);
  }
}

TEST_F(Console, EveryDrawingIsBracketedByTheHooks) {
  struct Rect {
    i64 first;
    cell w, h;
  };
  struct Case {
    const char* what;
    std::string text;
    std::vector<Rect> drawings;
  };
  const Case cases[] = {
      {"emit", "20 10 at 65 emit", {{20 * 640 + 10, 8, 8}}},
      {"emit after a line break", "0 640 at 65 emit", {{8 * 640, 8, 8}}},
      {"emit at a negative y", "-8 16 at 65 emit", {{15, 8, 8}}},
      {"two emits", "0 0 at 65 emit 66 emit", {{0, 8, 8}, {8, 8, 8}}},
      {"rect", "20 10 at 7 3 rect", {{20 * 640 + 10, 7, 3}}},
      {"rect of nothing", "20 10 at 0 0 rect", {{20 * 640 + 10, 0, 0}}},
      {"blit", "20 10 at 5 4 30 40 blit", {{30 * 640 + 40, 5, 4}}},
      {"blit, then emit", "5 6 at 1 2 3 4 blit 65 emit", {{3 * 640 + 4, 1, 2}, {3 * 640 + 4, 8, 8}}},
      {"cr draws nothing", "20 10 at cr", {}},
      {"the line break's scroll draws before the glyph",
       ": scroll 0 0 at 4 4 rect ;\n464 640 at 65 emit",
       {{0, 4, 4}, {0, 8, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prepare();
    eval(c.text);
    const std::vector<Drawing>& d = test_backend().drawings;
    ASSERT_EQ(d.size(), c.drawings.size());
    for (std::size_t i = 0; i < d.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(d[i].first, screen() + c.drawings[i].first);
      EXPECT_EQ(d[i].w, c.drawings[i].w);
      EXPECT_EQ(d[i].h, c.drawings[i].h);
      EXPECT_EQ(d[i].stride, 640u);
    }
    EXPECT_EQ(test_backend().locked, 0);
  }
}

TEST_F(Console, DrawingNeverLeavesTheFramebuffer) {
  struct Case {
    const char* what;
    std::string text;
    void (*expect)(Model&);
  };
  const Case cases[] = {
      {"700 vp: a glyph across the bottom edge",
       "700 vp ! 476 0 at 219 emit",
       [](Model& m) { m.glyph(m.addr(0, 476), kFull, kInk); }},
      {"700 vp: a glyph below the bottom", "700 vp ! 480 0 at 219 emit", [](Model&) {}},
      {"700 vp: text runs on below the bottom",
       "700 vp ! 472 0 at 65 emit cr 66 emit cr 67 emit",
       [](Model& m) {
         // The A fits in rows 472 to 479. The B starts at 480 * 640 = 307200, the first byte past
         // the visible part, so the model drops all of it and the canaries must be untouched.
         m.glyph(m.addr(0, 472), kGlyphA, kInk);
         m.glyph(m.addr(0, 480), font_rows(66), kInk);
       }},
      {"a glyph far below", "30000 0 at 65 emit", [](Model&) {}},
      {"a rect far right lands rows lower", "0 32000 at 8 2 rect", [](Model& m) { m.rect(32000, 8, 2, kInk); }},
      {"huge rect", "0 0 at -1 -1 rect", [](Model& m) { m.rect(0, kHuge, kHuge, kInk); }},
      {"huge negative width", "100 0 at -1 1 rect", [](Model& m) { m.rect(m.addr(0, 100), kHuge, 1, kInk); }},
      {"huge negative height", "100 5 at 10 -1 rect", [](Model& m) { m.rect(m.addr(5, 100), 10, kHuge, kInk); }},
      {"rect past the bottom", "475 0 at 640 10 rect", [](Model& m) { m.rect(m.addr(0, 475), 640, 10, kInk); }},
      {"rect past the last byte", "479 600 at 100 3 rect", [](Model& m) { m.rect(m.addr(600, 479), 100, 3, kInk); }},
      {"blit reading past the bottom",
       "470 0 at 640 20 0 0 blit",
       [](Model& m) { m.blit(m.addr(0, 470), 0, 640, 20); }},
      {"blit writing past the bottom",
       "0 0 at 640 10 475 0 blit",
       [](Model& m) { m.blit(0, m.addr(0, 475), 640, 10); }},
      {"blit of huge width down one row", "0 0 at -1 2 1 0 blit", [](Model& m) { m.blit(0, 640, kHuge, 2); }},
      {"frame moved up",
       "frame @ 300000 + frame ! 0 0 at 640 20 rect",
       [](Model& m) {
         // The Forth text adds to the real address in `frame`, while the model counts from 0. From
         // 300000 only 7200 bytes are left: 11 full rows and 160 bytes of the twelfth.
         m.frame = 300000;
         m.rect(m.addr(0, 0), 640, 20, kInk);
       }},
      {"frame moved up, a glyph on the last row",
       "frame @ 306880 + frame ! 0 0 at 219 emit",
       [](Model& m) {
         // 306880 is column 320 of row 479, so only the top row of the block fits; the next would
         // start at 307520.
         m.frame = 306880;
         m.glyph(m.addr(0, 0), kFull, kInk);
       }},
      {"frame moved down",
       "frame @ -6400 + frame ! 0 0 at 100 20 rect",
       [](Model& m) {
         // Ten rows of 640 lie before the buffer, so of the 20 rows only the last ten show, as
         // rows 0 to 9.
         m.frame = -6400;
         m.rect(m.addr(0, 0), 100, 20, kInk);
       }},
      {"frame moved down, blit from below the buffer",
       "frame @ -6400 + frame ! 0 0 at 640 20 20 0 blit",
       [](Model& m) {
         // Source rows start at -6400 and destination rows at 6400. The first ten source rows
         // don't exist, so their destinations keep the pattern; the eleventh copies offset 0 to
         // 12800.
         m.frame = -6400;
         m.blit(m.addr(0, 0), m.addr(0, 20), 640, 20);
       }},
      {"hp 1000: a rect past the end",
       "1000 hp ! 400 0 at 100 100 rect",
       [](Model& m) {
         m.hp = 1000;
         m.rect(m.addr(0, 400), 100, 100, kInk);
       }},
      {"hp 1000: a rect across the end",
       "1000 hp ! 300 0 at 8 10 rect",
       [](Model& m) {
         // Rows start at 300000, 301000 and so on; the eighth, at 307000, still fits and the
         // ninth, at 308000, doesn't.
         m.hp = 1000;
         m.rect(m.addr(0, 300), 8, 10, kInk);
       }},
      {"hp 0: every row on the same bytes",
       "0 hp ! 10 10 at 5 3 rect",
       [](Model& m) {
         m.hp = 0;
         m.rect(10, 5, 3, kInk);
       }},
      {"hp 1000: a blit across the end",
       "1000 hp ! 300 0 at 50 10 0 0 blit",
       [](Model& m) {
         // Here the source runs out: rows 8 and 9 would be read from 308000 and 309000, so those
         // two destination rows stay as they were.
         m.hp = 1000;
         m.blit(m.addr(0, 300), 0, 50, 10);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases change `vp`, `hp` and `frame`, so each needs a fresh system, and a model back at its
    // defaults, before its text runs.
    prepare(true);
    eval(c.text);
    c.expect(model);
    EXPECT_TRUE(matches_model());
    EXPECT_EQ(test_backend().locked, 0);
    EXPECT_EQ(stack(), Stack{});
  }
}

}  // namespace
}  // namespace forth::testing
