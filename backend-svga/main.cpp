// forth-svga: the kernel, the console and the prelude on a graphics mode of
// the Linux console.
#include "backend-svga/svga_backend.hpp"
#include "kernel/startup.hpp"
#include "prelude/prelude.hpp"

int main() {
  forth::init(forth::Program::svga);
  forth::svga::display_init();
  forth::boot(forth::prelude::svga.core, forth::prelude::svga.driver);
  forth::interpret_keyboard();
}
