// The prelude: the runtime assembler and its machine-code words, the library
// words, the driver words, and the state the start-up leaves behind.

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backend-sdl/sdl_words.hpp"
#include "backend-svga/svga_words.hpp"
#include "console/drawing.hpp"
#include "kernel/dictionary.hpp"
#include "kernel/emitter.hpp"
#include "kernel/interpreter.hpp"
#include "tests/chains.hpp"
#include "tests/harness.hpp"

namespace forth::testing {
namespace {

using Stack = std::vector<std::int32_t>;
// One byte per pixel of the 640 by 480 picture, 307200 in all: the span that whole-screen checks
// and before-and-after copies cover.
constexpr std::size_t kVisible = 640 * 480;

// A count of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Takes off spaces alone, from the end alone; leading blanks matter to the callers, since they
// show where text stands on a row.
std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Splits at line feeds and keeps empty lines in the middle, so "a\n\nb" gives "a", "" and "b". A
// closing line feed adds no empty line after it: for "a\n" start becomes 2, the text's size, and
// the loop breaks without storing anything.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      if (start < text.size()) lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// The names a prelude text defines, in order: the word after ":" and after
// a defining word used outside a definition. Comments are skipped.
std::vector<std::string> names_defined_by(std::string_view text) {
  // The parse knows defining words from this list alone. A prelude that defines a name through
  // some other word needs that word added here, or its name is missing from the result.
  static const std::set<std::string> kDefiners = {"constant", "variable", "stack:", "array", "string:", "create"};
  std::vector<std::string> names;
  // Declared outside the loop over lines because a definition may run over several of them.
  bool in_definition = false;
  for (const std::string& line : lines_of(text)) {
    std::size_t i = 0;
    // Skips leading delimiters, takes the text up to the next one and steps over that one. An
    // empty result means the line is used up. Since it sees one line at a time, a comment without
    // ")" ends with its line.
    auto next = [&](char delim) {
      while (i < line.size() && line[i] == delim) ++i;
      const std::size_t start = i;
      while (i < line.size() && line[i] != delim) ++i;
      std::string w = line.substr(start, i - start);
      if (i < line.size()) ++i;
      return w;
    };
    for (std::string w = next(' '); !w.empty(); w = next(' ')) {
      // Within a definition nothing but ";" counts, so a defining word compiled into a body is not
      // mistaken for one that runs now and names something.
      if (in_definition) {
        in_definition = w != ";";
      } else if (w == ":") {
        // The name is taken here, before the loop looks at another word. In ": constant" the name
        // therefore never reaches the kDefiners test.
        names.push_back(next(' '));
        in_definition = true;
      } else if (w == "(") {
        next(')');
      } else if (kDefiners.count(w) != 0) {
        names.push_back(next(' '));
      }
    }
  }
  return names;
}

// Source text and the stack it must leave, bottom item first, when run on an empty stack.
struct StackCase {
  std::string text;
  Stack stack;
};

// Boots the forth-sdl system with its prelude before each test; tests about forth-svga or a bare
// system replace it themselves. The helpers read Forth variables and the screen straight from
// memory, so checking them runs no Forth code that could disturb what is checked.
class Prelude : public Forth {
 protected:
  void SetUp() override { boot(System::sdl); }

  // Every case on the same system; each must leave the assembler's scratch
  // pointer and rsp as they were.
  void run(const std::vector<StackCase>& cases) {
    // Read once, before the cases: a case that moved the scratch area for good would make the
    // later comparisons fail too.
    const cell base = asmbase();
    for (const StackCase& c : cases) {
      SCOPED_TRACE(c.text);
      clear_stack();
      eval(c.text);
      EXPECT_EQ(stack(), c.stack);
      EXPECT_EQ(var("offset"), base);
      EXPECT_EQ(rsp_items(), 0);
    }
  }

  // A variable's value.
  cell var(const std::string& name) { return *ptr<cell>(value_of(name)); }
  // The constant's value is itself the address wanted. Passing such a name to var would read the
  // cell stored there instead.
  cell asmbase() { return value_of("asmbase"); }
  cell pad() { return value_of("pad"); }
  // Items on the software stack rsp: its pointer counts from cell 1.
  std::int64_t rsp_items() {
    // The first cell of rsp points to the top item, and to rsp + 4 when empty. After two pushes it
    // holds rsp + 12, and (12 - 4) / 4 = 2. The subtraction is done in 64 signed bits so that a
    // pop too many shows as -1, not as a huge unsigned count.
    const cell rsp = value_of("rsp");
    return (static_cast<std::int64_t>(*ptr<cell>(rsp)) - static_cast<std::int64_t>(rsp + 4)) / 4;
  }
  // The text on the screen from pixel row y on, row after row, as one line.
  std::string screen_text(cell y, cell rows) {
    std::string all;
    for (cell r = 0; r < rows; ++r) {
      std::string row = text_at(y + 8 * r);
      // text_at drops trailing blanks. Padding back to 80 columns restores a space that fell at
      // the end of a row, without which the last word there would run into the first word of the
      // next.
      row.resize(80, ' ');
      all += row;
    }
    return rtrim(all);
  }
  ::testing::AssertionResult screen_is(byte v) {
    // Stops at the first wrong pixel and names it as column and row: index 1285 is 2 * 640 + 5,
    // reported as (5,2). One result stands for the whole picture instead of 307200 separate
    // expectations.
    for (std::size_t i = 0; i < kVisible; ++i)
      if (screen()[i] != v)
        return ::testing::AssertionFailure() << "pixel (" << i % 640 << "," << i / 640 << ") is " << int{screen()[i]};
    return ::testing::AssertionSuccess();
  }
};

// Results wrap modulo 2^32: 65537 * 65537 is 2^32 + 131073, which leaves 131073. The most negative
// number has no positive counterpart, so neg and abs give it back unchanged. The word not inverts
// bits, hence 1 gives -2 and not 0.
TEST_F(Prelude, Arithmetic) {
  const std::vector<StackCase> cases = {
      {"2 3 +", {5}},
      {"2147483647 1 +", {INT_MIN}},
      {"10 3 -", {7}},
      {"3 10 -", {-7}},
      {"-5 -5 -", {0}},
      {"5 neg", {-5}},
      {"0 neg", {0}},
      {"-2147483648 neg", {INT_MIN}},
      {"65536 65536 *", {0}},
      {"-3 4 *", {-12}},
      {"-3 -4 *", {12}},
      {"65537 65537 *", {131073}},
      {"7 0 *", {0}},
      {"5 cells", {20}},
      {"5 chars", {5}},
      {"100 cell+", {104}},
      {"100 char+", {101}},
      {"-5 abs", {5}},
      {"5 abs", {5}},
      {"0 abs", {0}},
      {"-2147483647 abs", {INT_MAX}},
      {"-2147483648 abs", {INT_MIN}},
      {"0 not", {-1}},
      {"1 not", {-2}},
      {"-1 not", {0}},
      {"6 3 or", {7}},
      {"6 3 xor", {5}},
      {"6 3 and", {2}},
      {"-1 255 and", {255}},
      {"-1 -1 xor", {0}},
      {"-1 1 max", {1}},
      {"1 -1 max", {1}},
      {"-1 1 min", {-1}},
      {"1 -1 min", {-1}},
      {"5 5 max", {5}},
      {"5 5 min", {5}},
      {"-2147483648 2147483647 max", {INT_MAX}},
      {"-2147483648 2147483647 min", {INT_MIN}},
      {"true false", {-1, 0}},
  };
  run(cases);
}

// The remainder takes the sign of the dividend, so that quotient * divisor + remainder gives the
// dividend again: -3 * 2 + -1 = -7. /mod leaves the quotient below and the remainder on top.
TEST_F(Prelude, DivisionTruncatesTowardZero) {
  const std::vector<StackCase> cases = {
      {"7 2 /", {3}},
      {"-7 2 /", {-3}},
      {"7 -2 /", {-3}},
      {"-7 -2 /", {3}},
      {"0 5 /", {0}},
      {"-2147483648 2 /", {-1073741824}},
      {"7 2 mod", {1}},
      {"-7 2 mod", {-1}},
      {"7 -2 mod", {1}},
      {"-7 -2 mod", {-1}},
      {"-6 3 mod", {0}},
      {"7 3 /mod", {2, 1}},
      {"-7 2 /mod", {-3, -1}},
      {"7 -2 /mod", {-3, 1}},
  };
  run(cases);
}

// 1000000 * 1000000 kept to 32 bits is 3567587328, which read as signed is -727379968; divided by
// 1000 and cut toward zero that is -727379. A 64-bit product in between would give 1000000000
// instead.
TEST_F(Prelude, StarSlashDividesTheProduct) {
  const std::vector<StackCase> cases = {
      {"3 4 6 */", {2}},
      {"1000000 1000000 1000 */", {-727379}},  // the product kept to 32 bits
      {"7 3 2 */mod", {10, 1}},
      {"-7 3 2 */mod", {-10, -1}},
  };
  run(cases);
}

// Typed, so that a fault in one of them is reported and the session goes on.
TEST_F(Prelude, IncrementAndDecrementAVariable) {
  struct Case {
    const char* line;
    cell value;
  };
  const Case cases[] = {
      {"y ++", 6},
      {"y ++ y ++", 7},
      {"y --", 4},
      {"y -- y -- y --", 2},
  };
  // Defined once for the whole table; the store at the end of the loop puts 5 back, so every case
  // counts from 5.
  type("5 variable y\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    type(std::string(c.line) + "\n");
    EXPECT_EQ(var("y"), c.value);
    EXPECT_EQ(stack(), Stack{});
    clear_stack();
    type("5 y !\n");
  }
}

// The top item is the left operand: "5 3 <" asks whether 3 is less than 5 and is true. That is the
// reverse of the usual Forth order, and code moved from elsewhere must swap its operands. True is
// -1, all bits set, and the order is signed.
TEST_F(Prelude, Comparisons) {
  const std::vector<StackCase> cases = {
      {"5 3 <", {-1}},
      {"3 5 <", {0}},
      {"0 -1 <", {-1}},
      {"-1 0 <", {0}},
      {"3 3 <", {0}},
      {"-2147483648 2147483647 <", {0}},
      {"2147483647 -2147483648 <", {-1}},
      {"3 5 >", {-1}},
      {"5 3 >", {0}},
      {"3 3 >", {0}},
      {"-1 0 >", {-1}},
      {"2 2 =", {-1}},
      {"2 3 =", {0}},
      {"0 0 =", {-1}},
      {"-1 -1 =", {-1}},
      {"-2147483648 0 =", {0}},
      {"3 3 <>", {0}},
      {"3 4 <>", {-1}},
  };
  run(cases);
}

// pick counts from 1 at the top: with 1 2 3 below it, 1 picks the 3 and 3 picks the 1, while "0
// pick" leaves the 0. tc multiplies both items by 8, from text cells to pixels. In the last case
// the bytes are laid in reverse of the order given, 135 first and then 6, which are the bytes swap
// lays.
TEST_F(Prelude, StackWords) {
  const std::vector<StackCase> cases = {
      {"5 dup", {5, 5}},
      {"1 2 drop", {1}},
      {"1 2 swap", {2, 1}},
      {"1 2 3 rot", {2, 3, 1}},
      {"1 2 3 -rot", {3, 1, 2}},
      {"1 2 over", {1, 2, 1}},
      {"1 2 3 2 pick", {1, 2, 3, 2}},
      {"1 2 3 1 pick", {1, 2, 3, 3}},
      {"1 2 3 3 pick", {1, 2, 3, 1}},
      {"5 0 pick", {5, 0}},
      {"1 2 nip", {2}},
      {"1 2 tuck", {2, 1, 2}},
      {"1 2 2dup", {1, 2, 1, 2}},
      {"1 2 3 2drop", {1}},
      {"2 3 tc", {16, 24}},
      {"1 2 code[ 6 135 2 bytes ]code", {2, 1}},
  };
  run(cases);
}

// The 99 in the last cases lies beneath the defining word's own items. It must come through
// untouched, which shows that no extra item was taken and none was left behind.
TEST_F(Prelude, VariablesConstantsAndBases) {
  const std::vector<StackCase> cases = {
      {"5 constant five five five", {5, 5}},
      {"-1 constant minus minus", {-1}},
      {"7 variable seven seven @ seven @", {7, 7}},
      {"7 variable sev sev @ 9 sev ! sev @ sev @", {7, 9, 9}},
      {"3 variable z z on z @ z off z @", {-1, 0}},
      {"5 variable y 3 y +! y @ -7 y +! y @", {8, 1}},
      {"hex ff 10 decimal 10", {255, 16, 10}},
      {"octal 17 binary 101 decimal base @", {15, 5, 10}},
      // Defining words consume exactly their items.
      {"99 5 constant c1", {99}},
      {"99 5 variable v1", {99}},
      {"99 3 array a1", {99}},
      {"99 4 stack: s1", {99}},
      {"99 1 2 string: t1 t1", {99, 1, 2}},
  };
  run(cases);
}

TEST_F(Prelude, CommentsAreSkipped) {
  run({
      {"1 ( a comment ) 2", {1, 2}},
      {"1 ( ) 2 ) 3", {1, 3}},  // the leading ")" is skipped: up to the next one
      {"1 ( to the end of the line 2\n3", {1, 3}},
      {"1 (   ) 2", {1, 2}},
  });
  // Inside a definition ( is compiled; the comment's first word ends the
  // definition with a compile error.
  clear_stack();
  // The error drops the rest of its line, so the 1 is never pushed; the 2 on the next line still
  // runs and is the one item left.
  eval(": c1 ( note ) 1 ;\n2");
  EXPECT_EQ(stack(), Stack{2});
  // The cases before printed nothing, so the report lands on the first text row after the boot, at
  // y = 8.
  EXPECT_EQ(text_at(8), "note?");
}

TEST_F(Prelude, StringsAreTheTextUpToTheNextQuote) {
  struct Case {
    std::string text;
    std::string string;
  };
  const Case cases[] = {
      {"\" abc\"", "abc"},
      {"\"  two  spaces\"", " two  spaces"},  // one space ends the name, the rest is text
      {"\" abc", "abc"},                      // to the line's end
      {"\" \" 5", " 5"},                      // never empty: the leading quote is skipped
      {"\" a\"b\"", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    clear_stack();
    eval(c.text);
    const Stack s = stack();
    // Must stop the test on failure: the address and the length are read from s[0] and s[1] next.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ptr(static_cast<cell>(s[0]))), static_cast<cell>(s[1])),
              c.string);
  }
}

// Just the low byte of the value is stored: 321 is 256 + 65, so the bytes become 65. The fill
// starts 8 bytes into a 64-byte stretch preset to 0xEE, which makes a write before the start or
// past the count visible.
TEST_F(Prelude, FillSetsExactlyTheCountedBytes) {
  struct Case {
    cell count;
    cell value;
    byte expected;
  };
  const Case cases[] = {{1, 7, 7}, {1, 321, 65}, {5, 0, 0}, {16, 0x1FF, 0xFF}, {3, cell(-1), 0xFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " " + std::to_string(c.value));
    const cell p = pad();
    std::memset(ptr(p), 0xEE, 64);
    clear_stack();
    eval("pad 8 + " + std::to_string(c.count) + " " + std::to_string(c.value) + " fill");
    EXPECT_EQ(stack(), Stack{});
    for (cell i = 0; i < 64; ++i) EXPECT_EQ(*ptr(p + i), i >= 8 && i < 8 + c.count ? c.expected : 0xEE) << "byte " << i;
    EXPECT_EQ(var("offset"), asmbase());
  }
}

TEST_F(Prelude, AssemblerLaysItsBytesAtAsmbase) {
  struct Case {
    const char* text;
    std::vector<byte> bytes;  // from asmbase on, the closing C3 and the zeros of its cell
  };
  const Case cases[] = {
      {"5 dup", {0x83, 0xEE, 0x04, 0x89, 0x06, 0xC3, 0, 0, 0}},
      {"1 2 swap", {0x87, 0x06, 0xC3, 0, 0, 0}},
      {"1 2 3 rot", {0x87, 0x46, 0x04, 0xC3, 0, 0, 0}},
      {"0 not", {0xF7, 0xD0, 0xC3, 0, 0, 0}},
      {"7 2 mod", {0x89, 0xC3, 0xAD, 0x99, 0xF7, 0xFB, 0x89, 0xD0, 0xC3, 0, 0, 0}},
      {"1 2 <", {0x3B, 0x06, 0x7C, 0x06, 0x31, 0xC0, 0x83, 0xC6, 0x04, 0xC3, 0xB8,
                 0xFF, 0xFF, 0xFF, 0xFF, 0x83, 0xC6, 0x04, 0xC3, 0,    0,    0}},
  };
  // Taken before any case, since each one lays its code at this same address over that of the case
  // before. The bytes stay there after the run, when offset has already gone back, which is why
  // they can still be compared.
  const cell base = asmbase();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    clear_stack();
    eval(c.text);
    EXPECT_EQ(bytes_at(base, static_cast<cell>(c.bytes.size())), c.bytes);
    EXPECT_EQ(var("offset"), base);
  }
  // Many dups in a row never move the scratch area.
  clear_stack();
  eval(std::string("1").append(repeat(" dup", 300)));
  EXPECT_EQ(stack(), Stack(301, 1));
  EXPECT_EQ(var("offset"), base);
  EXPECT_EQ(asmbase(), base);
}

// The bracketed code swaps two items, so a second run would put them back as 1 2. Finding 2 1
// rules that out.
TEST_F(Prelude, TypedCodeBracketsRunOnce) {
  type("1 2 code[ 6 135 2 bytes ]code\n");
  EXPECT_EQ(stack(), (Stack{2, 1}));
  EXPECT_EQ(var("offset"), asmbase());
}

// A stack is a pointer cell, a cell with the address of the last data cell, then n data cells: 8 +
// 4n bytes, 20 for n = 3. The pointer rests on the top item, so a push moves it up before storing.
// For n = 3 it goes from stk + 4 when empty to stk + 16 when full.
TEST_F(Prelude, SoftwareStacks) {
  for (int n : {1, 3, 10}) {
    SCOPED_TRACE(n);
    clear_stack();
    const std::string name = "st" + std::to_string(n);
    const cell h0 = *vm.h;
    eval(std::to_string(n) + " stack: " + name);
    const cell stk = value_of(name);
    EXPECT_EQ(stk, data_field(h0));  // the data field of the created word
    EXPECT_EQ(*vm.h, stk + 8 + 4 * static_cast<cell>(n));
    EXPECT_EQ(*ptr<cell>(stk), stk + 4);                                 // empty: on cell 1
    EXPECT_EQ(*ptr<cell>(stk + 4), stk + 4 + 4 * static_cast<cell>(n));  // the last data cell
    std::string pushes, pops;
    Stack reversed;
    for (int i = 1; i <= n; ++i) {
      pushes += std::to_string(i * 11) + " " + name + " push ";
      pops += name + " pop ";
      // Inserted at the front because the last item pushed comes off first: 11 22 33 go in and 33
      // 22 11 come out.
      reversed.insert(reversed.begin(), i * 11);
    }
    eval(pushes);
    EXPECT_EQ(stack(), Stack{});
    EXPECT_EQ(*ptr<cell>(stk), stk + 4 + 4 * static_cast<cell>(n));  // full: on the last data cell
    eval(pops);
    EXPECT_EQ(stack(), reversed);
    EXPECT_EQ(*ptr<cell>(stk), stk + 4);
  }
}

// Each step is a typed line of its own, so the items must survive in rsp from one line to the next
// instead of lying on the machine's stack, where the end of a line would unwind them.
TEST_F(Prelude, ReturnStackSpansKeyboardLines) {
  type("42 >r\n");
  type("7 >r\n");
  EXPECT_EQ(stack(), Stack{});
  EXPECT_EQ(rsp_items(), 2);
  type("r@ r@\n");
  EXPECT_EQ(stack(), (Stack{7, 7}));
  EXPECT_EQ(rsp_items(), 2);  // r@ leaves rsp as it was
  clear_stack();
  type("r>\n");
  type("r>\n");
  EXPECT_EQ(stack(), (Stack{7, 42}));
  EXPECT_EQ(rsp_items(), 0);
  // Ten cells fit.
  clear_stack();
  type(repeat("1 >r ", 10) + "\n" + repeat("r> ", 10) + "\n");
  EXPECT_EQ(stack(), Stack(10, 1));
  EXPECT_EQ(rsp_items(), 0);
}

TEST_F(Prelude, ArrayCellsAreFourBytesApart) {
  const cell h0 = *vm.h;
  eval("10 array a");
  EXPECT_EQ(stack(), Stack{});
  EXPECT_EQ(*vm.h, data_field(h0) + 40);
  eval("0 a 9 a");
  const Stack s = stack();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(static_cast<cell>(s[0]), data_field(h0));
  // Indexes count from 0, so element 9 lies 9 * 4 = 36 bytes after element 0 and is the last of
  // the 40 bytes allotted.
  EXPECT_EQ(s[1] - s[0], 36);
  clear_stack();
  eval("123 3 a ! 456 4 a ! 3 a @ 4 a @");
  EXPECT_EQ(stack(), (Stack{123, 456}));
}

// string: keeps the address and the length, not the characters. The quote and its space take two
// bytes, so the text starts at tib + 2. Typing "greet" then overwrites the buffer, and the same
// address now shows the "eet" of that word. A string that must outlast its line has to be copied,
// as place does.
TEST_F(Prelude, StringOfATypedLinePointsIntoTib) {
  const auto tib = static_cast<std::int32_t>(addr_of(vm.tib));
  type("\" hello\" string: greet greet\n");
  EXPECT_EQ(stack(), (Stack{tib + 2, 5}));
  EXPECT_EQ(bytes_at(addr_of(vm.tib) + 2, 5), (std::vector<byte>{'h', 'e', 'l', 'l', 'o'}));
  clear_stack();
  type("greet\n");
  EXPECT_EQ(stack(), (Stack{tib + 2, 5}));
  EXPECT_EQ(bytes_at(addr_of(vm.tib) + 2, 3), (std::vector<byte>{'e', 'e', 't'}));
}

// A stored string is a length byte followed by the text, so "abc" takes four bytes and an empty
// one a single 0. The bytes just before and just after the destination must keep their 0xEE.
TEST_F(Prelude, PlaceAndCopyWriteLenPlusOneBytes) {
  struct Case {
    const char* text;
    cell dst;  // from pad
    std::vector<byte> bytes;
  };
  const Case cases[] = {
      {"\" abc\" pad 40 + place", 40, {3, 'a', 'b', 'c'}},
      {"\" hello world\" pad 40 + place", 40, {11, 'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
      {"pad 300 + 0 pad 40 + place", 40, {0}},
      {"pad 200 + pad 40 + copy$", 40, {3, 'x', 'y', 'z'}},
      {"pad 220 + pad 40 + copy$", 40, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const cell p = pad();
    std::memset(ptr(p), 0xEE, 400);
    // The sources of the copy$ cases, a string of three and an empty one, are laid anew each time
    // because the memset has just wiped them. The last round leaves them in place for the count
    // check after the loop.
    const byte xyz[] = {3, 'x', 'y', 'z'};
    std::memcpy(ptr(p + 200), xyz, 4);
    *ptr(p + 220) = 0;
    clear_stack();
    eval(c.text);
    EXPECT_EQ(stack(), Stack{});
    const auto n = static_cast<cell>(c.bytes.size());
    EXPECT_EQ(bytes_at(p + c.dst, n), c.bytes);
    EXPECT_EQ(*ptr(p + c.dst - 1), 0xEE);
    EXPECT_EQ(*ptr(p + c.dst + n), 0xEE);
    EXPECT_EQ(rsp_items(), 0);
  }
  clear_stack();
  eval("pad 200 + count");
  EXPECT_EQ(stack(), (Stack{static_cast<std::int32_t>(pad() + 201), 3}));
}

// A name found leaves one item, its code address; one not found leaves two, the address and length
// of its text, so a caller must tell the cases apart. Names are matched by case: DUP is not dup.
TEST_F(Prelude, TickFindsOrLeavesTheName) {
  struct Case {
    const char* name;
    bool found;
  };
  const Case cases[] = {{"emit", true}, {"dup", true}, {"rot", true}, {"+", true}, {"nosuch", false}, {"DUP", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_stack();
    eval(std::string("' ") + c.name);
    const Stack s = stack();
    if (c.found) {
      EXPECT_EQ(s, Stack{static_cast<std::int32_t>(xt(c.name))});
    } else {
      ASSERT_EQ(s.size(), 2u);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(ptr(static_cast<cell>(s[0]))), static_cast<cell>(s[1])),
                c.name);
    }
  }
  // The newest definitions: the second dup, the prelude's rot.
  std::vector<cell> dups, rots;
  // A redefinition does not remove the older word from the chain. The walk meets the newest first,
  // so index 0 is the one that look-up must return.
  for (cell h = *vm.forth_head; h != 0; h = header::link(h)) {
    const std::string n(reinterpret_cast<const char*>(header::name(h)), header::length(h));
    if (n == "dup") dups.push_back(header::code(h));
    if (n == "rot") rots.push_back(header::code(h));
  }
  ASSERT_EQ(dups.size(), 2u);
  ASSERT_EQ(rots.size(), 2u);
  EXPECT_EQ(xt("dup"), dups[0]);
  EXPECT_EQ(xt("rot"), rots[0]);
  clear_stack();
  type("' nosuch\n");
  EXPECT_EQ(stack(), (Stack{static_cast<std::int32_t>(addr_of(vm.tib) + 2), 6}));
}

TEST_F(Prelude, AlignRoundsUpStoringZeros) {
  for (cell residue = 0; residue < 4; ++residue) {
    SCOPED_TRACE(residue);
    clear_stack();
    // Brings h to the wanted remainder. With h % 4 = 3 and residue 1 the count is (1 + 4 - 3) % 4
    // = 2, and 3 + 2 = 5 leaves 1.
    eval(std::to_string((residue + 4 - *vm.h % 4) % 4) + " allot");
    ASSERT_EQ(*vm.h % 4, residue);
    const cell h0 = *vm.h;
    // Preset to 0xFF so that zeros found in the gap can have come from align alone.
    std::memset(ptr(h0), 0xFF, 8);
    eval("align");
    // From 3 bytes at remainder 1 down to 1 byte at remainder 3; an address already aligned has no
    // gap and must not move.
    const cell gap = (4 - residue) % 4;
    EXPECT_EQ(*vm.h, h0 + gap);
    EXPECT_EQ(bytes_at(h0, gap), std::vector<byte>(gap, 0));
    EXPECT_EQ(stack(), Stack{});
  }
}

TEST_F(Prelude, StartUpState) {
  // Both systems must reach the same state although their start-up lines differ.
  for (System system : {System::sdl, System::svga}) {
    SCOPED_TRACE(system == System::sdl ? "forth-sdl" : "forth-svga");
    boot(system);
    EXPECT_EQ(stack(), Stack{});
    EXPECT_TRUE(screen_is(15));
    EXPECT_EQ(*vm.color, 0u);
    EXPECT_EQ(var("bgColor"), 15u);
    EXPECT_EQ(*vm.xy, console::cursor(0, 8));
    EXPECT_EQ(*vm.base, 10u);
    EXPECT_EQ(*vm.hp, 640u);
    EXPECT_EQ(*vm.vp, 480u);
    EXPECT_EQ(*vm.hc, 80u);
    EXPECT_EQ(*vm.vc, 60u);
    EXPECT_EQ(*vm.source, 0u);
    EXPECT_EQ(var("offset"), asmbase());
    // constant and variable compile to 34 and 19 bytes; asmbase lies 128 KB
    // above them, the pad 64 KB above asmbase.
    EXPECT_EQ(asmbase(), addr_of(vm.code_space) + 34 + 19 + 0x20000);
    EXPECT_EQ(var("pad-area"), asmbase() + 0x10000);
    EXPECT_EQ(pad(), asmbase() + 0x10000);
    EXPECT_EQ(rsp_items(), 0);
    // The first typed character: at (0, 8), colour 0 on 15.
    type("A");
    EXPECT_EQ(text_at(8), "A");
    EXPECT_EQ(pixel(2, 8), 0);  // A's top row is 38
    EXPECT_EQ(pixel(1, 8), 15);
    EXPECT_EQ(*vm.xy, console::cursor(8, 8));
  }
}

TEST_F(Prelude, WordsListsThePreludeNewestFirstThenTheKernel) {
  // The expected list is built from the prelude's own source, so a word added there needs no
  // change here. Core comes before driver, the order in which they are loaded, and the list is
  // then read backwards.
  std::vector<std::string> defined = names_defined_by(sdl::kPrelude.core);
  const std::vector<std::string> driver = names_defined_by(sdl::kPrelude.driver);
  defined.insert(defined.end(), driver.begin(), driver.end());
  // The parse found what the prelude is known to hold.
  auto count = [&](const std::string& n) { return std::count(defined.begin(), defined.end(), n); };
  EXPECT_EQ(count("dup"), 2);
  EXPECT_EQ(count("abs"), 2);
  EXPECT_EQ(count("rot"), 1);
  for (const char* n : {"constant", "asmbase", "offset", "(", "\"", "'", "rsp", "bgColor", "scroll", "spaces"})
    EXPECT_EQ(count(n), 1) << n;
  EXPECT_EQ(defined.front(), "constant");
  EXPECT_EQ(defined.back(), "spaces");

  std::string expected;
  for (auto it = defined.rbegin(); it != defined.rend(); ++it) expected += *it + " ";
  for (const std::string& n : builtin_forth_chain(System::sdl)) expected += n + " ";
  // screen_text trims the end of what it reads, so the space after the last name has to go.
  expected.pop_back();

  type("words\n");
  EXPECT_EQ(text_at(8), "words");
  // The typed command takes the row at y = 8 and its answer starts on the next. Twenty rows hold
  // 1600 characters; a longer list needs more rows here.
  EXPECT_EQ(screen_text(16, 20), expected);
}

TEST_F(Prelude, CorePreludeLeavesTheStackAsItFoundIt) {
  for (const PreludeTexts* texts : {&sdl::kPrelude, &svga::kPrelude}) {
    fresh(texts == &sdl::kPrelude ? System::sdl : System::svga);
    // With three items already there, a prelude that pops one too many changes them, and one that
    // leaves something adds to them. Core runs first and is checked on its own, so a failure tells
    // which text is at fault.
    eval("1 2 3");
    evaluate(texts->core);
    EXPECT_EQ(stack(), (Stack{1, 2, 3}));
    evaluate(texts->driver);
    EXPECT_EQ(stack(), (Stack{1, 2, 3}));
  }
}

TEST_F(Prelude, DriverPreludesDifferInTheStartUpLineAlone) {
  EXPECT_EQ(sdl::kPrelude.core, svga::kPrelude.core);
  const std::vector<std::string> sdl = lines_of(sdl::kPrelude.driver);
  const std::vector<std::string> svga = lines_of(svga::kPrelude.driver);
  // Equal lengths are required before the lines are compared index by index; an inserted line
  // would otherwise read past the shorter list or make every later pair differ.
  ASSERT_EQ(sdl.size(), svga.size());
  std::vector<std::size_t> differing;
  for (std::size_t i = 0; i < sdl.size(); ++i)
    if (sdl[i] != svga[i]) differing.push_back(i);
  ASSERT_EQ(differing.size(), 1u);
  EXPECT_EQ(sdl[differing[0]], "0 color ! clear");
  EXPECT_EQ(svga[differing[0]], "10 setmode 0 color ! clear");
}

TEST_F(Prelude, ClearSetresAndBlankLine) {
  // at takes y first, then x. clear paints with bgColor, leaves color at 4 and moves the cursor to
  // (0, 8), not to the top row.
  eval("4 color ! 100 200 at 7 bgColor ! clear");
  EXPECT_TRUE(screen_is(7));
  EXPECT_EQ(*vm.color, 4u);
  EXPECT_EQ(*vm.xy, console::cursor(0, 8));

  // hc and vc are spoiled beforehand, so 80 and 60 can come from setres alone: 640 / 8 and 480 /
  // 8.
  eval("1 hc ! 1 vc ! 3 bgColor ! 50 50 at 640 480 setres");
  EXPECT_TRUE(screen_is(3));
  EXPECT_EQ(*vm.hp, 640u);
  EXPECT_EQ(*vm.vp, 480u);
  EXPECT_EQ(*vm.hc, 80u);
  EXPECT_EQ(*vm.vc, 60u);
  EXPECT_EQ(*vm.xy, console::cursor(0, 8));
  EXPECT_EQ(*vm.color, 4u);

  eval("15 bgColor ! 9 color ! 100 0 at blank-line");
  // Looks at four rows on either side of the eight painted, 100 to 107; those must keep the 3 of
  // the clear before. The word leaves color at 0, not at the 9 set here.
  for (cell y = 96; y < 112; ++y) EXPECT_EQ(pixel(320, y), y >= 100 && y < 108 ? 15 : 3) << y;
  EXPECT_EQ(*vm.color, 0u);
  EXPECT_EQ(stack(), Stack{});
}

TEST_F(Prelude, StarsAndSpaces) {
  eval("7 5 stars");
  EXPECT_EQ(stack(), Stack{7});
  EXPECT_EQ(text_at(8), "*****");
  EXPECT_EQ(*vm.xy, console::cursor(40, 8));
  EXPECT_EQ(rsp_items(), 0);
  // One star at a time follows on from the five already there, up to 25. Looking at rsp after each
  // catches a loop counter left behind on a single pass.
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    eval("1 stars");
    EXPECT_EQ(rsp_items(), 0);
  }
  EXPECT_EQ(text_at(8), std::string(25, '*'));
  // spaces moves the cursor and draws nothing, not even over a glyph.
  eval("16 0 at 65 emit 16 0 at");
  const std::vector<byte> before(screen(), screen() + kVisible);
  eval("3 spaces");
  EXPECT_EQ(std::vector<byte>(screen(), screen() + kVisible), before);
  EXPECT_EQ(*vm.xy, console::cursor(24, 16));
  EXPECT_EQ(text_at(16), "A");
  EXPECT_EQ(rsp_items(), 0);
  EXPECT_EQ(stack(), Stack{7});
}

// Counts below one must be refused before the first pass. The most negative one matters in
// particular, since counting down from it wraps to a large positive number. The 7 beneath shows
// that the count alone is consumed.
TEST_F(Prelude, StarsAndSpacesOfNoneOrFewerPrintNothing) {
  for (const char* count : {"0", "-1", "-2147483648"}) {
    for (const char* word : {"stars", "spaces"}) {
      SCOPED_TRACE(std::string(count) + " " + word);
      eval("clear 16 0 at");
      const std::vector<byte> before(screen(), screen() + kVisible);
      eval(std::string("7 ") + count + " " + word);
      EXPECT_EQ(std::vector<byte>(screen(), screen() + kVisible), before);
      EXPECT_EQ(*vm.xy, console::cursor(0, 16));
      EXPECT_EQ(rsp_items(), 0);
      EXPECT_EQ(stack(), Stack{7});
      eval("drop");
    }
  }
}

TEST_F(Prelude, CrFromTheLowestLineScrolls) {
  // Gives neighbouring rows different values, none below 20, so a moved row can be told from its
  // old place and from the background 15.
  auto shade = [](cell y) { return static_cast<byte>(20 + y % 200); };
  for (cell y = 0; y < 480; ++y) std::memset(screen() + y * 640, shade(y), 640);
  eval("5 color ! 464 0 at cr");
  for (cell y = 0; y < 480; ++y) {
    // Rows 8 to 471 move up by 8, rows 464 to 471 turn to background, and the last 8 rows, below
    // the lowest text line, stay as they were. Row 0, for one, now holds shade(8) = 28.
    const byte want = y < 464 ? shade(y + 8) : y < 472 ? byte{15} : shade(y);
    ASSERT_EQ(pixel(0, y), want) << "row " << y;
    ASSERT_EQ(pixel(639, y), want) << "row " << y;
  }
  EXPECT_EQ(*vm.xy, console::cursor(0, 464));
  EXPECT_EQ(*vm.color, 0u);
  EXPECT_EQ(stack(), Stack{});
  // The line above the lowest one does not scroll.
  eval("456 0 at cr");
  EXPECT_EQ(*vm.xy, console::cursor(0, 464));
  // A second scroll would have brought shade(16) here.
  EXPECT_EQ(pixel(0, 0), shade(8));
}

// The A moves up in the colour it was drawn in, 4. Scrolling sets color to 0 and does not restore
// it, so the B comes out in 0.
TEST_F(Prelude, TextAfterAScrollIsInColourZero) {
  eval("4 color ! 464 0 at 65 emit cr 66 emit");
  EXPECT_EQ(text_at(456, 4), "A");
  EXPECT_EQ(text_at(464, 0), "B");
  EXPECT_EQ(*vm.color, 0u);
}

TEST_F(Prelude, TypingPastTheBottomScrolls) {
  std::string keys;
  Stack numbers;
  for (int i = 100; i < 170; ++i) {
    keys += std::to_string(i) + "\n";
    numbers.push_back(i);
  }
  type(keys);
  EXPECT_EQ(stack(), numbers);
  // Lines 1 to 57 fill rows 8 to 456; each later line scrolls once.
  EXPECT_EQ(text_at(456), "169");
  EXPECT_EQ(text_at(448), "168");
  // 70 lines less the 57 that fit make 13 scrolls of 8 rows. The 13th line was typed at y = 13 * 8
  // = 104 and has moved up by 104, so its 112 is at the top.
  EXPECT_EQ(text_at(0), "112");
  EXPECT_EQ(text_at(464), "");
  EXPECT_EQ(*vm.xy, console::cursor(0, 464));
}

TEST_F(Prelude, ALongTypedLineScrollsWhileItIsEchoed) {
  eval("464 0 at");
  std::string line;
  Stack numbers;
  // 34 numbers of two digits and a space make 102 characters: 80 on the first row and 22 on the
  // next. The break scrolls once and Return once more, so the rows end at 448 and 456.
  for (int i = 10; i < 44; ++i) {
    line += std::to_string(i) + " ";
    numbers.push_back(i);
  }
  ASSERT_GT(line.size(), 80u);
  type(line + "\n");
  EXPECT_EQ(stack(), numbers);
  EXPECT_EQ(text_at(448), rtrim(line.substr(0, 80)));
  EXPECT_EQ(text_at(456), rtrim(line.substr(80)));
  EXPECT_EQ(text_at(464), "");
  EXPECT_EQ(*vm.xy, console::cursor(0, 464));
}

// setmode must run the clear that is newest when it is called, not the one known when it was
// defined. The new one stores 77 and paints nothing, so the variable tells which of them ran.
TEST_F(Prelude, RedefinedClearChangesSetmode) {
  boot(System::svga);
  type(": clear 77 bgColor ! ;\n");
  type("10 setmode\n");
  EXPECT_EQ(var("bgColor"), 77u);
}

TEST_F(Prelude, RedefinedScrollRunsAtTheNextBottomCr) {
  type("0 variable n\n: scroll n @ 1 + n ! 8 0 at ;\n");
  // Row 470 lies in the band that the prelude's scroll would blank to 15, so a 33 still found
  // there shows that the old word did not run as well.
  std::memset(screen() + 470 * 640, 33, 640);
  eval("464 0 at cr");
  EXPECT_EQ(var("n"), 1u);
  EXPECT_EQ(*vm.xy, console::cursor(0, 8));
  EXPECT_EQ(pixel(5, 470), 33);  // the picture did not move
  // The new scroll leaves the cursor at (0, 8), so each cr has to be sent back to the lowest line
  // to call it again.
  eval("464 0 at cr 464 0 at cr");
  EXPECT_EQ(var("n"), 3u);
  EXPECT_EQ(stack(), Stack{});
}

}  // namespace
}  // namespace forth::testing
