/*
 * Builds forth-svga's word table as a constant array and exposes it through a span.
 */
#include "backend-svga/svga_words.hpp"

#include "backend-svga/svga_backend.hpp"
#include "console/drawing.hpp"

namespace forth::svga {

namespace {
// setmode, a C++ function that pops the mode itself, gets its entry here through builtin::cpp.
constexpr Builtin kOrder[] = {builtin::cpp("setmode", "( mode -- )", words::setmode),
                              console::builtin::rect,
                              console::builtin::emit,
                              console::builtin::cr,
                              console::builtin::blit,
                              console::builtin::at,
                              builtin::key,
                              builtin::bye};
}  // namespace

// Constant-initialised, so it is ready before any start-up code runs.
constinit const std::span<const Builtin> kWords = kOrder;

}  // namespace forth::svga
