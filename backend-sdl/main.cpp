// forth-sdl: the kernel, the console and the prelude on an SDL 1.2 window.
#include "backend-sdl/sdl_backend.hpp"
#include "kernel/command_line.hpp"
#include "kernel/diagnostics.hpp"
#include "kernel/startup.hpp"
#include "prelude/prelude.hpp"

int main(int argc, char** argv) {
  // Every file is read before the window opens: a missing one is reported
  // without a window flashing by. The texts live as long as the program.
  const auto line =
      forth::read_command_line(argc, argv, {"forth-sdl", "A native-code Forth for IA-32, in a 640x480 SDL window."});
  forth::init(forth::Program::sdl);
  forth::diagnostics::init();
  forth::sdl::video_init();
  const forth::prelude::Texts& prelude = forth::prelude::sdl;
  forth::boot(prelude.core, prelude.driver, line.fast ? prelude.fast : std::string_view{});
  for (const auto& file : line.files) forth::evaluate_file(file);
  forth::interpret_keyboard();
}
