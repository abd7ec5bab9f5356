// Look-up goes through an index of the forth chain; the chain keeps the last
// word: the newest definition wins and a rolled-back one leaves no trace.
#include <cstring>
#include <string>

#include "kernel/dictionary.hpp"
#include "tests/harness.hpp"

namespace forth::testing {
namespace {

using Lookup = Forth;

TEST_F(Lookup, NewestDefinitionWinsAmongThousands) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += ": w" + std::to_string(i % 2500) + " " + std::to_string(i) + " ;\n";
  eval(text);
  for (int i = 0; i < 2500; i += 499) {
    SCOPED_TRACE(i);
    clear_stack();
    eval(std::string("w").append(std::to_string(i)));
    EXPECT_EQ(stack(), std::vector<std::int32_t>{7500 + i});
  }
  // Every answer agrees with a walk of the chain.
  for (const char* name : {"w0", "w2499", "emit", "h", "nosuch"}) {
    const cell walked = find_header(*vm.forth_head, reinterpret_cast<const byte*>(name), cell(std::strlen(name)));
    EXPECT_EQ(xt(name), walked ? header::code(walked) : 0u) << name;
  }
}

TEST_F(Lookup, ARolledBackDefinitionLeavesNoTrace) {
  eval(": twice 1 ;\n: twice 2 ;\n");
  type(": twice 3 nosuchword\n");
  eval("twice");
  EXPECT_EQ(stack(), std::vector<std::int32_t>{2});
  type(": fresh-name 4 nosuchword\n");
  EXPECT_EQ(xt("fresh-name"), 0u);
}

TEST_F(Lookup, AChainHeadStoredIntoIsFollowed) {
  eval(": late 9 ;");
  const cell before_late = header::link(*vm.forth_head);
  *vm.forth_head = before_late;  // as a store into the head cell would
  EXPECT_EQ(xt("late"), 0u);
  EXPECT_NE(xt("emit"), 0u);
}

}  // namespace
}  // namespace forth::testing
