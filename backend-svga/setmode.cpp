// forth-svga's own word: the mode switch, with the console brought up to date.
#include "backend-svga/svga_backend.hpp"
#include "console/drawing.hpp"

namespace forth::words {

// `setmode` switches the video mode, brings the console variables up to
// date, clears the screen and reports the new size
void setmode() {
  const svga::Mode mode = svga::set_mode(pop());
  *vm.frame = addr_of(mode.memory);
  *vm.hp = mode.width;
  *vm.hc = mode.width / console::kGlyphSize;
  *vm.vp = mode.height;
  *vm.vc = mode.height / console::kGlyphSize;
  late_bound::run(svga::kSetmodeReport);
}

}  // namespace forth::words
