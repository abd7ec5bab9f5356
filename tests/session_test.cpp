// A short session at the keyboard, as a user types it.
#include "tests/harness.hpp"

namespace forth::testing {
namespace {

using Session = Forth;

TEST_F(Session, TypedLinesAreEchoedAndInterpreted) {
  boot();
  EXPECT_EQ(stack(), std::vector<std::int32_t>{});
  type("2 3 + .\n");
  EXPECT_EQ(text_at(8), "2 3 + .");
  EXPECT_EQ(text_at(16), "5");
  type("cr : sq dup * ; 7 sq .\n5 stars\n");
  EXPECT_EQ(text_at(16), "5 cr : sq dup * ; 7 sq .");
  EXPECT_EQ(text_at(32), "49 5 stars");
  EXPECT_EQ(text_at(40), "*****");
}

}  // namespace
}  // namespace forth::testing
