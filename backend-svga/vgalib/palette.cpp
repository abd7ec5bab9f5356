// palette.cpp: the standard VGA default palette, built from its rules.
#include "palette.h"

namespace vgalib {
namespace {

// The VGA DAC has 6 bits a component; 8 bits repeat the top bits at the
// bottom, so 0x3F becomes 0xFF and 0x2A becomes 0xAA.
constexpr std::uint8_t widen(int dac) { return static_cast<std::uint8_t>((dac << 2) | (dac >> 4)); }

constexpr Rgb dac_colour(int r, int g, int b) { return Rgb{widen(r), widen(g), widen(b)}; }

constexpr std::array<Rgb, 256> build() {
  std::array<Rgb, 256> p{};
  int i = 0;

  // 0-15: the EGA colours; colour 6 is brown (half green) rather than dark yellow.
  for (; i < 16; ++i) {
    int bright = (i & 8) ? 0x15 : 0;
    int r = ((i & 4) ? 0x2A : 0) + bright;
    int g = ((i & 2) ? 0x2A : 0) + bright;
    int b = ((i & 1) ? 0x2A : 0) + bright;
    if (i == 6) g = 0x15;
    p[static_cast<std::size_t>(i)] = dac_colour(r, g, b);
  }

  // 16-31: grey ramp.
  constexpr int grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int k = 0; k < 16; ++k, ++i) p[static_cast<std::size_t>(i)] = dac_colour(grey[k], grey[k], grey[k]);

  // 32-247: for each brightness (full, dim, dark) and saturation (high,
  // moderate, low), 24 hues from blue through magenta, red, yellow, green
  // and cyan back towards blue.  Each ring uses five component levels,
  // from the ring's lowest (v[0]) to its highest (v[4]).
  constexpr int rings[9][5] = {
      {0, 16, 31, 47, 63},
      {31, 39, 47, 55, 63},
      {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},
      {14, 17, 21, 24, 28},
      {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},
      {8, 10, 12, 14, 16},
      {11, 12, 13, 15, 16},
  };
  for (const auto& v : rings) {
    for (int h = 0; h < 24; ++h, ++i) {
      int k = h % 4;
      int up = v[k], down = v[4 - k], lo = v[0], hi = v[4];
      int r = 0, g = 0, b = 0;
      switch (h / 4) {
        case 0:
          r = up, g = lo, b = hi;
          break;  // blue -> magenta
        case 1:
          r = hi, g = lo, b = down;
          break;  // magenta -> red
        case 2:
          r = hi, g = up, b = lo;
          break;  // red -> yellow
        case 3:
          r = down, g = hi, b = lo;
          break;  // yellow -> green
        case 4:
          r = lo, g = hi, b = up;
          break;  // green -> cyan
        default:
          r = lo, g = down, b = hi;
          break;  // cyan -> blue
      }
      p[static_cast<std::size_t>(i)] = dac_colour(r, g, b);
    }
  }

  // 248-255 stay black.
  return p;
}

constexpr std::array<Rgb, 256> kDefaultPalette = build();

}  // namespace

const std::array<Rgb, 256>& default_palette() { return kDefaultPalette; }

}  // namespace vgalib
