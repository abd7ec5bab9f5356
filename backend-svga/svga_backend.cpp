#include "backend-svga/svga_backend.hpp"

#include <unistd.h>

#include <cerrno>

#include "kernel/backend.hpp"
#include "kernel/input.hpp"
#include "vga.h"

namespace forth::svga {

namespace {

[[noreturn]] void leave(int status) {
  vga_setmode(TEXT);
  _exit(status);
}

}  // namespace

Mode set_mode(cell mode) {
  vga_setmode(static_cast<int>(mode));
  vga_setlinearaddressing();
  return {vga_getgraphmem(), static_cast<cell>(vga_getxdim()), static_cast<cell>(vga_getydim())};
}

void display_init() {
  vga_init();
  vga_setmode(G320x200x256);
  vga_setlinearaddressing();
  *vm.frame = addr_of(vga_getgraphmem());
}

bool shows_picture_on(int fd) { return vga_shows_on(fd) == 1; }

}  // namespace forth::svga

namespace forth::backend {

cell key() {
  // Whatever was drawn is on the screen while the program waits.
  vga_present();
  for (;;) {
    // A read that found nothing would block where an interrupt cannot end it.
    if (!input::wait_for_input(0, -1)) continue;
    byte c;
    const ssize_t n = ::read(0, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    // The end of the input ends the session as bye does; a failed read is
    // no success.
    svga::leave(n == 0 ? 0 : 1);
  }
}

void bye() { svga::leave(0); }

Framebuffer framebuffer() {
  return {vga_getgraphmem(), static_cast<std::size_t>(vga_getxdim()) * static_cast<std::size_t>(vga_getydim())};
}

void after_fault() {}

void fatal_fault() { vga_restore(); }

}  // namespace forth::backend
