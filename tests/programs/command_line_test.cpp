// The command line of both programs, as a user meets it: the options, files
// that cannot be read, and files whose texts run before the keyboard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/programs/program.hpp"

namespace forth::testing {
namespace {

struct Program {
  std::string name;
  std::string path;
};
void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

Program sdl() { return {"forth-sdl", sdl_program()}; }
Program svga() { return {"forth-svga", svga_program()}; }

// How each program would show that it got as far as its display: forth-sdl
// finds no video driver and says so on standard output with status 1;
// forth-svga creates its memory file.
std::vector<std::string> no_display(const Program& p, const Folder& folder) {
  if (p.name == "forth-sdl") return environment({"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=no-such-driver"});
  return environment({"FRAMEBUFFER", "VGA_MEMORY_FILE=" + folder.path() + "/screen"});
}

// ---------------------------------------------------------------- options

struct Options : ::testing::TestWithParam<Program> {
  Finished start(const std::vector<std::string>& args) {
    std::vector<std::string> argv{GetParam().path};
    argv.insert(argv.end(), args.begin(), args.end());
    Finished f = run(argv, no_display(GetParam(), folder), folder.path());
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/screen")) << "the console changed mode";
    return f;
  }
  std::string name() const { return GetParam().name; }
  Folder folder;
};

TEST_P(Options, HelpPrintsTheUsageAndEndsWithStatusZero) {
  const Finished f = start({"--help"});
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.err, "");
  EXPECT_EQ(f.out.substr(0, f.out.find('\n') + 1), "Usage: " + name() + " [OPTION]... [FILE]...\n");
  for (const char* option : {"\n  --fast ", "\n  --help ", "\n  --version ", "\n  -- "})
    EXPECT_NE(f.out.find(option), std::string::npos) << option;
  // Options come before files, wherever they stand: the missing file is not
  // looked for.
  const Finished later = start({"missing.fs", "--help"});
  EXPECT_EQ(later.status, 0);
  EXPECT_EQ(later.out, f.out);
  EXPECT_EQ(later.err, "");
}

TEST_P(Options, VersionPrintsTheProjectsVersion) {
  const Finished f = start({"--version"});
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.out, name() + " " FORTH_VERSION "\n");
  EXPECT_EQ(f.err, "");
}

TEST_P(Options, AnUnknownOptionPrintsTheUsageOnStandardError) {
  const std::string usage = start({"--help"}).out;
  for (const std::string option : {"--bogus", "-x", "--help=all", "--he"}) {
    const Finished f = start({option, "--version"});
    EXPECT_EQ(f.status, 2) << option;
    EXPECT_EQ(f.out, "") << option;
    EXPECT_EQ(f.err, name() + ": unknown option '" + option + "'\n" + usage);
  }
}

// --scale N is forth-sdl's alone; N is a whole number from 1 to 8, given
// after it or joined by "=", and anything else is told with status 2 before
// anything starts.
TEST_P(Options, ScaleTakesAWholeNumberFromOneToEight) {
  if (name() == "forth-svga") {
    const std::string usage = start({"--help"}).out;
    EXPECT_EQ(usage.find("--scale"), std::string::npos);
    const Finished f = start({"--scale", "2"});
    EXPECT_EQ(f.status, 2);
    EXPECT_EQ(f.err, "forth-svga: unknown option '--scale'\n" + usage);
    return;
  }
  EXPECT_NE(start({"--help"}).out.find("\n  --scale N "), std::string::npos);
  const std::string wants = "forth-sdl: --scale takes a whole number from 1 to 8";
  const std::pair<std::vector<std::string>, std::string> kBad[] = {
      {{"--scale", "0"}, wants + ", not '0'\n"},
      {{"--scale", "9"}, wants + ", not '9'\n"},
      {{"--scale", "10"}, wants + ", not '10'\n"},
      {{"--scale", "-1"}, wants + ", not '-1'\n"},
      {{"--scale", "2x"}, wants + ", not '2x'\n"},
      {{"--scale", ""}, wants + ", not ''\n"},
      {{"--scale=2.0"}, wants + ", not '2.0'\n"},
      {{"--scale="}, wants + ", not ''\n"},
      {{"--scale"}, wants + "\n"},
  };
  for (const auto& [args, err] : kBad) {
    const Finished f = start(args);
    EXPECT_EQ(f.status, 2) << args.back();
    EXPECT_EQ(f.out, "") << args.back();
    EXPECT_EQ(f.err, err);
  }
  // A good one is taken, and the next argument is a file again.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--scale", "3", "missing.fs"}, std::vector<std::string>{"--scale=8", "missing.fs"}}) {
    const Finished f = start(args);
    EXPECT_EQ(f.status, 2);
    EXPECT_EQ(f.err, "forth-sdl: missing.fs: No such file or directory\n");
  }
}

// A file that cannot be read: its name as given and the reason, status 2,
// and nothing started.
struct Unreadable {
  std::string what;
  std::vector<std::string> args;
  std::string message;  // after "PROGRAM: "
};
void PrintTo(const Unreadable& u, std::ostream* os) { *os << u.what; }

const Unreadable kUnreadable[] = {
    {"missing", {"missing.fs"}, "missing.fs: No such file or directory"},
    {"folder", {"."}, ".: Is a directory"},
    {"dash_is_a_name", {"-"}, "-: No such file or directory"},
    {"after_double_dash_options_are_names", {"--", "--help"}, "--help: No such file or directory"},
    {"one_good_one_missing", {"good.fs", "missing.fs"}, "missing.fs: No such file or directory"},
    // Larger than the 64 MiB a program may have, or never ending: not read
    // to the end of memory.
    {"too_large", {"good.fs", "big.fs"}, "big.fs: File too large"},
    {"endless", {"/dev/zero"}, "/dev/zero: File too large"},
    {"endless_random", {"/dev/urandom"}, "/dev/urandom: File too large"},
};

struct Files : ::testing::TestWithParam<std::tuple<Program, Unreadable>> {};

TEST_P(Files, AFileThatCannotBeReadEndsItWithStatusTwo) {
  const auto& [program, u] = GetParam();
  Folder folder;
  folder.write("good.fs", "1 .\n");
  // A byte over the limit, all of it a hole in the file.
  ASSERT_EQ(truncate(folder.write("big.fs", "").c_str(), (64 << 20) + 1), 0);
  std::vector<std::string> argv{program.path};
  argv.insert(argv.end(), u.args.begin(), u.args.end());
  const Finished f = run(argv, no_display(program, folder), folder.path());
  EXPECT_EQ(f.status, 2);
  EXPECT_EQ(f.out, "");
  EXPECT_EQ(f.err, program.name + ": " + u.message + "\n");
  EXPECT_FALSE(std::filesystem::exists(folder.path() + "/screen")) << "the console changed mode";
}

std::string short_name(const Program& p) { return p.name == "forth-sdl" ? "sdl" : "svga"; }
std::string program_name(const ::testing::TestParamInfo<Program>& info) { return short_name(info.param); }
std::string file_case_name(const ::testing::TestParamInfo<std::tuple<Program, Unreadable>>& info) {
  return short_name(std::get<0>(info.param)) + "_" + std::get<1>(info.param).what;
}

INSTANTIATE_TEST_SUITE_P(Programs, Options, ::testing::Values(sdl(), svga()), program_name);
INSTANTIATE_TEST_SUITE_P(Programs,
                         Files,
                         ::testing::Combine(::testing::Values(sdl(), svga()), ::testing::ValuesIn(kUnreadable)),
                         file_case_name);

// ---------------------------------------------------------------- programs from files

std::string repeated(const std::string& s, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += s;
  return all;
}

// Files given to forth-svga, keys typed once they have run, every text row
// of the screen then (black text, by pixel row), and what the program has
// written to standard error: the files' mistakes by name and line, never the
// keyboard's.
struct FileRun {
  std::string what;
  std::vector<std::pair<std::string, std::string>> files;
  std::string keys;
  std::vector<std::pair<int, std::string>> rows;
  std::string err;
};
void PrintTo(const FileRun& r, std::ostream* os) { *os << r.what; }

const FileRun kRuns[] = {
    {"definitions_stay_for_the_keyboard",
     {{"a.fs", ": sq dup * ;\n7 sq .\n"}},
     "3 sq .\n",
     {{8, "49 3 sq ."}, {16, "9"}},
     ""},
    {"files_run_in_order", {{"a.fs", "1 .\n: two 2 ;\n"}, {"b.fs", "two . 3 .\n"}}, "", {{8, "1 2 3"}}, ""},
    {"a_fault_abandons_the_rest_of_its_file_only",
     {{"a.fs", "1 . 0 @ 2 .\n3 .\n"}, {"b.fs", "4 .\n"}},
     "5 .\n",
     {{8, "1"}, {16, "INVALID ADDRESS 4 5 ."}, {24, "5"}},
     "a.fs:1: INVALID ADDRESS\n"},
    {"an_unknown_word_drops_the_rest_of_its_line",
     {{"a.fs", "1 . nosuch 2 .\n3 .\n"}},
     "",
     {{8, "1 3"}},
     "a.fs:1: nosuch?\n"},
    {"a_compile_error_forgets_the_definition",
     {{"a.fs", ": bad 1 nosuch ;\n4 .\n"}},
     "bad 5 .\n",
     {{8, "nosuch?"}, {16, "4 bad 5 ."}},
     "a.fs:1: nosuch?\n"},
    {"a_definition_left_open_at_the_end_is_forgotten",
     {{"a.fs", ": half 1 2\n"}},
     "half 6 .\n",
     {{8, "half 6 ."}},
     "a.fs:1: half: no ; before the end of the file\n"},
    {"a_string_stays_where_the_file_had_it",
     {{"a.fs", "\" hello\" string: greeting\n"}},
     "greeting type\n",
     {{8, "greeting type"}, {16, "hello"}},
     ""},
    {"lines_may_end_in_cr_lf", {{"a.fs", "1 .\r\n2 .\r\n"}}, "", {{8, "1 2"}}, ""},
    {"an_empty_file", {{"a.fs", ""}}, "7 .\n", {{8, "7 ."}, {16, "7"}}, ""},
    // Each mistake once, on the line it stands on, counted from 1; the
    // keyboard's own mistakes stay on the screen.
    {"an_unknown_word_on_a_later_line",
     {{"prog.fs", "( squares )\n\n5 sqq . 1 .\n2 .\n"}},
     "nosuch 3 .\n",
     {{8, "2 nosuch 3 ."}},
     "prog.fs:3: sqq?\n"},
    {"a_compile_error_inside_a_definition_of_several_lines",
     {{"a.fs", ": sum\n  1 2\n  + nosuch ;\n9 .\n"}},
     "",
     {{8, "nosuch?"}, {16, "9"}},
     "a.fs:3: nosuch?\n"},
    {"a_misplaced_then", {{"a.fs", "\n: f 1 then ;\n"}}, "", {{8, "then?"}}, "a.fs:2: then?\n"},
    {"a_second_if_before_then", {{"a.fs", ": f if if then ;\n"}}, "", {{8, "if?"}}, "a.fs:1: if?\n"},
    {"a_fault_in_a_word_defined_earlier_is_told_where_it_was_called",
     {{"a.fs", ": bad 1 0 / ;\n2 .\nbad\n3 .\n"}},
     "",
     {{8, "2"}, {16, "DIVISION BY ZERO"}},
     "a.fs:3: DIVISION BY ZERO\n"},
    {"a_fault_of_the_prelude_s_own_checks",
     {{"a.fs", "1 .\nr> 2 .\n"}},
     "",
     {{8, "1"}, {16, "SOFTWARE STACK UNDERFLOW"}},
     "a.fs:2: SOFTWARE STACK UNDERFLOW\n"},
    {"a_definition_left_open_is_told_where_it_began",
     {{"a.fs", "1 .\n: half 1 2\n3\n"}},
     "",
     {{8, "1"}},
     "a.fs:2: half: no ; before the end of the file\n"},
    // 15,000 numbers of 9 bytes of code each do not fit below the scratch
    // area: reported by the definition's name, as the screen does.
    {"a_definition_too_large_for_the_code_space",
     {{"a.fs", "1 .\n: big " + repeated("1 ", 15000) + ";\n2 .\n"}},
     "",
     {{8, "1 big?"}, {16, "2"}},
     "a.fs:2: big?\n"},
    // The README's example.
    {"the_guides_example",
     {{"prog.fs", "( squares )\n: sq dup * ;\n5 sqq . 1 .\n: cube dup sq * nosuch ;\n0 @\n"}},
     "",
     {{8, "nosuch?"}, {24, "INVALID ADDRESS"}},
     "prog.fs:3: sqq?\nprog.fs:4: nosuch?\nprog.fs:5: INVALID ADDRESS\n"},
    {"mistakes_in_several_files_each_by_its_name",
     {{"a.fs", "1 . x1\n"}, {"b.fs", "2 .\n\nx2 3 .\n"}},
     "x3\n",
     {{8, "1 2 x3"}},
     "a.fs:1: x1?\nb.fs:3: x2?\n"},
};

struct FromFiles : ::testing::TestWithParam<FileRun> {};

TEST_P(FromFiles, RunBeforeTheKeyboard) {
  const FileRun& r = GetParam();
  Folder folder;
  std::vector<std::string> args;
  for (const auto& [name, text] : r.files) {
    folder.write(name, text);
    args.push_back(name);
  }
  Svga::Start start;
  start.cwd = folder.path();
  Svga svga(args, start);
  ASSERT_TRUE(svga.idle()) << "never came to wait for a key";
  svga.type(r.keys);
  ASSERT_TRUE(svga.idle()) << "never came to wait for a key";
  const Picture screen = svga.screen();
  ASSERT_TRUE(screen.valid());
  EXPECT_EQ(screen.rows(), r.rows);
  EXPECT_EQ(svga.finish(), 0);
  EXPECT_EQ(svga.errors(), r.err);
}

// forth-sdl tells the same on standard error. SDL's dummy driver gives it a
// window that no one sees and no keys, so a last file ends it with `bye`.
TEST_P(FromFiles, TellTheirMistakesInForthSdlToo) {
  const FileRun& r = GetParam();
  Folder folder;
  std::vector<std::string> argv{sdl_program()};
  for (const auto& [name, text] : r.files) {
    folder.write(name, text);
    argv.push_back(name);
  }
  argv.push_back(folder.write("end.fs", "bye\n"));
  const Finished f = run(argv, environment({"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=dummy"}), folder.path());
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.out, "");
  EXPECT_EQ(f.err, r.err);
}

std::string run_name(const ::testing::TestParamInfo<FileRun>& info) { return info.param.what; }
INSTANTIATE_TEST_SUITE_P(Svga, FromFiles, ::testing::ValuesIn(kRuns), run_name);

// Ctrl-C in a file's endless loop: the screen says INTERRUPTED, standard
// error on which line it ran, and the next file follows.
TEST(FromFile, AnInterruptIsToldByTheLineThatRan) {
  Folder folder;
  folder.write("loop.fs", ": rr rr ;\n: r 16 0 at 42 emit rr ;\n1 .\nr 2 .\n3 .\n");
  folder.write("next.fs", "4 .\n");
  Svga::Start start;
  start.cwd = folder.path();
  Svga svga({"loop.fs", "next.fs"}, start);
  // The star shows that the loop has started.
  ASSERT_EQ(svga.await([](const Picture& p) { return p.valid() && p.row(16) == "*"; }).row(16), "*");
  svga.signal(SIGINT);
  ASSERT_TRUE(svga.idle()) << "never came to wait for a key";
  EXPECT_EQ(svga.screen().row(24), "INTERRUPTED 4");
  EXPECT_EQ(svga.errors(), "loop.fs:4: INTERRUPTED\n");
}

// SDL's own reason for a failure follows the message, on standard error.
TEST(FromFile, ForthSdlTellsWhySdlFailed) {
  Folder folder;
  const Finished f = run({sdl_program(), folder.write("a.fs", "1 .\n")}, no_display(sdl(), folder), folder.path());
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.out, "SDL: init failed");
  EXPECT_EQ(f.err.rfind("forth-sdl: ", 0), 0u) << f.err;
  EXPECT_GT(f.err.size(), std::string("forth-sdl: \n").size()) << f.err;
  EXPECT_EQ(f.err.find('\n'), f.err.size() - 1) << "one line: " << f.err;
}

// Started without a standard error, the program runs as ever, its file's
// mistakes shown on the screen alone.
TEST(FromFile, WithoutStandardErrorTheScreenIsAsEver) {
  Folder folder;
  folder.write("a.fs", "1 . nosuch 2 .\n3 .\n");
  Svga::Start start;
  start.cwd = folder.path();
  start.errors_closed = true;
  Svga svga({"a.fs"}, start);
  ASSERT_TRUE(svga.idle()) << "never came to wait for a key";
  const Picture screen = svga.screen();
  ASSERT_TRUE(screen.valid());
  EXPECT_EQ(screen.rows(), (std::vector<std::pair<int, std::string>>{{8, "1 3"}}));
  EXPECT_EQ(svga.finish(), 0);
}

// --fast evaluates the library after the prelude and before the files, as
// the file the library is installed as does when it is named first.
TEST(FromFile, FastEvaluatesTheLibraryBeforeTheFiles) {
  Folder folder;
  const std::string program = folder.write("a.fs", "$06 $87 2 code: sw\n1 2 sw . .\n");
  struct Way {
    std::vector<std::string> args;
    std::vector<std::pair<int, std::string>> rows;
  };
  const Way ways[] = {
      {{"--fast", program}, {{8, "1 2"}}},
      {{program, "--fast"}, {{8, "1 2"}}},
      {{library_file(), program}, {{8, "1 2"}}},
      {{program}, {}},  // without it there is no code: and the lines are dropped
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.args.front());
    Svga svga(way.args);
    ASSERT_TRUE(svga.idle()) << "never came to wait for a key";
    const Picture screen = svga.screen();
    ASSERT_TRUE(screen.valid());
    EXPECT_EQ(screen.rows(), way.rows);
    EXPECT_EQ(svga.finish(), 0);
  }
}

TEST(FromFile, ByeInAFileEndsTheProgramWithStatusZero) {
  Folder folder;
  // The input stays open: only bye can end the program.
  Svga svga({folder.write("a.fs", "1 .\nbye\n2 .\n")});
  EXPECT_EQ(svga.ended(), 0);
}

}  // namespace
}  // namespace forth::testing
