// The keyboard line and standard output of both programs, as a script or a
// user at the keyboard meets them: lines edited under --std, and printed
// text on standard output under --stdout, and under --std where forth-svga's
// picture is not on it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/files.hpp"
#include "tests/programs/program.hpp"

namespace forth::testing {
namespace {

using Rows = std::vector<std::pair<int, std::string>>;

// Keys from a pipe: Backspace as 127 or 8, the arrows as a terminal sends
// them. Each line is answered on its own row, after the line as edited.
TEST(StandardKeyboardLine, BackspaceAndTheArrowsEditTheLineOnTheScreen) {
  Svga svga({"--std"});
  Picture s = after(svga,
                    "12\x7f"
                    "3 .\n");
  EXPECT_EQ(s.rows(), (Rows{{8, "13 . 13  ok"}}));
  s = after(svga, "\x1b[A\n");
  EXPECT_EQ(s.rows(), (Rows{{8, "13 . 13  ok"}, {16, "13 . 13  ok"}}));
  // Up twice, Down once: the newest line again, taken back with Ctrl-H.
  s = after(svga, "4 .\n\x1b[A\x1b[A\x1b[B\b\b\b5 .\n");
  EXPECT_EQ(s.rows(), (Rows{{8, "13 . 13  ok"}, {16, "13 . 13  ok"}, {24, "4 . 4  ok"}, {32, "5 . 5  ok"}}));
}

// Without --std every byte but the line feed is part of the line, as ever.
TEST(StandardKeyboardLine, WithoutStdBackspaceAndEscapeAreTyped) {
  Svga svga({});
  const Picture s = after(svga, "1 .\n12\x7f\n\x1b[A 2 .\n");
  EXPECT_EQ(s.row(16).substr(0, 4), "1 12");
  // Each of the lines after the first begins with an unknown word: nothing
  // of them runs, and nothing is printed after the third.
  EXPECT_EQ(s.rows().size(), 3u);
}

struct Copy {
  std::string name;
  std::vector<std::string> args;
  std::string out;  // on standard output
};
void PrintTo(const Copy& c, std::ostream* os) { *os << c.name; }

// forth-svga with its picture in a file (seen by no console), keys from a
// pipe, standard output in a file.
class SvgaOutput : public ::testing::TestWithParam<Copy> {};

TEST_P(SvgaOutput, CopiesWhatItPrints) {
  Svga svga(GetParam().args, {.output_kept = true});
  svga.type("2 3 + .\n12\x7f .\n");
  EXPECT_EQ(svga.finish(), 0);
  EXPECT_EQ(svga.output(), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Svga,
                         SvgaOutput,
                         ::testing::Values(Copy{"default", {}, ""},
                                           Copy{"std", {"--std"}, "2 3 + . 5  ok\n1 . 1  ok\n"},
                                           Copy{"stdout", {"--stdout"}, "2 3 + .\n5 12\x7f .\n"},
                                           Copy{"std_and_stdout", {"--stdout", "--std"}, "2 3 + . 5  ok\n1 . 1  ok\n"}),
                         [](const ::testing::TestParamInfo<Copy>& p) { return p.param.name; });

// How the copy ends. A session that the keyboard has had a line in ends its
// copy's last line, as a standard system ends it when bye is typed, so that
// the copy is whole lines (a shell's prompt after it starts a line of its
// own); one already ended gets no empty line after it. A program's file
// alone leaves its text as printed, as other systems do for a script.
struct Ending {
  std::string name;
  std::vector<std::string> args;
  std::string file;  // a program given on the command line, if any
  std::string keys;  // the keys piped in, then the end of the input
  std::string out;
};
void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class CopyEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(CopyEnding, EndsWithWholeLines) {
  const Ending& e = GetParam();
  Folder folder;
  std::vector<std::string> args = e.args;
  if (!e.file.empty()) args.push_back(folder.write("program.fs", e.file));
  Svga svga(args, {.output_kept = true});
  svga.type(e.keys);
  EXPECT_EQ(svga.finish(), 0);
  EXPECT_EQ(svga.output(), e.out);
}

INSTANTIATE_TEST_SUITE_P(
    Svga,
    CopyEnding,
    ::testing::Values(Ending{"bye_on_a_line_of_its_own", {"--std"}, "", "2 3 + .\nbye\n", "2 3 + . 5  ok\nbye \n"},
                      Ending{"bye_after_output", {"--std"}, "", "5 . bye\n", "5 . bye 5 \n"},
                      Ending{"bye_after_cr", {"--std"}, "", "5 . cr bye\n", "5 . cr bye 5 \n"},
                      Ending{"bye_in_a_word", {"--std"}, "", ": b 7 . bye ; b\n", ": b 7 . bye ; b 7 \n"},
                      Ending{"end_of_input_after_a_report", {"--std"}, "", "1 0 /\n", "1 0 / \nDIVISION BY ZERO \n"},
                      // The end of the input typed: what follows it is not run.
                      Ending{
                          "ctrl_d_after_a_report", {"--std"}, "", "1 0 /\n\x04 5 .\n", "1 0 / \nDIVISION BY ZERO \n"},
                      Ending{"bye_with_stdout", {"--stdout"}, "", "5 . bye\n", "5 . bye\n5 \n"},
                      Ending{"bye_in_the_file", {"--std"}, "1 . 2 . bye\n", "", "1 2 "},
                      Ending{"bye_in_the_file_then_keys", {"--std"}, "1 . 2 .\n", "3 . bye\n", "1 2 3 . bye 3 \n"}),
    [](const ::testing::TestParamInfo<Ending>& p) { return p.param.name; });

// A program run from a file that ends in bye, as a script runs it, its
// output through a pipe: forth-svga drawing into memory no one sees
// (no framebuffer device), and forth-sdl on SDL's video driver that shows
// nothing. forth-svga does so under --std; either does under --stdout.
struct Script {
  std::string name;
  std::string program;
  std::vector<std::string> env;
  std::vector<std::string> args;
  std::string out;
};
void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

class FromAFile : public ::testing::TestWithParam<Script> {};

const std::vector<std::string> kNoFramebuffer{"VGA_MEMORY_FILE", "FRAMEBUFFER=/nonexistent/fb"};
const std::vector<std::string> kDummyVideo{"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=dummy"};

TEST_P(FromAFile, WritesWhatItPrintsToAPipe) {
  const Script& s = GetParam();
  Folder folder;
  const std::string file = folder.write("squares.fs", ": sq dup * ; 7 sq . cr 100 stars cr\nbye\n");
  std::vector<std::string> argv{s.program == "sdl" ? sdl_program() : svga_program()};
  argv.insert(argv.end(), s.args.begin(), s.args.end());
  argv.push_back(file);
  const Finished f = run(argv, environment(s.env));
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(f.out, s.out);
  EXPECT_EQ(f.err, "");
}

const std::string kSquares = "49 \n" + std::string(100, '*') + "\n";

INSTANTIATE_TEST_SUITE_P(Programs,
                         FromAFile,
                         ::testing::Values(Script{"svga_default", "svga", kNoFramebuffer, {}, ""},
                                           Script{"svga_std", "svga", kNoFramebuffer, {"--std"}, kSquares},
                                           Script{"svga_stdout", "svga", kNoFramebuffer, {"--stdout"}, kSquares},
                                           Script{"sdl_default", "sdl", kDummyVideo, {}, ""},
                                           Script{"sdl_std", "sdl", kDummyVideo, {"--std"}, ""},
                                           Script{"sdl_stdout", "sdl", kDummyVideo, {"--stdout"}, kSquares}),
                         [](const ::testing::TestParamInfo<Script>& p) { return p.param.name; });

// A pseudo-terminal: its master, where the test types and reads, and the
// terminal a program is given.
bool open_terminal(int& master, int& terminal) {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
  terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  return terminal >= 0;
}

// Keys from a terminal, which has shown each line as it was typed and ended
// it: the copy leaves their echo out, and the space after it, and has what
// each line prints, " ok" and a line feed; the cr of the second line ends
// a screen line that holds its echo alone, which is no line of the copy.
TEST(StandardOutput, KeysFromATerminalAreNotEchoedAgain) {
  int terminal = -1, keyboard = -1;
  ASSERT_TRUE(open_terminal(terminal, keyboard));
  Folder folder;
  const int out = open((folder.path() + "/out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const pid_t pid =
      spawn({.argv = {svga_program(), "--std"}, .env = environment(kNoFramebuffer), .in = keyboard, .out = out});
  close(keyboard);
  close(out);
  ASSERT_GT(pid, 0);
  const std::string keys = "2 3 + .\ncr 4 .\nbye\n";
  ASSERT_EQ(write(terminal, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  EXPECT_EQ(wait_exit(pid, Clock::now() + kPatience), 0);
  close(terminal);
  EXPECT_EQ(file_text(folder.path() + "/out"), "5  ok\n4  ok\n");
}

// What the terminal whose master is `fd` has shown, `shown` and what
// follows, once it ends with `ending` (or the wait is given up).
std::string shown_until(int fd, const std::string& ending, std::string shown) {
  const auto deadline = Clock::now() + kPatience;
  char buf[4096];
  while (!shown.ends_with(ending)) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    shown.append(buf, static_cast<std::size_t>(n));
  }
  return shown;
}

// Keys from a terminal that standard output is too, as a user at a terminal
// has them: the terminal shows each line typed and its Return, and the copy
// each line's answer, a line each; a report leaves its line open for the
// next line typed, as the screen does.
TEST(StandardOutput, OnTheKeysOwnTerminalTheLinesReadAsOnTheScreen) {
  int terminal = -1, keyboard = -1;
  ASSERT_TRUE(open_terminal(terminal, keyboard));
  const pid_t pid =
      spawn({.argv = {svga_program(), "--std"}, .env = environment(kNoFramebuffer), .in = keyboard, .out = keyboard});
  close(keyboard);
  ASSERT_GT(pid, 0);
  struct Step {
    std::string keys;
    std::string shown;  // what the terminal shows after the lines before
  };
  const Step steps[] = {
      {"2 3 + .\n", "2 3 + .\r\n5  ok\r\n"},
      {"cr 4 .\n", "cr 4 .\r\n4  ok\r\n"},
      {"1 0 /\n", "1 0 /\r\nDIVISION BY ZERO "},
      {"cr\n", "cr\r\n ok\r\n"},
      {"9 .\n", "9 .\r\n9  ok\r\n"},
      {"bye\n", "bye\r\n"},
  };
  // A line at a time, each once the one before is answered, as typed.
  std::string shown, expected;
  for (const Step& step : steps) {
    ASSERT_EQ(write(terminal, step.keys.data(), step.keys.size()), static_cast<ssize_t>(step.keys.size()));
    expected += step.shown;
    shown = shown_until(terminal, expected, shown);
    ASSERT_EQ(shown, expected) << "after " << step.keys;
  }
  EXPECT_EQ(wait_exit(pid, Clock::now() + kPatience), 0);
  close(terminal);
}

// A pipe whose reader has gone: the copy is given up with a word on
// standard error, and the program goes on (it is not ended by SIGPIPE, which
// would leave a console in graphics mode).
TEST(StandardOutput, APipeNoOneReadsEndsTheCopyNotTheProgram) {
  Folder folder;
  const std::string file = folder.write("count.fs", "1 . 2 . bye\n");
  int out[2], err[2];
  ASSERT_TRUE(make_pipe(out) && make_pipe(err));
  close(out[0]);
  const pid_t pid = spawn(
      {.argv = {svga_program(), "--std", file}, .env = environment(kNoFramebuffer), .out = out[1], .err = err[1]});
  close(out[1]);
  close(err[1]);
  ASSERT_GT(pid, 0);
  const std::string said = read_all(err[0], Clock::now() + kPatience);
  close(err[0]);
  EXPECT_EQ(wait_exit(pid, Clock::now() + kPatience), 0);
  EXPECT_EQ(said, "forth-svga: standard output: Broken pipe\n");
}

}  // namespace
}  // namespace forth::testing
