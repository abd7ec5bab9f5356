// forth-svga: the kernel, the console and the prelude on a graphics mode of
// the Linux console.
#include "backend-svga/svga_backend.hpp"
#include "backend-svga/svga_words.hpp"
#include "kernel/diagnostics.hpp"
#include "kernel/program.hpp"

namespace {

void open_display(const forth::CommandLine&) {
  forth::svga::display_init();
  // Nothing may be written under the picture.
  if (forth::svga::shows_picture_on(2)) forth::diagnostics::silence();
}

constinit const forth::Program kForthSvga{
    {"forth-svga",
     "A native-code Forth for IA-32, on a 256-colour graphics mode of the Linux console,\n"
     "reading its keys from standard input."},
    forth::svga::kWords,
    forth::prelude::svga,
    open_display,
};

}  // namespace

int main(int argc, char** argv) { forth::run(kForthSvga, argc, argv); }
