// forth-svga: the kernel, the console and the prelude on a graphics mode of
// the Linux console.
#include <unistd.h>

#include "backend-svga/svga_backend.hpp"
#include "backend-svga/svga_words.hpp"
#include "kernel/diagnostics.hpp"
#include "kernel/line_editing.hpp"
#include "kernel/output_copy.hpp"
#include "kernel/program.hpp"

namespace {

void open_display(const forth::CommandLine&) {
  forth::svga::display_init();
  // Nothing may be written under the picture.
  if (forth::svga::shows_picture_on(2)) forth::diagnostics::silence();
  if (forth::svga::shows_picture_on(1)) forth::output_copy::keep_off_standard_output();
  // A terminal has shown the keys as they were typed: a copy of the echo
  // would show each line twice.
  forth::output_copy::set_echo_copied(isatty(0) != 1);
  if (forth::line_editing::editing() && forth::svga::shows_picture_on(0)) forth::svga::take_keyboard_terminal();
}

constinit const forth::Program kForthSvga{
    {"forth-svga",
     "A native-code Forth for IA-32, on a 256-colour graphics mode of the Linux console,\n"
     "reading its keys from standard input."},
    forth::svga::kWords,
    forth::svga::kPrelude,
    open_display,
    true,
};

}  // namespace

int main(int argc, char** argv) { forth::run(kForthSvga, argc, argv); }
