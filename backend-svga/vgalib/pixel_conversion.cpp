// pixel_conversion.cpp: palette-index pictures into a device's pixels.
#include "pixel_conversion.h"

#include <cstring>

namespace vgalib {
namespace {

// Cuts by dropping low bits: for a 5-bit field at offset 11, 0xFF becomes 31 and lands as 0xF800.
// An absent field, or one starting beyond bit 31, adds nothing to the pixel.
std::uint32_t place(std::uint32_t component, const fb_bitfield& field) {
  std::uint32_t length = field.length > 16 ? 16 : field.length;
  if (length == 0 || field.offset >= 32) return 0;
  // Widening repeats the component's top bits at the bottom, so full intensity stays full: at 10
  // bits 0xFF gives 0x3FC | 0x3 = 0x3FF. The limit of 16 above keeps the shift by 16 - length from
  // wrapping below zero.
  std::uint32_t value =
      length <= 8 ? component >> (8 - length) : (component << (length - 8)) | (component >> (16 - length));
  return value << field.offset;
}

std::uint32_t filled(const fb_bitfield& field) {
  if (field.length == 0 || field.offset >= 32) return 0;
  // Shifting a 32-bit one by 32 is undefined, so a full-width field takes its mask directly.
  std::uint32_t ones = field.length >= 32 ? 0xFFFFFFFFu : (1u << field.length) - 1;
  return ones << field.offset;
}

// Writes exactly one pixel. The memcpy calls allow an address that is not aligned for the integer
// type.
void store(unsigned char* at, unsigned bytes_per_pixel, std::uint32_t value) {
  switch (bytes_per_pixel) {
    case 1:
      *at = static_cast<unsigned char>(value);
      break;
    case 2: {
      auto v = static_cast<std::uint16_t>(value);
      std::memcpy(at, &v, 2);
      break;
    }
    // Three single bytes, lowest first; a 4-byte write would spill into the next pixel or past the
    // row's end.
    case 3:
      at[0] = static_cast<unsigned char>(value);
      at[1] = static_cast<unsigned char>(value >> 8);
      at[2] = static_cast<unsigned char>(value >> 16);
      break;
    default:
      std::memcpy(at, &value, 4);
      break;
  }
}

}  // namespace

PixelTable make_pixel_table(const PixelFormat& format, const std::array<Rgb, 256>& palette) {
  PixelTable table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    // An identity table lets convert_rows treat indexed devices like the others; the palette is
    // not consulted.
    if (format.indexed) {
      table[i] = static_cast<std::uint32_t>(i);
      continue;
    }
    const Rgb& c = palette[i];
    table[i] =
        place(c.red, format.red) | place(c.green, format.green) | place(c.blue, format.blue) | filled(format.transp);
  }
  return table;
}

PixelTable nearest_colours(const std::array<Rgb, 256>& device, const std::array<Rgb, 256>& palette) {
  PixelTable table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    auto distance = [&](const Rgb& d) {
      const int r = d.red - palette[i].red, g = d.green - palette[i].green, b = d.blue - palette[i].blue;
      // At most 3 x 255 x 255 = 195075, well within an int.
      return r * r + g * g + b * b;
    };
    std::size_t best = 0;
    // The strict comparison keeps the earlier entry on a tie.
    for (std::size_t j = 1; j < device.size(); ++j)
      if (distance(device[j]) < distance(device[best])) best = j;
    table[i] = static_cast<std::uint32_t>(best);
  }
  return table;
}

void convert_rows(const unsigned char* source,
                  std::size_t source_pitch,
                  unsigned width,
                  unsigned height,
                  const PixelTable& table,
                  const Surface& target,
                  unsigned scale) {
  const unsigned bpp = target.bytes_per_pixel;
  const std::size_t row_bytes = std::size_t{width} * scale * bpp;
  for (unsigned y = 0; y < height; ++y) {
    const unsigned char* from = source + y * source_pitch;
    // Source row y starts at device row y x scale: with scale 2, row 3 starts at device row 6.
    unsigned char* to = target.pixels + std::size_t{y} * scale * target.pitch;
    if (scale == 1) {
      switch (bpp) {
        case 1:
          for (unsigned x = 0; x < width; ++x) to[x] = static_cast<unsigned char>(table[from[x]]);
          break;
        case 4:
          for (unsigned x = 0; x < width; ++x) std::memcpy(to + 4 * x, &table[from[x]], 4);
          break;
        default:
          for (unsigned x = 0; x < width; ++x) store(to + bpp * x, bpp, table[from[x]]);
          break;
      }
      continue;
    }
    // One device row of blocks, then the same row again below it.
    unsigned char* at = to;
    if (bpp == 4) {
      for (unsigned x = 0; x < width; ++x)
        for (unsigned k = 0; k < scale; ++k, at += 4) std::memcpy(at, &table[from[x]], 4);
    } else {
      for (unsigned x = 0; x < width; ++x) {
        const std::uint32_t value = table[from[x]];
        for (unsigned k = 0; k < scale; ++k, at += bpp) store(at, bpp, value);
      }
    }
    // Copies the finished row to the scale - 1 rows below. Only row_bytes are copied, leaving any
    // padding up to the pitch untouched; the pitch must be at least row_bytes, or the copies would
    // overlap.
    for (unsigned k = 1; k < scale; ++k) std::memcpy(to + k * target.pitch, to, row_bytes);
  }
}

// The value is already a device pixel, such as a PixelTable entry, and the rectangle must fit the
// target, since nothing is clipped.
void fill_rows(const Surface& target, unsigned width, unsigned height, std::uint32_t value) {
  for (unsigned y = 0; y < height; ++y) {
    unsigned char* to = target.pixels + y * target.pitch;
    for (unsigned x = 0; x < width; ++x) store(to + target.bytes_per_pixel * x, target.bytes_per_pixel, value);
  }
}

}  // namespace vgalib
