// Keyboard lines edited as they are typed: Backspace, and the recall of
// earlier lines with the arrows, on the screen and in what runs.
#include "kernel/line_editing.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "kernel/backend.hpp"
#include "tests/harness.hpp"

namespace forth::testing {
namespace {

using Stack = std::vector<std::int32_t>;

class LineEditing : public Forth {
 protected:
  void SetUp() override {
    boot();
    line_editing::set_line_editing(true);
  }
  void TearDown() override { line_editing::set_line_editing(false); }

  // The rows of text from y = 8 down, as far as the last one not blank.
  std::vector<std::string> rows() const {
    std::vector<std::string> found;
    for (cell y = 8; y + 8 <= *vm.vp; y += 8) found.push_back(text_at(y, 0));
    while (!found.empty() && found.back().empty()) found.pop_back();
    return found;
  }
};

constexpr char kUp[] = "\x1b[A";
constexpr char kDown[] = "\x1b[B";

TEST_F(LineEditing, KeysEditTheLineOnTheScreenAndInWhatRuns) {
  struct Case {
    const char* what;
    std::string keys;
    std::vector<std::string> rows;  // the screen's text rows from y = 8
    Stack stack;
  };
  const std::string up = kUp, down = kDown;
  const Case cases[] = {
      {"Backspace (127) takes back the last character",
       "12\x7f"
       "3 .\n",
       {"13 .", "13"},
       {}},
      {"so does Ctrl-H (8)", "45\b\b67 .\n", {"67 .", "67"}, {}},
      {"on an empty line it takes back nothing",
       "\x7f\x7f"
       "5\n",
       {"5"},
       {5}},
      {"the whole line taken back",
       "abc\x7f\x7f\x7f"
       "9\n",
       {"9"},
       {9}},
      {"Up recalls the line entered before", "1 2 +\n" + up + "\n", {"1 2 +", "1 2 +"}, {3, 3}},
      {"the arrows of a terminal in keypad mode", "4\n\x1bOA\n", {"4", "4"}, {4, 4}},
      {"Up twice goes back two lines", "1\n2\n" + up + up + "\n", {"1", "2", "1"}, {1, 2, 1}},
      {"and Down forward one", "1\n2\n" + up + up + down + "\n", {"1", "2", "2"}, {1, 2, 2}},
      {"Down past the newest gives back the line being typed", "1\n7" + up + down + "0\n", {"1", "70"}, {1, 70}},
      {"Up stays at the oldest line", "8\n" + up + up + up + "\n", {"8", "8"}, {8, 8}},
      {"Down with nothing recalled does nothing", "6" + down + "\n", {"6"}, {6}},
      {"Up with nothing entered yet does nothing", up + "5\n", {"5"}, {5}},
      {"a recalled line is edited as a typed one", "1 2 +\n" + up + "\x7f*\n", {"1 2 +", "1 2 *"}, {3, 2}},
      {"empty lines and repeats are not remembered", "3\n\n3\n" + up + up + "\n", {"3", "", "3", "3"}, {3, 3, 3}},
      {"other sequences mean nothing", "4\x1b[C\x1b[3~\x1b[1;5A\x1bOP\n", {"4"}, {4}},
      {"an ESC that starts none is dropped",
       "\x1b"
       "5\n",
       {"5"},
       {5}},
      {"a line feed ends a sequence, and the line", "2\x1b[\n", {"2"}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boot();
    line_editing::set_line_editing(true);
    std::memset(screen(), 15, 640 * 480);
    EXPECT_FALSE(type(c.keys));
    EXPECT_EQ(rows(), c.rows);
    EXPECT_EQ(stack(), c.stack);
  }
}

// Ctrl-D ends the program on an empty line, as bye does, and means nothing
// later in one.
TEST_F(LineEditing, CtrlDOnAnEmptyLineEndsTheProgram) {
  std::memset(screen(), 15, 640 * 480);
  EXPECT_FALSE(type("1\x04 2\n"));
  EXPECT_EQ(rows(), std::vector<std::string>{"1 2"});
  EXPECT_EQ(stack(), (Stack{1, 2}));
  EXPECT_TRUE(type("\x04"));
  EXPECT_TRUE(type("3\x7f\x04"));
  EXPECT_EQ(stack(), (Stack{1, 2}));
}

// forth-sdl's arrows come as key codes of their own.
TEST_F(LineEditing, TheArrowsKeyCodesRecallLines) {
  std::memset(screen(), 15, 640 * 480);
  for (const cell k : {cell{'1'},
                       cell{'\n'},
                       cell{'2'},
                       cell{'\n'},
                       backend::kKeyUp,
                       backend::kKeyUp,
                       backend::kKeyDown,
                       cell{'\x7f'},
                       cell{'5'},
                       cell{'\n'}})
    test_backend().keys.push_back(k);
  EXPECT_FALSE(type(""));
  EXPECT_EQ(rows(), (std::vector<std::string>{"1", "2", "5"}));
  EXPECT_EQ(stack(), (Stack{1, 2, 5}));
}

// A character taken back is blanked in the background colour, its cell
// exactly as it was before the glyph.
TEST_F(LineEditing, ACharacterTakenBackLeavesTheBackground) {
  std::memset(screen(), 15, 640 * 480);
  type("7\n");
  const std::vector<byte> before(screen(), screen() + 640 * 480);
  test_backend().keys.assign({'#', '@', 127, 127});
  EXPECT_FALSE(type(""));
  EXPECT_TRUE(std::equal(before.begin(), before.end(), screen()));
  // The cursor is back where the line began: what is typed next stands there.
  type("8\n");
  EXPECT_EQ(rows(), (std::vector<std::string>{"7", "8"}));
}

// A line that breaks at the right edge and scrolls the screen at the bottom:
// its characters are taken back where the picture has moved them.
TEST_F(LineEditing, BackspaceFollowsTheLineAcrossABreakAndAScroll) {
  std::memset(screen(), 15, 640 * 480);
  eval("464 0 at");  // the lowest text line
  // Columns 78 and 79 hold "4 ", the next row "5 +", after a scroll.
  type(std::string(78, ' ') + "4 5 +\x7f\x7f\x7f\x7f 6 * .\n");
  EXPECT_EQ(text_at(448), std::string(78, ' ') + "4");
  EXPECT_EQ(text_at(456), "6 * .");
  EXPECT_EQ(text_at(464), "24");
  EXPECT_EQ(stack(), Stack{});
}

// The line is limited to tib as before: one typed longer is refused whole,
// and what was taken back on the way does not make it shorter.
TEST_F(LineEditing, ALineLongerThanTibIsStillRefused) {
  std::memset(screen(), 15, 640 * 480);
  type(std::string(kTibSize, '1') + "2\x7f\n" + "3\n");
  EXPECT_EQ(stack(), Stack{3});
}

// Without line editing (the default), every byte is part of the line.
TEST_F(LineEditing, OffEveryByteIsTyped) {
  line_editing::set_line_editing(false);
  std::memset(screen(), 15, 640 * 480);
  // The two lines after the first are words of their own, unknown.
  type("1\n" + std::string(kUp) + "\n12\x7f\n");
  EXPECT_EQ(stack(), Stack{1});
}

}  // namespace
}  // namespace forth::testing
