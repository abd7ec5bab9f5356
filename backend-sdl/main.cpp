// forth-sdl: the kernel, the console and the prelude on an SDL 1.2 window.
#include "backend-sdl/sdl_backend.hpp"
#include "kernel/startup.hpp"
#include "prelude/prelude.hpp"

int main() {
  forth::init(forth::Program::sdl);
  forth::sdl::video_init();
  forth::boot(forth::prelude::sdl.core, forth::prelude::sdl.driver);
  forth::interpret_keyboard();
}
