/*
 * Builds forth-sdl's word table as a constant array and exposes it through a span.
 */
#include "backend-sdl/sdl_words.hpp"

#include "console/drawing.hpp"

namespace forth::sdl {

namespace {
constexpr Builtin kOrder[] = {console::builtin::cr,
                              console::builtin::at,
                              builtin::bye,
                              console::builtin::emit,
                              console::builtin::rect,
                              console::builtin::blit,
                              builtin::key};
}  // namespace

// A view of kOrder, whose static storage keeps it valid throughout the run.
constinit const std::span<const Builtin> kWords = kOrder;

}  // namespace forth::sdl
