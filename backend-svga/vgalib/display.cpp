// display.cpp: the display in use, and what the library tells about it.
#include "display.h"

#include <cerrno>

#include "trace.h"

namespace vgalib {

Display display;

void tell(const char* reason, const char* more) {
  write_line({program_invocation_short_name, ": ", display.framebuffer_path, ": ", reason, more});
}

}  // namespace vgalib
