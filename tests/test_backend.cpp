/*
 * Implements the kernel's back-end and the svga mode switch over one shared in-process state, so
 * tests run without a terminal or screen. A test resets that state, queues keys and sets `out` to
 * a filled jump buffer. Control then leaves the kernel by a jump there, with 1 when keys run out
 * and 2 from bye().
 */
#include "tests/test_backend.hpp"

#include <algorithm>
#include <cstdlib>

#include "backend-svga/svga_backend.hpp"
#include "kernel/backend.hpp"
#include "modes.h"

namespace forth::testing {

namespace {
TestBackend state;
const vgalib::Mode* current = vgalib::find_mode(TEXT);  // forth-svga's mode
constexpr std::size_t largest_mode() {
  std::size_t largest = 0;
  for (const vgalib::Mode& m : vgalib::kModes) largest = std::max(largest, vgalib::size_of(m));
  return largest;
}
constexpr std::size_t kLargestMode = largest_mode();
}  // namespace

TestBackend& test_backend() { return state; }

void reset_test_backend() {
  state.keys.clear();
  // Room for the largest mode at once, so set_mode only adjusts `visible` and the framebuffer's
  // address stays the same.
  state.memory.assign(kLargestMode, 0);
  state.visible = 640 * 480;
  state.drawings.clear();
  state.locked = 0;
  state.out = nullptr;
  state.on_draw = nullptr;
  current = vgalib::find_mode(TEXT);
}

}  // namespace forth::testing

namespace forth::backend {

using testing::state;

cell key() {
  if (state.keys.empty()) {
    if (state.out == nullptr) std::abort();  // a test read past its input
    siglongjmp(*state.out, 1);
  }
  const cell c = state.keys.front();
  state.keys.pop_front();
  return c;
}

bool key_ready() { return !state.keys.empty(); }

void bye() {
  if (state.out == nullptr) std::abort();
  siglongjmp(*state.out, 2);
}

Framebuffer framebuffer() { return {state.memory.data(), state.visible}; }

// A fault between draw_begin and draw_end skips the decrement, so the count restarts at zero.
void after_fault() { state.locked = 0; }

void fatal_fault() {}

void draw_begin(byte* first, cell w, cell h, cell stride) {
  ++state.locked;
  state.drawings.push_back({first, w, h, stride});
  // Runs last, so the hook already sees the raised count and the recorded drawing.
  if (state.on_draw != nullptr) state.on_draw(state.drawings.back());
}

void draw_end() { --state.locked; }

}  // namespace forth::backend

namespace forth::svga {

// The video library's modes, all in the test back-end's one framebuffer; as
// in the library, a number it does not know changes nothing.
Mode set_mode(cell mode) {
  using testing::current;
  if (const vgalib::Mode* m = vgalib::find_mode(static_cast<int>(mode))) current = m;
  testing::state.visible = vgalib::size_of(*current);
  return {testing::state.memory.data(), current->width, current->height};
}

}  // namespace forth::svga
