#include "tests/harness.hpp"

#include "kernel/interpreter.hpp"

namespace forth::testing {
namespace {

using Interpreter = Forth;

TEST_F(Interpreter, NumbersLandOnTheStack) {
  eval("1 2 3");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{1, 2, 3}));
}

}  // namespace
}  // namespace forth::testing
