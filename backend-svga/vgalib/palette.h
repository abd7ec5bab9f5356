// palette.h: the colours in which the 256-colour modes show their pixels.
#pragma once

#include <array>
#include <cstdint>

namespace vgalib {

struct Rgb {
  std::uint8_t red, green, blue;
};

// The standard VGA default palette, 8 bits a component: the 16 EGA colours,
// a 16-step grey ramp, 9 rings of 24 hues (3 brightnesses x 3 saturations)
// and 8 blacks.
const std::array<Rgb, 256>& default_palette();

}  // namespace vgalib
