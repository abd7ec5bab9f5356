// The prelude words that the kernel and the console run or read by name
// (and setmode's report, forth-svga's own phrase): each program's prelude
// has every one, each does what its kernel word takes it for, and the one
// found is the newest of its name.
#include "kernel/late_bound.hpp"

#include <string>
#include <vector>

#include "backend-svga/svga_backend.hpp"
#include "console/drawing.hpp"
#include "tests/files.hpp"
#include "tests/harness.hpp"

namespace forth::testing {
namespace {

using Stack = std::vector<std::int32_t>;

class LateBound : public Forth, public ::testing::WithParamInterface<System> {
 protected:
  void SetUp() override { boot(GetParam()); }
};

// What recovery resets is the prelude's own cells, found by their names.
TEST_P(LateBound, TheVariablesReadByNameAreThePreludes) {
  EXPECT_EQ(late_bound::cells_of(late_bound::kOffset), ptr<cell>(value_of("offset")));
  EXPECT_EQ(vm.offset, ptr<cell>(value_of("offset")));
  EXPECT_EQ(*late_bound::cells_of(late_bound::kAsmbase), value_of("asmbase"));
  EXPECT_EQ(vm.asmbase, value_of("asmbase"));
  EXPECT_EQ(late_bound::cells_of(late_bound::kRsp), ptr<cell>(value_of("rsp")));
  EXPECT_EQ(vm.rsp, ptr<cell>(value_of("rsp")));
  EXPECT_EQ(late_bound::variable_cell(late_bound::kBgColor), ptr<cell>(value_of("bgColor")));
  // A background that is no longer a variable is not read as one.
  eval(": bgColor 3 ;");
  EXPECT_EQ(late_bound::variable_cell(late_bound::kBgColor), nullptr);
  EXPECT_EQ(late_bound::cells_of("no-such-word"), nullptr);
}

// Each phrase with the arguments its kernel word gives it: a result for the
// caller, or the stack as it was.
TEST_P(LateBound, EachPhraseDoesWhatItsWordTakesItFor) {
  struct Case {
    const char* name;
    const late_bound::Phrase& phrase;
    Stack arguments;
    Stack after;
  };
  const Case cases[] = {
      {"then's branch offset", late_bound::kBranchOffset, {110, 100}, {9}},
      {"depth's cells", late_bound::kDivide, {1, 2, 12, 4}, {1, 2, 3}},
      {"bytes' db,", late_bound::kDbComma, {7, 0xAB}, {7}},
      {"cr's scroll", late_bound::kScroll, {1, 2}, {1, 2}},
      {"setmode's report", svga::kSetmodeReport, {5}, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_stack();
    eval("0 color ! clear 16 0 at 65 emit 464 40 at");
    for (std::int32_t x : c.arguments) push(static_cast<cell>(x));
    const cell offset = *vm.offset;
    late_bound::run(c.phrase);
    EXPECT_EQ(stack(), c.after);
    if (&c.phrase == &late_bound::kDbComma) {
      EXPECT_EQ(*vm.offset, offset + 1);
      EXPECT_EQ(*ptr(offset), 0xAB);
      *vm.offset = offset;
    }
    if (&c.phrase == &late_bound::kScroll) {
      EXPECT_EQ(text_at(8), "A");
      EXPECT_EQ(*vm.xy, console::cursor(0, 464));
    }
    if (&c.phrase == &svga::kSetmodeReport) {
      EXPECT_EQ(text_at(8), "640 x 480");
    }
  }
}

// Run anew each time: a definition made later takes the prelude's place,
// and what a scroll of the user's leaves on the stack is dropped.
TEST_P(LateBound, TheNewestDefinitionRuns) {
  eval(": / 2drop 7 ; : scroll 99 98 ;");
  push(12);
  push(4);
  late_bound::run(late_bound::kDivide);
  EXPECT_EQ(stack(), Stack{7});
  late_bound::run(late_bound::kScroll);
  EXPECT_EQ(stack(), Stack{7});
}

// A word of the user's whose name a phrase holds (its numbers too: a word
// named `1`) changes what the kernel word does: the glossary quotes each
// phrase whole, where it warns of the names the kernel calls.
TEST(LateBoundInTheGlossary, EachPhraseIsQuotedWhereTheGlossaryWarnsOfThem) {
  const std::string glossary = file_text(FORTH_GLOSSARY);
  const std::string start = "- **The kernel calls some prelude words by name**";
  const std::size_t begin = glossary.find(start);
  ASSERT_NE(begin, std::string::npos);
  std::string warning = glossary.substr(begin, glossary.find("\n- **", begin + 1) - begin);
  for (char& c : warning)
    if (c == '\n') c = ' ';
  // Lines are wrapped: runs of spaces are one.
  std::string joined;
  for (char c : warning)
    if (!(c == ' ' && !joined.empty() && joined.back() == ' ')) joined += c;
  for (const late_bound::Phrase* p :
       {&late_bound::kScroll, &late_bound::kBranchOffset, &late_bound::kDivide, &svga::kSetmodeReport}) {
    std::string quoted(1, '`');
    quoted += p->text;
    quoted += '`';
    EXPECT_NE(joined.find(quoted), std::string::npos) << p->text;
  }
  EXPECT_NE(joined.find("`: 1 2 ;`"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Both, LateBound, ::testing::Values(System::sdl, System::svga), system_name);

}  // namespace
}  // namespace forth::testing
