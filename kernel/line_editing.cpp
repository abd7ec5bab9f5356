#include "kernel/line_editing.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kernel/backend.hpp"
#include "kernel/late_bound.hpp"
#include "kernel/output_copy.hpp"
#include "kernel/terminal.hpp"

namespace forth::line_editing {

namespace {

bool on = false;

// The lines entered, newest last, as many as fit: an empty line is not
// kept, nor one that repeats the newest.
struct Lines {
  static constexpr int kMost = 64;
  byte text[kMost][kTibSize];
  cell len[kMost];
  int count = 0;
  int next = 0;  // the slot the next line takes
  // The line `back` lines before the end, 1 the newest; back <= count.
  int slot(int back) const { return (next - back + kMost) % kMost; }
  void add(const byte* t, cell n) {
    if (n == 0) return;
    if (count > 0 && len[slot(1)] == n && std::memcmp(text[slot(1)], t, n) == 0) return;
    std::memcpy(text[next], t, n);
    len[next] = n;
    next = (next + 1) % kMost;
    count = std::min(count + 1, kMost);
  }
} lines;

// The cursor's position as two 16-bit halves (x high, y low), as `xy` holds
// it.
std::int16_t x_of(cell xy) { return static_cast<std::int16_t>(xy >> 16); }
std::int16_t y_of(cell xy) { return static_cast<std::int16_t>(xy & 0xFFFF); }
cell at(std::int32_t x, std::int32_t y) {
  return (static_cast<cell>(x) & 0xFFFF) << 16 | (static_cast<cell>(y) & 0xFFFF);
}

// The line as it is being typed: its bytes are tib's, and where each one's
// glyph stands on the screen, so that it can be taken back there.
struct Line {
  cell len = 0;
  cell where[kTibSize];
  bool too_long = false;
} line;

cell background() {
  const cell* const bg = late_bound::variable_cell(late_bound::kBgColor);
  return bg != nullptr ? *bg : *vm.color;
}

// Echoes the byte at the end of the line. A glyph that broke the line at
// the bottom of the screen scrolled what stood above it: the positions of
// the glyphs before it move with the picture.
void echo(byte c) {
  vm.tib[line.len] = c;
  terminal::emit(c);
  const cell xy = *vm.xy;
  const cell here = at(x_of(xy) - terminal::kGlyphSize, y_of(xy));
  if (line.len > 0) {
    const cell before = line.where[line.len - 1];
    const bool broke = x_of(here) <= x_of(before);
    const std::int32_t moved = y_of(here) - (y_of(before) + (broke ? terminal::kGlyphSize : 0));
    if (moved != 0) {
      for (cell i = 0; i < line.len; ++i) line.where[i] = at(x_of(line.where[i]), y_of(line.where[i]) + moved);
    }
  }
  line.where[line.len++] = here;
  vm.line_end = vm.tib + line.len;
}

void take_back() {
  if (line.len == 0) return;
  const cell xy = line.where[--line.len];
  vm.line_end = vm.tib + line.len;
  // A glyph that scrolled off the top is gone already.
  if (y_of(xy) >= 0) {
    terminal::erase_glyph(xy, background());
  } else {
    *vm.xy = xy;
  }
}

void type_char(byte c) {
  if (line.len == kTibSize) {
    line.too_long = true;
    return;
  }
  echo(c);
}

// The line becomes `n` bytes at `text`, on the screen too.
void replace(const byte* text, cell n) {
  while (line.len > 0) take_back();
  line.too_long = false;
  for (cell i = 0; i < n; ++i) echo(text[i]);
}

// Recall: `back` lines before the one being typed, which is kept meanwhile.
struct Recall {
  int back = 0;
  byte typed[kTibSize];
  cell typed_len = 0;
} recall;

void go_back() {
  if (recall.back == lines.count) return;
  if (recall.back == 0) {
    recall.typed_len = line.len;
    std::memcpy(recall.typed, vm.tib, line.len);
  }
  ++recall.back;
  const int s = lines.slot(recall.back);
  replace(lines.text[s], lines.len[s]);
}

void go_forward() {
  if (recall.back == 0) return;
  --recall.back;
  if (recall.back == 0) {
    replace(recall.typed, recall.typed_len);
  } else {
    const int s = lines.slot(recall.back);
    replace(lines.text[s], lines.len[s]);
  }
}

// Ctrl-D.
constexpr cell kEndOfInput = 4;

// No key left over.
constexpr cell kNothing = ~cell{0};

// After ESC: a control sequence (ESC [, parameters, a final byte) or a
// single-shift one (ESC O, a final byte), of which the arrows up and down
// mean something and the rest nothing. Returns a key that ends the
// sequence otherwise (or follows an ESC that starts none), to be taken as
// typed, or kNothing.
cell escape() {
  cell c = backend::key();
  if (c != '[' && c != 'O') return c;
  bool parameters = false;
  for (c = backend::key(); c >= 0x20 && c <= 0x3F; c = backend::key()) parameters = true;
  if (c < 0x40 || c > 0x7E) return c;
  if (!parameters && c == 'A') go_back();
  if (!parameters && c == 'B') go_forward();
  return kNothing;
}

}  // namespace

void set_line_editing(bool editing) { on = editing; }
bool editing() { return on; }

void forget_lines() {
  lines.count = 0;
  lines.next = 0;
}

bool read_edited_line() {
  line.len = 0;
  line.too_long = false;
  recall.back = 0;
  vm.line_end = vm.tib;
  cell c = backend::key();
  for (;;) {
    if (c == 27) {
      c = escape();
      if (c != kNothing) continue;
    } else if (c == '\n') {
      break;
    } else if (c == 8 || c == 127) {
      take_back();
    } else if (c == kEndOfInput) {
      // On an empty line, as a terminal's own editing makes of it: the end
      // of the input, which ends the program as bye does. Later in a line
      // it means nothing.
      if (line.len == 0) {
        output_copy::end_session();
        backend::bye();
      }
    } else if (c == backend::kKeyUp) {
      go_back();
    } else if (c == backend::kKeyDown) {
      go_forward();
    } else if (c <= 0xFF) {
      type_char(static_cast<byte>(c));
    }
    c = backend::key();
  }
  if (line.too_long) return false;
  lines.add(vm.tib, line.len);
  return true;
}

}  // namespace forth::line_editing
