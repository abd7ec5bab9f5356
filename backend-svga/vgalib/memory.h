// memory.h: ordinary memory, for graphics memory that no device shows and
// for the converted path's copy.
#pragma once

#include <cstddef>

namespace vgalib {

struct Region {
  unsigned char* base = nullptr;
  std::size_t length = 0;
};

// Ordinary memory, cleared; an empty region when there is none.  With the
// other memory sources in vga.cpp.
Region map_anonymous(std::size_t length);

}  // namespace vgalib
