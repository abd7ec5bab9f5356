// forth-svga: the kernel, the console and the prelude on a graphics mode of
// the Linux console.
#include "backend-svga/svga_backend.hpp"
#include "kernel/command_line.hpp"
#include "kernel/diagnostics.hpp"
#include "kernel/startup.hpp"
#include "prelude/prelude.hpp"

int main(int argc, char** argv) {
  // Every file is read before the console leaves text mode, so that what is
  // wrong with one can be read there. The texts live as long as the program.
  const auto line =
      forth::read_command_line(argc,
                               argv,
                               {"forth-svga",
                                "A native-code Forth for IA-32, on a 256-colour graphics mode of the Linux console,\n"
                                "reading its keys from standard input."});
  forth::init(forth::Program::svga);
  forth::diagnostics::init();
  forth::svga::display_init();
  // Nothing may be written under the picture.
  if (forth::svga::shows_picture_on(2)) forth::diagnostics::silence();
  const forth::prelude::Texts& prelude = forth::prelude::svga;
  forth::boot(prelude.core, prelude.driver, line.fast ? prelude.fast : std::string_view{});
  for (const auto& file : line.files) forth::evaluate_file(file);
  forth::interpret_keyboard();
}
