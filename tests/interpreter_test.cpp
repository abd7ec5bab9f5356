// The outer interpreter: parsing words, lines from the keyboard and from
// evaluated texts, nested evaluation, and what happens to bad input.
#include "kernel/interpreter.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "kernel/emitter.hpp"
#include "tests/harness.hpp"

namespace forth::testing {
namespace {

using Stack = std::vector<std::int32_t>;

class Interpreter : public Forth {
 protected:
  // A white screen, so that text drawn in colour 0 can be read back.
  void paper() { std::memset(screen(), 15, 640 * 480); }

  std::int32_t tib_at(cell offset) const { return static_cast<std::int32_t>(addr_of(vm.tib) + offset); }

  // "create calls": a cell counting the calls of a `scroll` that also
  // parses a word of its own text.
  void define_counting_scroll() { eval("create calls 0 4 x,\n: scroll calls @ 1 + calls ! 32 word ;"); }
  cell calls() { return *ptr<cell>(data_field(xt("calls"))); }
};

// The words parse_word finds in the line buf[0, end), delimited by delim.
std::vector<std::string> parse_all(std::string& buf, std::size_t end, byte delim) {
  byte* const base = reinterpret_cast<byte*>(buf.data());
  vm.in_pos = base;
  vm.line_end = base + end;
  std::vector<std::string> words;
  for (int i = 0; i < 50; ++i) {
    const Word w = parse_word(delim);
    EXPECT_LE(vm.in_pos, vm.line_end + 1);
    if (w.len == 0) break;
    EXPECT_GE(w.addr, base);
    EXPECT_LE(w.addr + w.len, base + end);
    words.emplace_back(reinterpret_cast<const char*>(w.addr), w.len);
  }
  // An exhausted line keeps yielding nothing.
  EXPECT_EQ(parse_word(delim).len, 0u);
  EXPECT_EQ(parse_word(delim).len, 0u);
  return words;
}

TEST_F(Interpreter, WordSplitsTheLineAtItsDelimiterOnly) {
  constexpr std::size_t kAll = std::string::npos;
  struct Case {
    const char* what;
    std::string buf;
    std::size_t end;  // kAll: the whole buffer is the line
    byte delim;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"one word", "abc", kAll, ' ', {"abc"}},
      {"several spaces", "  abc   def  ", kAll, ' ', {"abc", "def"}},
      {"empty line", "", kAll, ' ', {}},
      {"line of spaces", "      ", kAll, ' ', {}},
      {"tabs belong to words", "a\tb c\t", kAll, ' ', {"a\tb", "c\t"}},
      {"a lone tab", " \t ", kAll, ' ', {"\t"}},
      {"other delimiter", ")))x)y)", kAll, ')', {"x", "y"}},
      {"spaces inside a ) word", "a b) c", kAll, ')', {"a b", " c"}},
      {"quote delimiter", "hello world\" rest", kAll, '"', {"hello world", " rest"}},
      {"byte at line end is never part of a word", "abcdef", 3, ' ', {"abc"}},
      {"after a space, the byte at line end", "ab de", 3, ' ', {"ab"}},
      {"spaces up to line end, text behind it", "   xyz", 3, ' ', {}},
      {"delimiter at line end, text behind it", "   zz", 2, ' ', {}},
      {"line end right after a word", "a b", 1, ' ', {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string buf = c.buf;
    EXPECT_EQ(parse_all(buf, c.end == kAll ? buf.size() : c.end, c.delim), c.words);
  }
}

TEST_F(Interpreter, WordFromForthParsesTheRestOfTheLine) {
  struct Case {
    std::string text;
    std::string word;
    Stack after;  // what the rest of the text leaves
  };
  const Case cases[] = {
      {"32 word   hello   7", "hello", {7}},
      {"41 word abc) 7", "abc", {7}},
      {"41 word )) ab c ) 8", " ab c ", {8}},
      {"34 word a\"b 9", "a", {}},  // "b" is no number: the line is dropped
      {"32 word", "", {}},
      {"32 word abc\r\n7", "abc", {7}},
      {"32 word abc\n7", "abc", {7}},
      {"32 word \t\n6", "\t", {6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    clear_stack();
    eval(c.text);
    const Stack s = stack();
    ASSERT_EQ(s.size(), 2 + c.after.size());
    const auto len = static_cast<cell>(s[1]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ptr(static_cast<cell>(s[0]))), len), c.word);
    EXPECT_EQ(Stack(s.begin() + 2, s.end()), c.after);
  }
}

TEST_F(Interpreter, EvaluatedTextsSplitIntoLines) {
  struct Case {
    const char* what;
    std::string text;
    Stack stack;
  };
  const Case cases[] = {
      {"words on a line", "1 2 3", {1, 2, 3}},
      {"several spaces", "1     2   3   ", {1, 2, 3}},
      {"CR LF lines", "1 2\r\n3\r\n", {1, 2, 3}},
      {"CR LF blank lines", "1\r\n\r\n\r\n2", {1, 2}},
      {"last line without LF", "1\n2", {1, 2}},
      {"blank lines", "\n\n1\n\n\n2\n\n", {1, 2}},
      {"empty text", "", {}},
      {"line of spaces", "     ", {}},
      {"lines of spaces", "   \n  5   \n   ", {5}},
      {"a CR not before a LF is a character", "5 6\r", {5}},
      {"a CR inside a line is a character", "1\r2 3\n4", {4}},
      {"tab is part of a word", "1\t2 3\n4", {4}},
      {"undefined word drops the rest of its line only", "1 foo 2\n3", {1, 3}},
      {"undefined word at the start", "foo 1 2\n\n3 4", {3, 4}},
      {"undefined word on the last line", "1\n2 foo 3", {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_stack();
    eval(c.text);
    EXPECT_EQ(stack(), c.stack);
    EXPECT_EQ(*vm.source, 0u);
  }
}

TEST_F(Interpreter, SourceHoldsTheEndOfTheEvaluatedText) {
  const std::string text = "source @\n\n";
  evaluate(text);
  EXPECT_EQ(stack(), Stack{static_cast<std::int32_t>(addr_of(text.data()) + text.size())});
  EXPECT_EQ(*vm.source, 0u);
  clear_stack();
  type("source @\n");
  EXPECT_EQ(stack(), Stack{0});
}

TEST_F(Interpreter, EvaluateRestoresTheInputStateExactly) {
  define_counting_scroll();
  const std::string texts[] = {
      "",
      "1 2",
      "1\n2\n",
      "foo bar\nbaz",
      "\n\n",
      "32 word abc 32 word",
      "create x",
      ": a 1",
      "1 : b nosuch 2",
      "464 0 at cr 3",  // a nested evaluate of "scroll"
  };
  std::string line = "an outer line that is being parsed";
  byte* const base = reinterpret_cast<byte*>(line.data());
  const cell sources[] = {0, addr_of(base) + 40};
  for (const cell source : sources) {
    for (const std::string& text : texts) {
      SCOPED_TRACE("source " + std::to_string(source) + ", text \"" + text + "\"");
      *vm.xy = 0;
      *vm.source = source;
      vm.in_pos = base + 3;
      vm.line_end = base + 17;
      evaluate(text);
      EXPECT_EQ(*vm.source, source);
      EXPECT_EQ(vm.in_pos, base + 3);
      EXPECT_EQ(vm.line_end, base + 17);
    }
  }
  EXPECT_EQ(calls(), 2u);
  *vm.source = 0;
}

TEST_F(Interpreter, ScrollInTheMiddleOfALineGoesOnWithThatLine) {
  define_counting_scroll();
  // Evaluated: the cr from 464 scrolls; 6 and the next line follow.
  eval("456 0 at 5 cr 6 cr 7\n8");
  EXPECT_EQ(stack(), (Stack{5, 6, 7, 8}));
  EXPECT_EQ(calls(), 1u);

  // Typed: the echo's cr reaches 464, the line's two crs scroll, then the
  // next line's echo ends in a third.
  clear_stack();
  *vm.xy = 456;
  type("1 cr 2 cr 3\n4\n");
  EXPECT_EQ(stack(), (Stack{1, 2, 3, 4}));
  EXPECT_EQ(calls(), 4u);
  EXPECT_EQ(*vm.source, 0u);
}

TEST_F(Interpreter, KeyboardLines) {
  struct Case {
    const char* what;
    std::string keys;
    Stack stack;
  };
  const Case cases[] = {
      {"numbers", "1 2 3\n", {1, 2, 3}},
      {"undefined word in the middle", "1 undefined 2\n", {1}},
      {"the next line is read after it", "1 undefined 2\n3\n", {1, 3}},
      {"blank lines", "\n   \n\n5\n", {5}},
      {"several spaces", "1    2  \n", {1, 2}},
      {"a tab joins two numbers into one word", "1 2\t3 4\n", {1}},
      {"a CR is a character of a typed line", "12\r\n7\n", {7}},
      {"leftovers of a longer line stay out", "777777\n1\n", {777777, 1}},
      {"leftovers after a space", "12 456\n3\n", {12, 456, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh(System::sdl);
    type(c.keys);
    EXPECT_EQ(stack(), c.stack);
  }
}

TEST_F(Interpreter, WordNeverTakesTheByteAtLineEndOfAnEarlierLine) {
  type("32 word abcdef\n");
  type("32 word x\n");
  EXPECT_EQ(stack(), (Stack{tib_at(8), 6, tib_at(8), 1}));
  clear_stack();
  // The line ends right after `word`, with the old " x" behind its end.
  type("32 word\n");
  const Stack s = stack();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1], 0);
}

TEST_F(Interpreter, TypedLinesAreEchoedWithoutEditing) {
  paper();
  type("12 34\n5 \b\x01\n");
  EXPECT_EQ(text_at(0), "12 34");
  EXPECT_EQ(text_at(8), "5 \b\x01");
  EXPECT_EQ(*vm.xy, 16u);
  EXPECT_EQ(stack(), (Stack{12, 34, 5}));
}

// A line that tib cannot hold runs nothing: a part of it would be another
// program (here 123 in place of 123456).
TEST_F(Interpreter, KeyboardLineLongerThanTibRunsNothing) {
  paper();
  std::string line;
  for (int i = 0; i < 255; ++i) line += "1 ";
  line += "123456";
  const cell after_tib = addr_of(vm.tib) + kTibSize;
  const cell guarded = addr_of(vm.header_space) + 256 - after_tib;
  const std::vector<byte> before = bytes_at(after_tib, guarded);
  type("7\n" + line + "\n");
  EXPECT_EQ(bytes_at(after_tib, guarded), before);
  EXPECT_EQ(stack(), Stack{7});
  // Echoed up to the 512th character, six full rows and 32 characters;
  // then, after the line feed, the report on a new line.
  for (cell row = 0; row < 7; ++row) {
    SCOPED_TRACE(row);
    std::string shown = line.substr(row * 80, row < 6 ? 80 : 32);
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    EXPECT_EQ(text_at(8 + row * 8), shown);
  }
  EXPECT_EQ(text_at(64), "");
  EXPECT_EQ(text_at(72), "LINE TOO LONG");
  // The next line is read as usual, and one of exactly 512 characters fits.
  type("5\n");
  std::string full(kTibSize - 2, ' ');
  full += " 9";
  type(full + "\n");
  EXPECT_EQ(stack(), (Stack{7, 5, 9}));
}

TEST_F(Interpreter, TextEndingInsideAColonDefinitionIsAbandoned) {
  struct Case {
    std::string text;
    Stack stack;
  };
  const Case cases[] = {
      {": foo 1 2", {}},
      {"5 : foo", {5}},
      {"5 : foo 1\n2\n", {5}},
      {": foo\n\n", {}},
      {"1 : bar nosuch 2", {1}},  // a compile error on the last line
      {"1 : bar 2 ;\n: baz nosuch", {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fresh(System::sdl);
    eval(c.text);
    EXPECT_EQ(stack(), c.stack);
    EXPECT_EQ(*vm.source, 0u);
    // Interpreting goes on, evaluated and typed.
    Stack expected = c.stack;
    eval("7 8");
    expected.insert(expected.end(), {7, 8});
    EXPECT_EQ(stack(), expected);
    type("9\n");
    expected.push_back(9);
    EXPECT_EQ(stack(), expected);
    // A whole definition still compiles afterwards.
    eval(": ten 10 ;\nten");
    expected.push_back(10);
    EXPECT_EQ(stack(), expected);
  }
}

}  // namespace
}  // namespace forth::testing
