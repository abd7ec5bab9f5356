// display.cpp: the display in use, and what the library tells about it.
#include "display.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <initializer_list>

namespace vgalib {

Display display;

void tell(const char* reason, const char* more) {
  char line[512];
  std::size_t used = 0;
  for (const char* part : {static_cast<const char*>(program_invocation_short_name),
                           ": ",
                           static_cast<const char*>(display.framebuffer_path),
                           ": ",
                           reason,
                           more})
    for (; *part && used < sizeof line - 1; ++part) line[used++] = *part;
  line[used++] = '\n';
  [[maybe_unused]] ssize_t written = write(2, line, used);
}

}  // namespace vgalib
