// A back-end for in-process tests: keys come from a queue, the framebuffer is
// ordinary memory, and every drawing's rectangle is recorded.
#pragma once

#include <csetjmp>
#include <deque>
#include <vector>

#include "kernel/machine.hpp"

namespace forth::testing {

struct Drawing {
  byte* first;
  cell w;
  cell h;
  cell stride;
};

struct TestBackend {
  std::deque<cell> keys;     // characters, and the arrows' codes
  std::vector<byte> memory;  // the framebuffer
  std::size_t visible = 0;   // bytes of it the current mode shows
  std::vector<Drawing> drawings;
  int locked = 0;  // draw_begin without its draw_end yet
  // Where key() jumps when the queue is empty, and bye() always.
  sigjmp_buf* out = nullptr;
  // Called at each draw_begin, when set: what a test makes happen while
  // something is drawn.
  void (*on_draw)(const Drawing&) = nullptr;
};

TestBackend& test_backend();

// Gives the test back-end a fresh 640 x 480 framebuffer of zeros.
void reset_test_backend();

}  // namespace forth::testing
