// forth-svga --std as its users run it, with and without --fast: textbook
// programs that must print what gforth prints (its output committed beside
// each, tests/standard/programs/*.out), the word sets' T{ -> }T cases run
// from a file, the benchmarks' standard programs, and a file's mistakes told
// on standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/files.hpp"
#include "tests/programs/program.hpp"

namespace forth::testing {
namespace {

const std::string kDir = FORTH_STANDARD_TESTS;

using Args = std::vector<std::string>;
const Args kWays[] = {{"--std"}, {"--std", "--fast"}};

// The lines of a text, trailing blanks and the empty lines at its end left off.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t to = text.find('\n', from);
    if (to == std::string::npos) to = text.size();
    std::string line = text.substr(from, to - from);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
    from = to + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The screen's text lines from the first one programs write on (y = 8),
// blank rows included, down to the last one that holds anything.
std::vector<std::string> screen_lines(const Picture& p) {
  std::vector<std::string> lines;
  for (int y = 8; y + 8 <= p.height; y += 8) lines.push_back(p.row(y));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

Args with(const Args& way, const std::string& file) {
  Args a = way;
  a.push_back(file);
  return a;
}

struct Textbook : ::testing::TestWithParam<std::string> {};

TEST_P(Textbook, PrintsWhatGforthPrints) {
  const std::string program = kDir + "/programs/" + GetParam() + ".fs";
  const std::vector<std::string> expected = lines_of(file_text(kDir + "/programs/" + GetParam() + ".out"));
  ASSERT_FALSE(expected.empty()) << "no output of gforth's for " << program;
  for (const Args& way : kWays) {
    SCOPED_TRACE(way.back());
    Svga svga(with(way, program));
    ASSERT_TRUE(svga.idle()) << "never came to wait for a key";
    EXPECT_EQ(screen_lines(svga.screen()), expected);
    EXPECT_EQ(svga.errors(), "");
    EXPECT_EQ(svga.finish(), 0);
  }
}
INSTANTIATE_TEST_SUITE_P(Std,
                         Textbook,
                         ::testing::Values("letter", "fizzbuzz", "gcd", "factorial", "sums", "countdown", "menu"),
                         [](const auto& p) { return p.param; });

// Every suite after the tester, from one file: the tester's report shows
// how many cases ran and that none failed.
TEST(StdSuites, EveryCasePassesFromAFile) {
  int cases = 0;
  std::string runner = "include " + kDir + "/tester.fs\n";
  for (const char* suite : {"core.fs", "core-ext.fs", "exception.fs", "double.fs", "string.fs", "tools.fs"}) {
    const std::string text = file_text(kDir + "/" + suite);
    for (std::size_t at = text.find("T{"); at != std::string::npos; at = text.find("T{", at + 2)) ++cases;
    runner += "include " + kDir + "/" + suite + "\n";
  }
  runner += "page report\n";
  Folder folder;
  const std::string file = folder.write("suites.fs", runner);
  for (const Args& way : kWays) {
    SCOPED_TRACE(way.back());
    Svga svga(with(way, file));
    ASSERT_TRUE(svga.idle());
    const std::string want = "tests " + std::to_string(cases) + " errors 0";
    EXPECT_EQ(svga.screen().row(16), want);
    EXPECT_EQ(svga.errors(), "");
    EXPECT_EQ(svga.finish(), 0);
  }
}

// The benchmarks' standard programs, small: they run to their bye, as on
// gforth, without a word of complaint.
struct Workload {
  std::string name;
  std::string count;
};
void PrintTo(const Workload& w, std::ostream* os) { *os << w.name; }
struct StdWorkloads : ::testing::TestWithParam<Workload> {};

TEST_P(StdWorkloads, RunToTheirEnd) {
  std::string text = file_text(std::string(FORTH_WORKLOADS) + "/" + GetParam().name + ".std.fs");
  ASSERT_FALSE(text.empty());
  for (const char* mark : {"@N@", "@NS@", "@NM@", "@DEFS@", "@GE2@"}) {
    const std::string value = std::string(mark) == "@DEFS@" || std::string(mark) == "@GE2@" ? "" : GetParam().count;
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
      text.replace(at, std::string(mark).size(), value);
  }
  Folder folder;
  const std::string file = folder.write(GetParam().name + ".fs", text);
  for (const Args& way : kWays) {
    SCOPED_TRACE(way.back());
    Svga svga(with(way, file));
    EXPECT_EQ(svga.ended(), 0);
    EXPECT_EQ(svga.errors(), "");
  }
}
INSTANTIATE_TEST_SUITE_P(Std,
                         StdWorkloads,
                         ::testing::Values(Workload{"startup", "1"},
                                           Workload{"loop", "1000"},
                                           Workload{"fib", "15"},
                                           Workload{"call", "1000"},
                                           Workload{"mcode", "100"},
                                           Workload{"sieve", "2"},
                                           Workload{"bubble", "1"},
                                           Workload{"fibo", "1"},
                                           Workload{"pixels", "1"},
                                           Workload{"mandel", "1"}),
                         [](const auto& p) { return p.param.name; });

// A program's mistakes: an unknown word shows "WORD ?" and drops its line,
// told on standard error by file and line; a fault abandons the file.
TEST(StdFile, TellsAnUnknownWordByFileAndLine) {
  Folder folder;
  const std::string file = folder.write("prog.fs",
                                        "( a comment that goes on\n"
                                        "  over lines ) : sq dup * ;\n"
                                        "3 sq . nosuch 1 .\n"
                                        ": twice\tdup + ;  4 twice .\n"
                                        "1 0 /\n"
                                        "5 .\n");
  for (const Args& way : kWays) {
    SCOPED_TRACE(way.back());
    Svga svga(with(way, file));
    ASSERT_TRUE(svga.idle());
    EXPECT_EQ(screen_lines(svga.screen()), (std::vector<std::string>{"9", "nosuch ?", "8", "DIVISION BY ZERO"}));
    EXPECT_EQ(svga.errors(), file + ":3: nosuch ?\n" + file + ":5: DIVISION BY ZERO\n");
    EXPECT_EQ(svga.finish(), 0);
  }
}

// A definition left open at the end of its file is told and forgotten; the
// next file runs as usual.
TEST(StdFile, TellsADefinitionLeftOpen) {
  Folder folder;
  const std::string first = folder.write("first.fs", "1 .\n: sq ( n -- n*n )\n  dup *\n");
  const std::string second = folder.write("second.fs", "[defined] sq . 2 .\n");
  Svga svga({"--std", first, second});
  ASSERT_TRUE(svga.idle());
  EXPECT_EQ(screen_lines(svga.screen()), (std::vector<std::string>{"1 0 2"}));
  EXPECT_EQ(svga.errors(), first + ":2: sq: no ; before the end of the file\n");
  EXPECT_EQ(svga.finish(), 0);
}

// require and required include a file once, include as often as it is asked.
TEST(StdFile, RequireIncludesAFileOnce) {
  Folder folder;
  const std::string lib = folder.write("lib.fs", "7 .\n");
  const std::string file = folder.write(
      "prog.fs", "require " + lib + "\nrequire " + lib + "\ns\" " + lib + "\" required\ninclude " + lib + "\n");
  Svga svga({"--std", file});
  ASSERT_TRUE(svga.idle());
  EXPECT_EQ(screen_lines(svga.screen()), (std::vector<std::string>{"7 7"}));
  EXPECT_EQ(svga.finish(), 0);
}

// A file includes its neighbours by their names, from wherever the program
// was started.
TEST(StdFile, IncludesANeighbourByItsName) {
  Folder folder;
  ASSERT_EQ(mkdir((folder.path() + "/lib").c_str(), 0700), 0);
  folder.write("lib/b.fs", "42 .\n");
  const std::string a = folder.write("lib/a.fs", "include b.fs\ns\" b.fs\" included\n");
  Svga::Start start;
  start.cwd = "/";
  Svga svga({"--std", a}, start);
  ASSERT_TRUE(svga.idle());
  EXPECT_EQ(screen_lines(svga.screen()), (std::vector<std::string>{"42 42"}));
  EXPECT_EQ(svga.errors(), "");
  EXPECT_EQ(svga.finish(), 0);
}

// A program that pops past its own entries on the return stack (unloop,
// r>, 2r> too many, a loop then run on what lies above them, an exit to a
// popped address) meets the guard above the stack's top: RETURN STACK
// UNDERFLOW, and the session answers the next line. The first is the
// shortest form; the others are the fuzzer's finds, minimised, and one
// under catch, whose own entries the program tears down too.
struct PopPast {
  std::string name;
  std::string line;
};
void PrintTo(const PopPast& c, std::ostream* os) { *os << c.name; }
struct StdReturnStack : ::testing::TestWithParam<PopPast> {};

TEST_P(StdReturnStack, APopPastTheProgramsOwnEntriesIsAFaultAndTheSessionGoesOn) {
  for (const Args& way : kWays) {
    SCOPED_TRACE(way.back());
    Svga svga(way);
    ASSERT_TRUE(svga.idle());
    after(svga, "page " + GetParam().line + "\n");
    const Picture p = after(svga, "1 2 + .\n");
    const auto rows = p.rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_NE(rows.back().second.find("RETURN STACK UNDERFLOW "), std::string::npos) << rows.back().second;
    EXPECT_TRUE(rows.back().second.ends_with("1 2 + . 3  ok")) << rows.back().second;
    EXPECT_EQ(svga.finish(), 0);
  }
}
INSTANTIATE_TEST_SUITE_P(
    Std,
    StdReturnStack,
    ::testing::Values(PopPast{"UnloopThenLoop", ": w0 do unloop d2/ loop ; 1 2 3 4 5 6 1 0 w0"},
                      PopPast{"RFromInNestedLoops",
                              ": w3 begin do ?do loop 238 begin while do r> +loop repeat +loop until ; w3"},
                      PopPast{"UnloopRecursing", ": w0 unloop recurse ; w0"},
                      PopPast{"TwoRFromInALoop", ": w0 do hex 2r> loop ; w0"},
                      PopPast{"RFromInACountedDownLoop",
                              ": w0 begin 10 0 do i and if ?dup r> i else then 0<> cr 241 -1 +loop true until ; 5 w0"},
                      PopPast{"ExitToAPoppedAddress", ": w r> drop r> drop ; w"},
                      PopPast{"UnderCatch", ": w0 do unloop d2/ loop ; : c 1 2 3 4 5 6 1 0 ['] w0 catch ; c"}),
    [](const auto& p) { return p.param.name; });

// At forth-svga's keyboard, standard input: the standard system's answers.
TEST(StdKeyboard, AnswersOkAndWordQuestionMark) {
  for (const Args& way : kWays) {
    SCOPED_TRACE(way.back());
    Svga svga(way);
    svga.type("1 2 + .\nnosuch\n: sq dup * ;\n5 sq .\n");
    ASSERT_TRUE(svga.idle());
    EXPECT_EQ(screen_lines(svga.screen()),
              (std::vector<std::string>{"1 2 + . 3  ok", "nosuch", "nosuch ?", ": sq dup * ;  ok", "5 sq . 25  ok"}));
    EXPECT_EQ(svga.finish(), 0);
  }
}

}  // namespace
}  // namespace forth::testing
