#include "tests/test_backend.hpp"

#include <cstdlib>

#include "kernel/backend.hpp"

namespace forth::testing {

namespace {
TestBackend state;
constexpr std::size_t kLargestMode = 1024 * 768;
}  // namespace

TestBackend& test_backend() { return state; }

void reset_test_backend() {
  state.keys.clear();
  state.memory.assign(kLargestMode, 0);
  state.visible = 640 * 480;
  state.drawings.clear();
  state.locked = 0;
  state.said_bye = false;
  state.out = nullptr;
}

}  // namespace forth::testing

namespace forth::backend {

using testing::state;

cell key() {
  if (state.keys.empty()) {
    if (state.out == nullptr) std::abort();  // a test read past its input
    siglongjmp(*state.out, 1);
  }
  byte c = state.keys.front();
  state.keys.pop_front();
  return c;
}

void bye() {
  state.said_bye = true;
  if (state.out == nullptr) std::abort();
  siglongjmp(*state.out, 2);
}

Framebuffer framebuffer() { return {state.memory.data(), state.visible}; }

Mode set_mode(cell mode) {
  cell w = 640, h = 480;
  if (mode == 0) w = 80, h = 25;
  if (mode == 5) w = 320, h = 200;
  state.visible = std::size_t{w} * h;
  return {state.memory.data(), w, h};
}

void after_fault() { state.locked = 0; }

void fatal_fault() {}

void draw_begin(byte* first, cell w, cell h, cell stride) {
  ++state.locked;
  state.drawings.push_back({first, w, h, stride});
}

void draw_end() { --state.locked; }

}  // namespace forth::backend
