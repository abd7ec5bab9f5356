// forth-sdl: the kernel, the console and the prelude on an SDL 1.2 window.
#include "backend-sdl/sdl_backend.hpp"
#include "backend-sdl/sdl_words.hpp"
#include "kernel/program.hpp"

namespace {

void open_window(const forth::CommandLine& line) { forth::sdl::video_init(line.scale); }

constinit const forth::Program kForthSdl{
    {"forth-sdl", "A native-code Forth for IA-32, in a 640x480 SDL window.", true},
    forth::sdl::kWords,
    forth::sdl::kPrelude,
    open_window,
    false,
};

}  // namespace

int main(int argc, char** argv) { forth::run(kForthSdl, argc, argv); }
