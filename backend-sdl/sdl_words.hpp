// forth-sdl's table of console and back-end words, in its order: kept apart
// from the back-end's SDL code so that the in-process tests can build the
// same system.
#pragma once

#include <span>

#include "kernel/builtins.hpp"
#include "kernel/startup.hpp"

namespace forth::sdl {

// Newest first, as `words` lists them: between the kernel's forth chain and
// the console variables.
extern const std::span<const Builtin> kWords;

// Its prelude texts: the core prelude, its own driver-sdl.fs, and the
// libraries of --fast and --std (made by prelude/embed.cmake).
extern const PreludeTexts kPrelude;

}  // namespace forth::sdl
