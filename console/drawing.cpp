// Drawing into the 8-bit framebuffer: glyphs at the text cursor, filled
// rectangles and block copies. Pixel (x, y) lies at frame + y * hp + x; a
// drawing that runs past column hp - 1 continues in the following rows.
//
// Every write is clipped, row by row, to the memory the back-end really
// provides, whatever `frame`, `hp` and `vp` hold; what lies inside is drawn
// exactly as the addressing says.
#include "console/drawing.hpp"

#include <algorithm>
#include <cstring>

#include "console/font.hpp"
#include "kernel/backend.hpp"
#include "kernel/faults.hpp"
#include "kernel/late_bound.hpp"
#include "kernel/output_copy.hpp"

namespace forth::console {

namespace {

using u64 = std::uint64_t;
using i64 = std::int64_t;

constexpr cell kGlyphStep = cursor(kGlyphSize, 0);  // x += 8, carrying nothing into y

// Calls row(lo, hi, r) for each row r < h of a w-byte-wide block whose row r
// starts at first + r * stride, with [lo, hi) the row's bytes that lie in
// [clip_lo, clip_hi). Rows entirely outside are skipped without a visit, so
// huge counts cost nothing. The rows to visit are found once, by divisions
// of 32 bits: the distances divided lie within the 4 GiB of addresses
// (a 64-bit division is a library call, which cost more than the clipping).
template <typename Row>
void for_each_row(u64 first, cell w, cell h, cell stride, u64 clip_lo, u64 clip_hi, Row row) {
  if (w == 0 || h == 0 || clip_lo >= clip_hi) return;
  cell r_begin = 0;
  cell r_end = h;
  if (stride == 0) {
    r_end = 1;  // every row is the same bytes
  } else if (first >= clip_hi) {
    r_end = 0;
  } else {
    if (first + w <= clip_lo) {
      const auto before = static_cast<cell>(clip_lo - (first + w));  // below clip_lo < 2^32
      if (before / stride >= h) return;
      r_begin = before / stride + 1;
    }
    const u64 span = clip_hi - first;  // below 2^32 unless the memory ends at the very top
    if (span <= 0xFFFFFFFFu) {
      const auto s = static_cast<cell>(span);
      r_end = std::min(r_end, s / stride + (s % stride != 0));
    } else {
      r_end = static_cast<cell>(std::min<u64>(r_end, (span + stride - 1) / stride));
    }
  }
  u64 start = first + u64{r_begin} * stride;
  for (cell r = r_begin; r < r_end; ++r, start += stride) {
    const u64 lo = std::max(start, clip_lo);
    const u64 hi = std::min(start + w, clip_hi);
    if (lo < hi) row(lo, hi, r);
  }
}

struct Clip {
  u64 lo;
  u64 hi;
};
Clip screen() {
  backend::Framebuffer fb = backend::framebuffer();
  const u64 lo = addr_of(fb.base);
  return {lo, lo + fb.size};
}

inline byte* at_addr(u64 a) { return ptr(static_cast<cell>(a)); }

inline void draw_begin(cell first, cell w, cell h) { backend::draw_begin(ptr(first), w, h, *vm.hp); }
inline void draw_end() { backend::draw_end(); }

// Address of the cursor's pixel, each negative half of `xy` read as 0.
cell pixel_address() {
  const cell xy = *vm.xy;
  const auto y = static_cast<std::int16_t>(cursor_y(xy));
  const auto x = static_cast<std::int16_t>(cursor_x(xy));
  return *vm.frame + static_cast<cell>(std::max<std::int16_t>(y, 0)) * *vm.hp +
         static_cast<cell>(std::max<std::int16_t>(x, 0));
}

// A new line on the screen; at the bottom the picture scrolls up.
void next_line() {
  const cell y = cursor_y(*vm.xy + kGlyphSize);
  *vm.xy = cursor(0, y);
  // The prelude's scroll runs whole: an interrupt waits for its end, since
  // one half way through would leave the background colour it blanks the
  // new line in as the colour of all the text after it.
  if (((y + kGlyphSize - *vm.vp) & 0xFFFF) < 0x8000)
    faults::with_interrupts_held([] { late_bound::run(late_bound::kScroll); });
}

// Breaks the line when x has reached hp, on 16 bits so that a negative x
// near 0 never wraps. The break is the screen's alone: a copy of the text
// on standard output goes on in the same line.
void line_wrap() {
  const cell x = cursor_x(*vm.xy);
  if (((x - *vm.hp) & 0xFFFFu) < 0x8000u) next_line();
}

}  // namespace

void at(cell y, cell x) { *vm.xy = cursor(x, y); }

}  // namespace forth::console

namespace forth::terminal {

using namespace console;

void emit(cell c) {
  output_copy::put(static_cast<byte>(c));
  line_wrap();
  const byte* glyph = glyph_font + kGlyphSize * (c & 0xFF);
  const cell p = pixel_address();
  const byte v = static_cast<byte>(*vm.color);
  draw_begin(p, kGlyphSize, kGlyphSize);
  const Clip clip = screen();
  const cell hp = *vm.hp;
  if (p >= clip.lo && u64{p} + (kGlyphSize - 1) * u64{hp} + kGlyphSize <= clip.hi) {
    // The whole cell is on the screen, as text nearly always is.
    byte* row = ptr(p);
    for (cell r = 0; r < kGlyphSize; ++r, row += hp) {
      unsigned bits = glyph[r];
      for (byte* q = row; bits != 0; ++q, bits = (bits << 1) & 0xFF)
        if (bits & 0x80) *q = v;
    }
  } else {
    for_each_row(p, kGlyphSize, kGlyphSize, hp, clip.lo, clip.hi, [&](u64 lo, u64 hi, cell r) {
      const u64 row_start = p + u64{r} * hp;
      for (u64 a = lo; a < hi; ++a) {
        if (glyph[r] & (0x80u >> (a - row_start))) *at_addr(a) = v;
      }
    });
  }
  *vm.xy += kGlyphStep;
  draw_end();
}

void cr() {
  output_copy::new_line();
  next_line();
}

bool cursor_on_text_line() {
  const auto y = static_cast<std::int16_t>(cursor_y(*vm.xy));
  const auto lowest_line = static_cast<std::int16_t>(*vm.vp - 2 * kGlyphSize);
  return y <= lowest_line;
}

void erase_glyph(cell xy, cell background) {
  *vm.xy = xy;
  const cell color = *vm.color;
  *vm.color = background;
  rect(kGlyphSize, kGlyphSize);
  *vm.color = color;
}

void restart_at_top_line(cell background) {
  at(kTopLine, 0);
  const cell color = *vm.color;
  *vm.color = background;
  rect(*vm.hp, kGlyphSize);
  *vm.color = color;
}

}  // namespace forth::terminal

namespace forth::console {

void rect(cell w, cell h) {
  const cell p = pixel_address();
  const byte v = static_cast<byte>(*vm.color);
  draw_begin(p, w, h);
  const Clip clip = screen();
  for_each_row(p, w, h, *vm.hp, clip.lo, clip.hi, [&](u64 lo, u64 hi, cell) {
    std::memset(at_addr(lo), v, static_cast<std::size_t>(hi - lo));
  });
  draw_end();
}

void blit(cell w, cell h, cell y, cell x) {
  const cell s = pixel_address();
  at(y, x);
  const cell t = pixel_address();
  draw_begin(t, w, h);
  // A destination byte whose source lies outside the framebuffer stays as it is.
  const i64 delta = static_cast<i64>(s) - static_cast<i64>(t);
  const Clip fb = screen();
  const u64 lo = static_cast<u64>(std::max<i64>(static_cast<i64>(fb.lo), static_cast<i64>(fb.lo) - delta));
  const u64 hi =
      static_cast<u64>(std::max<i64>(0, std::min<i64>(static_cast<i64>(fb.hi), static_cast<i64>(fb.hi) - delta)));
  for_each_row(t, w, h, *vm.hp, lo, hi, [&](u64 from, u64 to, cell) {
    byte* dst = at_addr(from);
    const byte* src = at_addr(static_cast<u64>(static_cast<i64>(from) + delta));
    const auto n = static_cast<std::size_t>(to - from);
    // A forward byte copy: where it would read bytes it has just written, do
    // exactly that; elsewhere it is a plain move.
    if (delta >= 0 || static_cast<u64>(-delta) >= n) {
      std::memmove(dst, src, n);
    } else {
      for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
    }
  });
  draw_end();
}

}  // namespace forth::console

namespace forth::words {

// `at`
void at() {
  const cell x = pop();
  console::at(pop(), x);
}

// `emit`
void emit() { terminal::emit(pop()); }

// `cr`
void cr() { terminal::cr(); }

// `rect`
void rect() {
  const cell h = pop();
  console::rect(pop(), h);
}

// `blit`
void blit() {
  const cell x = pop();
  const cell y = pop();
  const cell h = pop();
  console::blit(pop(), h, y, x);
}

}  // namespace forth::words
