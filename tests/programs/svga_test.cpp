// forth-svga as a user meets it: a process fed on standard input, its screen
// read back from the graphics memory mapped to a file. Each check waits for
// the program to wait for its next key (it has done all it was given), or,
// for a word that never ends, for the picture to show that it runs.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/chains.hpp"
#include "tests/files.hpp"
#include "tests/programs/program.hpp"

namespace forth::testing {
namespace {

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
  const std::vector<std::string> chain = builtin_forth_chain(System::svga);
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

// forth-svga draws straight into video memory: nothing is served while a
// word runs, and the kernel keeps no timer for it (forth-sdl keeps one, a
// POSIX timer, for its window; /proc lists those alone).
TEST(Svga, KeepsNoTimer) {
  Svga svga({});
  after(svga, "1 .\n");
  const std::optional<std::vector<std::string>> timers = process_timers(svga.pid());
  ASSERT_TRUE(timers.has_value());
  EXPECT_EQ(*timers, std::vector<std::string>{});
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

// With --fast the loop is code copied in place, with no call left in it to
// wait for: SIGINT abandons it all the same.
TEST(Svga, AnInterruptAbandonsALoopOfInlinedCode) {
  Svga svga({"--fast"});
  svga.type(": inc 1 + ; : rr inc 3 * 5 - dup 7 = drop rr ; : r 16 0 at 42 emit 0 rr ; r\n");
  ASSERT_EQ(svga.await([](const Picture& p) { return p.valid() && p.row(16) == "*"; }).row(16), "*");
  svga.signal(SIGINT);
  const Picture s = after(svga, "7 inc depth .s\n");
  EXPECT_EQ(s.row(24), "INTERRUPTED 7 inc depth .s");
  EXPECT_EQ(s.row(32), "8 1");
}

// The same under --std --fast: a do loop of inlined words inside an endless
// loop, with no call in either.
TEST(Svga, AnInterruptAbandonsAStandardLoopOfInlinedCode) {
  Svga svga({"--std", "--fast"});
  svga.type(": inc 1+ ; : rr begin 1000 0 do i inc 3 * 5 - 7 = drop loop again ;\n");
  svga.type(": r 0 5 at-xy 42 emit rr ; r\n");
  ASSERT_EQ(svga.await([](const Picture& p) { return p.valid() && p.row(40) == "*"; }).row(40), "*");
  svga.signal(SIGINT);
  const Picture s = after(svga, "7 inc depth .s\n");
  EXPECT_EQ(s.row(48), "INTERRUPTED 7 inc depth .s <2> 8 1  ok");
}

// A loop laid as register code: its items never leave the registers and
// nothing in it calls; SIGINT abandons it, and the stack it leaves is the
// empty one.
TEST(Svga, AnInterruptAbandonsALoopOfRegisterCode) {
  Svga svga({"--fast"});
  svga.type(": l dup dup = if swap over + swap 1 + l ;; then drop ;\n: r 32 0 at 42 emit 5 6 7 0 0 l ; r\n");
  ASSERT_EQ(svga.await([](const Picture& p) { return p.valid() && p.row(32) == "*"; }).row(32), "*");
  svga.signal(SIGINT);
  const Picture s = after(svga, "depth 3 4 + depth .s\n");
  EXPECT_EQ(s.row(40), "INTERRUPTED depth 3 4 + depth .s");
  EXPECT_EQ(s.row(48), "0 7 2");
}

TEST(Svga, AnInterruptAbandonsTheLineBeingTyped) {
  Svga svga({});
  ASSERT_EQ(after(svga, "1 2").row(8), "1 2");
  svga.signal(SIGINT);
  const Picture s = after(svga, "3 .s\n");
  EXPECT_EQ(s.row(16), "INTERRUPTED 3 .s");
  EXPECT_EQ(s.row(24), "3");
}

// What random programs did to the session before: a loop in the recovery, a
// look-up that never ended, a write past the Forth memory. Each line is
// reported where it is typed, and the next one runs.
struct Survived {
  std::string what;
  std::string line;
  std::string report;  // the fault's report, on a line of its own
};
void PrintTo(const Survived& s, std::ostream* os) { *os << s.what; }

const Survived kSurvived[] = {
    {"alignment_checks_set", "code[ $9d $00 $04 $00 $00 $68 6 bytes ]code 3 here 1 + !", "INVALID ADDRESS"},
    {"a_write_past_the_forth_memory", "pad pad 1 + 1603902250 cmove", "INVALID ADDRESS"},
    {"eleven_items_on_rsp", "1 >r 2 >r 3 >r 4 >r 5 >r 6 >r 7 >r 8 >r 9 >r 10 >r 11 >r", "SOFTWARE STACK OVERFLOW"},
    {"an_empty_rsp", "r>", "SOFTWARE STACK UNDERFLOW"},
    {"an_array_beyond_the_code_space", "40000 array big", "CODE SPACE OVERFLOW"},
    {"the_most_negative_number_by_minus_one", "-2147483648 -1 /", "DIVISION OVERFLOW"},
};

struct SvgaSurvives : ::testing::TestWithParam<Survived> {};

TEST_P(SvgaSurvives, WhatOnceEndedOrHungTheSession) {
  const Survived& c = GetParam();
  Svga svga({});
  const Picture s = after(svga, c.line + "\n1 2 3 depth .\n");
  ASSERT_TRUE(s.valid());
  EXPECT_EQ(s.rows(),
            (std::vector<std::pair<int, std::string>>{{8, c.line}, {24, c.report + " 1 2 3 depth ."}, {32, "3"}}));
  EXPECT_EQ(svga.finish(), 0);
}

// A link stored so that the chain is a cycle: the look-up of an unknown word
// ends, and so does every later one.
TEST(Svga, ALookUpInAChainMadeACycleEnds) {
  Svga svga({});
  const Picture s = after(svga, "d @ : a1 ; dup !\n: y nosuch ;\n1 .\n");
  EXPECT_EQ(s.rows(),
            (std::vector<std::pair<int, std::string>>{
                {8, "d @ : a1 ; dup !"}, {16, ": y nosuch ;"}, {24, "nosuch?"}, {32, "1 ."}}));
  EXPECT_EQ(svga.finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, SvgaSurvives, ::testing::ValuesIn(kSurvived), [](const auto& p) {
  return p.param.what;
});

// Without a console the video library has no use for its console-switch
// signals: they change nothing.
TEST(Svga, TheConsoleSwitchSignalsChangeNothingWithoutAConsole) {
  Svga svga({});
  ASSERT_EQ(after(svga, "2 3 + .\n").row(16), "5");
  svga.signal(SIGUSR1);
  svga.signal(SIGUSR2);
  const Picture s = after(svga, "7 .\n");
  EXPECT_EQ(s.row(16), "5 7 .");
  EXPECT_EQ(s.row(24), "7");
  EXPECT_EQ(svga.finish(), 0);
}

// Ctrl-C while the files of the command line are read, before the display
// starts, ends the program as SIGINT does by default: the console is still
// in text mode. Here the file is a pipe that no one writes.
TEST(SvgaInterrupt, WhileTheFilesAreReadEndsTheProgram) {
  Folder folder;
  const std::string pipe = folder.path() + "/pipe.fs";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  Svga svga({pipe});
  svga.signal(SIGINT);
  EXPECT_EQ(svga.ended(), 128 + SIGINT);
  EXPECT_FALSE(svga.screen().valid()) << "the console changed mode";
}

// Once the display has started, no Ctrl-C ends the program: not in the
// prelude, not in a file's endless loop, not at the keyboard.
TEST(SvgaInterrupt, AStormOnceTheDisplayHasStartedEndsNothing) {
  Folder folder;
  Svga svga({folder.write("loop.fs", ": r r ; r\n")});
  struct stat st = {};
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (stat(svga.screen_file().c_str(), &st) != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_EQ(stat(svga.screen_file().c_str(), &st), 0) << "the display never started";
  for (int i = 0; i < 300; ++i) {
    svga.signal(SIGINT);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_TRUE(after(svga, "1\n").valid()) << "ended by the storm";
  const Picture s = after(svga, "clear 2 3 + .\n");
  EXPECT_EQ(s.rows(), (std::vector<std::pair<int, std::string>>{{8, "5"}}));
  EXPECT_EQ(svga.finish(), 0);
}

// SIGTERM, SIGHUP and SIGQUIT end it, as their default actions do; the
// video library gives the console its text mode first, which leaves the
// memory file as bye does: 80 x 25 bytes, cleared.
class SvgaEnding : public ::testing::TestWithParam<int> {};

TEST_P(SvgaEnding, EndsTheProgramAsTheSignalWouldInTextMode) {
  Svga svga({});
  ASSERT_EQ(after(svga, "2 3 + .\n").row(16), "5");
  svga.signal(GetParam());
  EXPECT_EQ(svga.ended(), 128 + GetParam());
  const std::string text = file_text(svga.screen_file());
  EXPECT_EQ(text, std::string(80 * 25, '\0'));
}

INSTANTIATE_TEST_SUITE_P(Signals,
                         SvgaEnding,
                         ::testing::Values(SIGTERM, SIGHUP, SIGQUIT),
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

// ---- Without memory for a mode's picture -----------------------------------
// The address space of the process is limited (RLIMIT_AS) to what it holds
// plus less than a mode needs, so that vgalib cannot map the mode's memory.
// Each limit is measured from the running program itself, so that it holds
// whatever the build and the environment make the program's own size.

constexpr long kPage = 4096;

// The address space the process holds now, in bytes (VmSize).
long address_space(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string field;
  long kib = -1;
  while (status >> field)
    if (field == "VmSize:") status >> kib;
  return kib * 1024;
}

// Pages of the picture of a mode of `bytes`, as vgalib maps them.
long pages(long bytes) { return (bytes + kPage - 1) / kPage * kPage; }

void limit_address_space(pid_t pid, long bytes) {
  rlimit limit{};
  ASSERT_EQ(prlimit(pid, RLIMIT_AS, nullptr, &limit), 0);
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  ASSERT_EQ(prlimit(pid, RLIMIT_AS, &limit, nullptr), 0);
}

void lift_limit(pid_t pid) {
  rlimit limit{};
  ASSERT_EQ(prlimit(pid, RLIMIT_AS, nullptr, &limit), 0);
  limit.rlim_cur = limit.rlim_max;
  ASSERT_EQ(prlimit(pid, RLIMIT_AS, &limit, nullptr), 0);
}

// A mode without memory for its picture leaves the session in the mode it
// had: setmode reports that mode's size, standard error (not the console
// here) says why, and a later setmode with memory enough works.
TEST(SvgaWithoutMemory, AModeWithoutMemoryKeepsTheModeBefore) {
  Svga svga({});
  ASSERT_TRUE(svga.idle());
  // 640 x 480 now; 1024 x 768 needs more than its pages and a quarter of a
  // megabyte besides.
  limit_address_space(svga.pid(), address_space(svga.pid()) + 256 * 1024);
  Picture s = after(svga, "12 setmode\n");
  EXPECT_EQ(s.width, 640);
  EXPECT_EQ(s.height, 480);
  EXPECT_EQ(s.row(8), "640 x 480");
  EXPECT_EQ(svga.errors(), "forth-svga: mode 12 (1024x768): no memory for the picture; mode 10 (640x480) kept\n");
  s = after(svga, "hp @ . vp @ . 2 3 + .\n");
  EXPECT_EQ(s.row(24), "640 480 5");

  lift_limit(svga.pid());
  s = after(svga, "12 setmode\n");
  EXPECT_EQ(s.width, 1024);
  EXPECT_EQ(s.row(8), "1024 x 768");
  EXPECT_EQ(svga.finish(), 0);
}

// Where not even the mode before can be had again, the program ends as a
// failed start does: status 1, the reason on standard error.
TEST(SvgaWithoutMemory, NoMemoryForAnyModeEndsTheProgram) {
  Svga svga({});
  ASSERT_TRUE(svga.idle());
  // Less than the program holds without its 640 x 480 picture.
  limit_address_space(svga.pid(), address_space(svga.pid()) - pages(640 * 480) - 25 * kPage);
  svga.type("12 setmode\n");
  EXPECT_EQ(svga.ended(), 1);
  EXPECT_EQ(svga.errors(),
            "forth-svga: mode 12 (1024x768): no memory for the picture, nor for mode 10 (640x480) again\n");
}

// Without memory for the start-up mode's picture nothing can be shown: the
// program ends before it starts, with status 1 and the reason on standard
// error, as forth-sdl does when SDL fails it.
TEST(SvgaWithoutMemory, NoMemoryAtStartUpEndsTheProgramBeforeItStarts) {
  long without_picture = 0;
  {
    Svga svga({});
    ASSERT_TRUE(svga.idle());
    without_picture = address_space(svga.pid()) - pages(640 * 480);
  }
  // Room for the text mode's page that vga_init maps, not for 320 x 200.
  const long limit = without_picture + pages(320 * 200) / 2;
  Folder folder;
  const std::string screen = folder.path() + "/screen";
  const Finished f =
      run({"/bin/sh", "-c", "ulimit -v " + std::to_string(limit / 1024) + " && exec \"$0\"", svga_program()},
          environment({"FRAMEBUFFER", "VGA_MEMORY_FILE=" + screen}),
          "");
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.err, "forth-svga: mode 5 (320x200): no memory for the picture\n");
  EXPECT_EQ(f.out, "");
}

}  // namespace
}  // namespace forth::testing
