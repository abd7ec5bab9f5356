// The cases of a two-way table: a line typed after a 99, with `depth` after
// it, run on a system without --fast and on one with it, the two results
// compared; and what the line must leave.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace forth::testing {

// A stack (below the 99, without the depth), a fault (whose report the two
// ways must share), or whatever the system without --fast leaves.
enum class Expect { stack, fault, as_plain };
struct Case {
  std::string line;
  Expect expect;
  std::vector<std::int32_t> stack;
};
inline Case yields(const char* line, std::vector<std::int32_t> stack) {
  return {line, Expect::stack, std::move(stack)};
}
inline Case faults(const char* line) { return {line, Expect::fault, {}}; }
inline Case as_plain(const char* line) { return {line, Expect::as_plain, {}}; }

// What a `stack` case leaves in all: the 99, its items, and the depth.
inline std::vector<std::int32_t> whole_stack(const Case& c) {
  std::vector<std::int32_t> want{99};
  want.insert(want.end(), c.stack.begin(), c.stack.end());
  want.push_back(static_cast<std::int32_t>(want.size()));
  return want;
}

}  // namespace forth::testing
