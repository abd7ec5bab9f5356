// forth-svga as a user meets it: a process fed on standard input, its screen
// read back from the graphics memory mapped to a file. Each check waits for
// the program to wait for its next key (it has done all it was given), or,
// for a word that never ends, for the picture to show that it runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "tests/chains.hpp"
#include "tests/programs/program.hpp"

namespace forth::testing {
namespace {

// The screen once everything typed so far has run.
Picture after(Svga& svga, const std::string& keys) {
  svga.type(keys);
  EXPECT_TRUE(svga.idle()) << "forth-svga never came back for a key";
  return svga.screen();
}

TEST(Svga, StartsOnAClearedScreenAndEchoesLines) {
  Svga svga({});
  const Picture s = after(svga, "2 3 + .\n");
  ASSERT_TRUE(s.valid());
  EXPECT_EQ(s.rows(), (std::vector<std::pair<int, std::string>>{{8, "2 3 + ."}, {16, "5"}}));
  // Only the echoed line and the result are drawn; the rest is background 15.
  const auto background = std::count(s.pixels.begin(), s.pixels.end(), 15);
  const auto drawn = std::count(s.pixels.begin(), s.pixels.end(), 0);
  EXPECT_EQ(static_cast<std::size_t>(background + drawn), s.pixels.size());
  EXPECT_GT(drawn, 0);
  EXPECT_EQ(svga.finish(), 0);  // the end of the input ends the session
}

TEST(Svga, WordsEndsWithThisProgramsChain) {
  Svga svga({});
  const Picture s = after(svga, "cr cr words cr 1 .\n");
  // The listing fills rows from y = 32 and is followed by the line holding 1.
  std::string listing;
  int y = 32;
  for (; y < s.height && s.row(y) != "1"; y += 8) {
    std::string r = s.row(y);
    r.resize(80, ' ');
    listing += r;
  }
  ASSERT_LT(y, s.height) << "no line holding 1 after the listing";
  while (!listing.empty() && listing.back() == ' ') listing.pop_back();
  const std::vector<std::string> chain = builtin_forth_chain(Program::svga);
  const std::string tail = std::string(" ").append(joined({std::find(chain.begin(), chain.end(), "h"), chain.end()}));
  ASSERT_GE(listing.size(), tail.size());
  EXPECT_EQ(listing.substr(listing.size() - tail.size()), tail);
}

TEST(Svga, SetmodeSwitchesModesAndReportsTheSize) {
  Svga svga({});
  Picture s = after(svga, "5 setmode\n");
  EXPECT_EQ(s.width, 320);
  EXPECT_EQ(s.height, 200);
  EXPECT_EQ(s.row(8), "320 x 200");
  s = after(svga, "hp @ . vp @ . hc @ . vc @ . depth .\n");
  EXPECT_EQ(s.row(24), "320 200 40 25 0");
  s = after(svga, "10 setmode hp @ . vp @ . hc @ . vc @ .\n");
  EXPECT_EQ(s.row(8), "640 x 480");
  EXPECT_EQ(s.row(16), "640 480 80 60");
}

TEST(Svga, ACarriageReturnIsAGlyphAndEndsNoLine) {
  // "1\r2" is one word, and no number: the rest of its line is dropped. Had
  // the carriage return ended the line, "2 3 ." would print 3.
  Svga svga({});
  const Picture s = after(svga, "1\r2 3 .\n7 .\n");
  EXPECT_EQ(s.row(8), "1\r2 3 .");
  EXPECT_EQ(s.row(16), "7 .");
  EXPECT_EQ(s.row(24), "7");
  svga.type("bye\n");
  EXPECT_EQ(svga.ended(), 0);
}

TEST(Svga, AFaultIsReportedAndTheSessionGoesOn) {
  Svga svga({});
  const Picture s = after(svga, ": sq dup * ;\n0 @\n1 0 /\n7 sq .\n");
  // The report starts a new line after the faulting one; the next line is
  // echoed after it.
  EXPECT_EQ(s.row(16), "0 @");
  EXPECT_EQ(s.row(32), "INVALID ADDRESS 1 0 /");
  EXPECT_EQ(s.row(48), "DIVISION BY ZERO 7 sq .");
  EXPECT_EQ(s.row(56), "49");
}

// SIGINT, as Ctrl-C or kill sends it, abandons what runs as a fault does and
// never ends the program.
TEST(Svga, AnInterruptAbandonsARunawayLoopAndTheSessionGoesOn) {
  Svga svga({});
  // The star shows that the loop has started; rr then runs in Forth code alone.
  svga.type(": sq dup * ; : rr rr ; : r 16 0 at 42 emit rr ; r\n");
  ASSERT_EQ(svga.await([](const Picture& p) { return p.valid() && p.row(16) == "*"; }).row(16), "*");
  svga.signal(SIGINT);
  const Picture s = after(svga, "7 sq depth .s\n");
  EXPECT_EQ(s.row(24), "INTERRUPTED 7 sq depth .s");
  EXPECT_EQ(s.row(32), "49 1");
}

TEST(Svga, AnInterruptAbandonsTheLineBeingTyped) {
  Svga svga({});
  ASSERT_EQ(after(svga, "1 2").row(8), "1 2");
  svga.signal(SIGINT);
  const Picture s = after(svga, "3 .s\n");
  EXPECT_EQ(s.row(16), "INTERRUPTED 3 .s");
  EXPECT_EQ(s.row(24), "3");
}

// SIGTERM and SIGHUP end it, as their default actions do (the video library
// gives the console its text mode first).
class SvgaEnding : public ::testing::TestWithParam<int> {};

TEST_P(SvgaEnding, EndsTheProgramAsTheSignalWould) {
  Svga svga({});
  ASSERT_EQ(after(svga, "2 3 + .\n").row(16), "5");
  svga.signal(GetParam());
  EXPECT_EQ(svga.ended(), 128 + GetParam());
}

INSTANTIATE_TEST_SUITE_P(Signals,
                         SvgaEnding,
                         ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& p) { return sigabbrev_np(p.param); });

// Started with standard input closed: the graphics memory's file must not
// become descriptor 0 (it would be read as keys); reading fails instead.
TEST(SvgaStandardInput, AClosedOneEndsTheProgramAsAReadError) {
  Svga svga({}, {.input_closed = true});
  EXPECT_EQ(svga.ended(), 1);
  // The file still served as the graphics memory: back in TEXT (80 x 25) at
  // the end.
  struct stat st = {};
  ASSERT_EQ(stat(svga.screen_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 80 * 25);
}

// `ulimit -f 100`: the memory file cannot grow to 640 x 480, and the program
// draws into plain memory instead of being ended by SIGXFSZ.
TEST(SvgaUnderFileSizeLimit, ModesTheFileCannotHoldFallBackToMemory) {
  constexpr long kLimit = 100 * 1024;
  Svga svga({}, {.file_size_limit = kLimit});
  EXPECT_EQ(after(svga, "5 setmode\n").row(8), "320 x 200");  // 64,000 bytes: still the file
  svga.type("10 setmode 2 3 + .\nbye\n");
  EXPECT_EQ(svga.ended(), 0);
  struct stat st = {};
  ASSERT_EQ(stat(svga.screen_file().c_str(), &st), 0);
  EXPECT_LE(st.st_size, kLimit);
}

}  // namespace
}  // namespace forth::testing
