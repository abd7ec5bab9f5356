// The standard system (--std) in process, on both programs' word tables,
// with and without --fast's library: the T{ -> }T cases of each word set
// (tests/standard/*.fs), the interpreter as a user at the keyboard meets
// it, and the default left as it was.
#include "kernel/standard.hpp"

#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "tests/files.hpp"
#include "tests/harness.hpp"

namespace forth::testing {
namespace {

using Config = std::tuple<System, Library>;

std::string suite_path(const std::string& name) { return std::string(FORTH_STANDARD_TESTS) + "/" + name; }

// How many cases a suite holds: one T{ each.
int cases_in(const std::string& text) {
  int n = 0;
  for (std::size_t at = text.find("T{"); at != std::string::npos; at = text.find("T{", at + 2)) ++n;
  return n;
}

class Standard : public Forth, public ::testing::WithParamInterface<Config> {
 protected:
  void SetUp() override { boot(std::get<0>(GetParam()), std::get<1>(GetParam()), Dialect::standard); }

  void run(std::initializer_list<const char*> suites);

  // The text rows of the screen that hold anything, top to bottom.
  std::vector<std::string> rows() const {
    std::vector<std::string> found;
    for (cell y = 0; y + 8 <= *vm.vp; y += 8)
      if (std::string t = text_at(y); !t.empty()) found.push_back(t);
    return found;
  }
};

TEST_P(Standard, IsTheStandardSystem) {
  EXPECT_TRUE(standard_mode());
  EXPECT_NE(xt("state"), 0u);
  EXPECT_NE(xt("?do"), 0u);
}

// A line break at the bottom of the screen scrolls it through the kernel's
// own phrase, which runs even while a definition is being compiled: an
// immediate word that prints compiles nothing of it.
TEST_P(Standard, TheKernelsPhrasesRunWhileCompiling) {
  type(": lines 70 0 do cr loop ; immediate\n: foo lines 5 ;\nsee foo\n");
  ASSERT_FALSE(rows().empty());
  EXPECT_EQ(rows().back(), "see foo : foo 5 ;  ok");
}

// The dialect's machine-code words stay: code[ ... ]code always, and code:
// with --fast, which lays its word in the standard system's space.
TEST_P(Standard, KeepsTheDialectsMachineCodeWords) {
  type(": sw2 code[ $06 $87 2 bytes ]code ; 3 4 sw2\n");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{4, 3}));
  clear_stack();
  if (std::get<1>(GetParam()) == Library::none) {
    EXPECT_EQ(xt("code:"), 0u);
    return;
  }
  type("$06 $87 2 code: sw 1 2 sw : t sw ; 5 6 t\n");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{2, 1, 6, 5}));
  clear_stack();
  type("page\n1 $87 3 code: bad 7\n");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{}));
  EXPECT_EQ(xt("bad"), 0u);
  EXPECT_EQ(rows().at(1), "1 $87 3 code: bad 7 bad?");
}

// ms waits at least as long as it is asked to, on the monotonic clock.
TEST_P(Standard, MsWaitsAtLeastItsTime) {
  const auto before = std::chrono::steady_clock::now();
  type("60 ms\n");
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(60));
  EXPECT_EQ(rows().back(), "60 ms  ok");
}

// Each word set's cases, included from the keyboard as a user would.
class WordSet : public Standard {};
TEST_P(WordSet, EveryCasePasses) { run({"core.fs", "core-ext.fs", "double.fs", "string.fs", "tools.fs"}); }
// EXCEPTION's cases, faults among them (kept out of the sanitized run,
// which cannot follow a signal handler's jump).
class StdFaults : public Standard {};
TEST_P(StdFaults, ExceptionCasesPass) { run({"exception.fs"}); }

void Standard::run(std::initializer_list<const char*> suites) {
  for (const char* suite : suites) {
    SCOPED_TRACE(suite);
    SetUp();
    const std::string text = file_text(suite_path(suite));
    ASSERT_FALSE(text.empty()) << "no suite at " << suite_path(suite);
    type("include " + suite_path("tester.fs") + "\n");
    // core.fs names the limits of a cell that the other suites use.
    if (std::string(suite) != "core.fs") type("include " + suite_path("core.fs") + "\n");
    type("0 #errors ! 0 #tests !\n");
    type("include " + suite_path(suite) + "\n");
    EXPECT_EQ(value_of("#errors @"), 0u) << ::testing::PrintToString(rows());
    EXPECT_EQ(value_of("#tests @"), static_cast<cell>(cases_in(text))) << ::testing::PrintToString(rows());
  }
}

// Lines typed at the keyboard, after `page`, and the rows the screen shows
// for them.
struct KeyboardCase {
  std::string keys;
  std::vector<std::string> rows;
};
void PrintTo(const KeyboardCase& c, std::ostream* os) { *os << c.keys; }

const KeyboardCase kKeyboard[] = {
    // ` ok` after a line that ran to its end, on the line typed
    {"1 2 + .\n", {" ok", "1 2 + . 3  ok"}},
    // an unknown word: "WORD ?", nothing more of the line, no ok
    {"foo 1 .\n", {" ok", "foo 1 .", "foo ?"}},
    // the stack stays; a definition the word was in is forgotten
    {"5 : g nosuch ;\n.\ng\n", {" ok", "5 : g nosuch ;", "nosuch ?", ". 5  ok", "g", "g ?"}},
    // names regardless of case, Tab a separator
    {": Sq dup * ;\n3 SQ\t. 4 sq .\n", {" ok", ": Sq dup * ;  ok", "3 SQ\t. 4 sq . 9 16  ok"}},
    // a definition over lines: no ok while compiling
    {": f\n1 + ;\n2 f .\n", {" ok", ": f", "1 + ;  ok", "2 f . 3  ok"}},
    // numbers as the standard writes them
    {"$10 #10 %10 'A' . . . .\n", {" ok", "$10 #10 %10 'A' . . . . 65 2 10 16  ok"}},
    {"1. d. -12345678901. d.\n", {" ok", "1. d. -12345678901. d. 1 -12345678901  ok"}},
    {"hex ff . decimal\n", {" ok", "hex ff . decimal FF  ok"}},
    // in hex, a letter is a digit: the dialect's `d` is not found
    {"hex A d F decimal . . .\n", {" ok", "hex A d F decimal . . . 15 13 10  ok"}},
    {"1 2 3 .s\n", {" ok", "1 2 3 .s <3> 1 2 3  ok"}},
    // see shows a definition by the words it was made of
    {": sq dup * ; see sq\n", {" ok", ": sq dup * ; see sq : sq dup * ;  ok"}},
    {": t 3 0 do i . loop ; see t\n", {" ok", ": t 3 0 do i . loop ; see t : t 3 0 do i . loop ;  ok"}},
    // accept takes the next line typed, the line that called it goes on
    {"pad 10 accept . pad 3 type\nabcdef\n", {" ok", "pad 10 accept . pad 3 type abcdef 6 abc ok"}},
    {"pad 2 accept . pad 2 type\nxyz\n", {" ok", "pad 2 accept . pad 2 type xyz 2 xy ok"}},
    // key? tells a key typed ahead
    {"key? .\n1 .\n", {" ok", "key? . -1  ok", "1 . 1  ok"}},
};

// Throws that nothing catches, faults among them: each is reported as the
// fault recovery reports, and the keyboard is read again.
const KeyboardCase kKeyboardFaults[] = {
    // a stack that underflows is told by the line that did it
    {"drop\n", {" ok", "drop", "STACK UNDERFLOW"}},
    // the standard throw codes' messages when nothing catches them
    {"if\n", {" ok", "if", "INTERPRETING A COMPILE-ONLY WORD"}},
    {": h 1 abort\" custom\" ; h\n", {" ok", ": h 1 abort\" custom\" ; h", "custom"}},
    {"-77 throw\n", {" ok", "-77 throw", "THROW -77"}},
    {": a 5 abort ; a\n", {" ok", ": a 5 abort ; a"}},
    {"1 0 /\n", {" ok", "1 0 /", "DIVISION BY ZERO"}},
    {"0 @\n", {" ok", "0 @", "INVALID ADDRESS"}},
    {"0 100 0 fill\n", {" ok", "0 100 0 fill", "INVALID ADDRESS"}},
    {"include /no/such/file.fs\n", {" ok", "include /no/such/file.fs", "NON-EXISTENT FILE"}},
    {": deep recurse ; deep\n", {" ok", ": deep recurse ; deep", "RETURN STACK OVERFLOW"}},
    {"1 0 ' / catch . 3 . 0 @\n", {" ok", "1 0 ' / catch . 3 . 0 @ -10 3", "INVALID ADDRESS"}},
};

using KeyboardConfig = std::tuple<System, Library, KeyboardCase>;
class Keyboard : public Forth, public ::testing::WithParamInterface<KeyboardConfig> {
 protected:
  void expect_rows();
};
class KeyboardLines : public Keyboard {};
TEST_P(KeyboardLines, ShowWhatAStandardSystemShows) { expect_rows(); }
// Kept out of the sanitized run, as every fault is: the sanitizer cannot
// follow the recovery's jump back across the frames of what ran.
class StdFaultLines : public Keyboard {};
TEST_P(StdFaultLines, ShowWhatAStandardSystemShows) { expect_rows(); }

void Keyboard::expect_rows() {
  const auto& [system, library, c] = GetParam();
  boot(system, library, Dialect::standard);
  type("page\n");
  type(c.keys);
  std::vector<std::string> found;
  for (cell y = 0; y + 8 <= *vm.vp; y += 8)
    if (std::string t = text_at(y); !t.empty()) found.push_back(t);
  EXPECT_EQ(found, c.rows);
}

// What the dialect does with the issue's own example, with and without --std.
class Default : public Forth {};
TEST_F(Default, IsLeftAsItWasWithoutStd) {
  boot(System::sdl);
  EXPECT_FALSE(standard_mode());
  eval(": mymax 2dup < if swap then drop ; 3 5 mymax");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{3}));
  EXPECT_EQ(xt("?do"), 0u);
  EXPECT_EQ(xt("state"), 0u);
}
TEST_F(Default, GivesTheStandardAnswerWithStd) {
  boot(System::sdl, Library::none, Dialect::standard);
  eval(": mymax 2dup < if swap then drop ; 3 5 mymax");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{5}));
}

std::string config_name(const Config& c) {
  return std::string(std::get<0>(c) == System::svga ? "svga" : "sdl") +
         (std::get<1>(c) == Library::fast ? "_fast" : "");
}
std::string config_name(const ::testing::TestParamInfo<Config>& info) { return config_name(info.param); }

const auto kConfigs =
    ::testing::Combine(::testing::Values(System::sdl, System::svga), ::testing::Values(Library::none, Library::fast));
INSTANTIATE_TEST_SUITE_P(Std, Standard, kConfigs, [](const auto& p) { return config_name(p); });
INSTANTIATE_TEST_SUITE_P(Std, WordSet, kConfigs, [](const auto& p) { return config_name(p); });
INSTANTIATE_TEST_SUITE_P(Std, StdFaults, kConfigs, [](const auto& p) { return config_name(p); });
// A keyboard table's case: its configuration and its row.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& p) {
  return config_name({std::get<0>(p.param), std::get<1>(p.param)}) + "_" + std::to_string(p.index);
}
const auto kSystems = ::testing::Values(System::sdl, System::svga);
const auto kLibraries = ::testing::Values(Library::none, Library::fast);
INSTANTIATE_TEST_SUITE_P(Std,
                         KeyboardLines,
                         ::testing::Combine(kSystems, kLibraries, ::testing::ValuesIn(kKeyboard)),
                         case_name<KeyboardLines::ParamType>);
INSTANTIATE_TEST_SUITE_P(Std,
                         StdFaultLines,
                         ::testing::Combine(kSystems, kLibraries, ::testing::ValuesIn(kKeyboardFaults)),
                         case_name<StdFaultLines::ParamType>);

}  // namespace
}  // namespace forth::testing
