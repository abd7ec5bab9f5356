// pixel_conversion.h: turning 8-bit palette-index pictures into a device's
// own pixels.
#pragma once

#include <linux/fb.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "palette.h"

namespace vgalib {

// A device's pixel layout, as its framebuffer reports it.
struct PixelFormat {
  unsigned bytes_per_pixel;  // 1 to 4, stored in the machine's byte order
  bool indexed;              // pseudocolour: a pixel is the palette index itself
  fb_bitfield red, green, blue, transp;
};

// The device pixel for each of the 256 palette indexes.
using PixelTable = std::array<std::uint32_t, 256>;

// Each component is cut (or widened) to its field's length and shifted to
// its offset; a transparency field is filled, so every pixel is opaque.
PixelTable make_pixel_table(const PixelFormat& format, const std::array<Rgb, 256>& palette);

// For a device whose colour map is fixed (`device`, its colours): each
// palette index as the device's index of the nearest colour (by the sum of
// the squared differences of the components; the lowest index of equals).
PixelTable nearest_colours(const std::array<Rgb, 256>& device, const std::array<Rgb, 256>& palette);

// A place in device memory: the first pixel and the distance between rows.
struct Surface {
  unsigned char* pixels;
  std::size_t pitch;
  unsigned bytes_per_pixel;
};

// Converts `height` rows of `width` indexes, `source_pitch` bytes apart, into
// `target`, each index as a square block of `scale` x `scale` device pixels.
void convert_rows(const unsigned char* source,
                  std::size_t source_pitch,
                  unsigned width,
                  unsigned height,
                  const PixelTable& table,
                  const Surface& target,
                  unsigned scale = 1);

// Sets a `width` x `height` rectangle of `target` to the pixel `value`.
void fill_rows(const Surface& target, unsigned width, unsigned height, std::uint32_t value);

}  // namespace vgalib
