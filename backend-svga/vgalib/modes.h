// modes.h: the graphics modes the library knows, by svgalib's numbers, and
// their sizes.  One byte a pixel in every graphics mode; TEXT is reported
// as 80 x 25.
#pragma once

#include <cstddef>

#include "vga.h"

namespace vgalib {

struct Mode {
  int number;
  unsigned width, height;
};

inline constexpr Mode kModes[] = {
    {TEXT, 80, 25},
    {G320x200x256, 320, 200},
    {G640x480x256, 640, 480},
    {G800x600x256, 800, 600},
    {G1024x768x256, 1024, 768},
};

// The mode of that number, or nullptr.
constexpr const Mode* find_mode(int number) {
  for (const Mode& m : kModes)
    if (m.number == number) return &m;
  return nullptr;
}

constexpr std::size_t size_of(const Mode& m) { return std::size_t{m.width} * m.height; }

}  // namespace vgalib
