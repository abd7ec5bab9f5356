// The kernel's primitive words: memory access, the stack words the prelude
// builds on, the machine-code engine (bytes, call,), text output and input,
// and the inspection words depth, .s and words.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/drawing.hpp"
#include "kernel/emitter.hpp"
#include "kernel/interpreter.hpp"
#include "tests/chains.hpp"
#include "tests/harness.hpp"

namespace forth::testing {
namespace {

constexpr std::int32_t kMostNegative = INT32_MIN;

std::string number(cell n) { return std::to_string(n); }
template <typename T>
std::string address(const T* p) {
  return number(addr_of(p));
}

// Lays the bytes down at h as a routine and returns its address.
cell lay_code(const std::vector<byte>& code) {
  const cell at = *vm.h;
  for (std::size_t i = 0; i < code.size(); ++i) *ptr(at + static_cast<cell>(i)) = code[i];
  *vm.h += static_cast<cell>(code.size());
  return at;
}

void append_cell(std::vector<byte>& code, cell x) {
  for (int i = 0; i < 4; ++i) code.push_back(static_cast<byte>(x >> (8 * i)));
}

// Kernel only; text drawn in colour 1 on a blank screen, or in the colour
// the prelude sets once booted.
class Words : public Forth {
 protected:
  void SetUp() override {
    Forth::SetUp();
    *vm.color = 1;
  }
  void fresh_drawing(System system) {
    fresh(system);
    *vm.color = 1;
  }
  std::string row(cell y) const { return text_at(y, static_cast<byte>(*vm.color)); }
  // The text of `rows` text lines from y, as one stream of characters: each
  // line padded to the full width, trailing blanks of the whole removed.
  std::string stream(cell y, cell rows) const {
    std::string s;
    const std::size_t columns = *vm.hp / 8;
    for (cell r = 0; r < rows; ++r) {
      std::string line = row(y + 8 * r);
      line.resize(columns, ' ');
      s += line;
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  cell cursor_x() const { return console::cursor_x(*vm.xy); }
  cell cursor_y() const { return *vm.xy & 0xFFFF; }
};

// ---------------------------------------------------------------- stack and arithmetic

struct StackCase {
  std::string_view text;
  std::vector<std::int32_t> after;
};

TEST_F(Words, StackAndArithmeticWords) {
  const StackCase cases[] = {
      // sp@ is the base of dup, drop and over.
      {"5 sp@ @", {5, 5}},
      {"1 2 sp@ @", {1, 2, 2}},
      {"1 2 sp@ !", {1}},
      {"7 sp@ !", {}},
      {"1 2 sp@ 4 + @", {1, 2, 1}},
      {"10 20 30 sp@ 8 + @", {10, 20, 30, 10}},
      // rot takes the third item to the top and leaves the rest alone.
      {"1 2 3 rot", {2, 3, 1}},
      {"9 1 2 3 rot", {9, 2, 3, 1}},
      {"1 2 3 rot rot rot", {1, 2, 3}},
      // + wraps modulo 2^32.
      {"2 3 +", {5}},
      {"7 1 2 +", {7, 3}},
      {"2147483647 1 +", {kMostNegative}},
      {"-1 1 +", {0}},
      {"4294967295 2 +", {1}},
      {"-2147483648 -1 +", {2147483647}},
  };
  for (const StackCase& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    clear_stack();
    eval(std::string(c.text));
    EXPECT_EQ(stack(), c.after);
  }
}

TEST_F(Words, SpFetchOnAnEmptyStackGivesTheCellBelowTheBase) {
  eval("sp@");
  EXPECT_EQ(stack(), std::vector<std::int32_t>{static_cast<std::int32_t>(vm.sp_base - 4)});
}

// ---------------------------------------------------------------- memory

TEST_F(Words, ByteAndCellAccess) {
  std::array<byte, 8> m = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x11, 0x22};
  const std::string a = address(m.data());

  eval("255 " + a + " c! " + a + " c@");
  EXPECT_EQ(stack(), std::vector<std::int32_t>{255});  // unsigned, not -1
  EXPECT_EQ(m[0], 0xFF);
  EXPECT_EQ(m[1], 0xBB);

  clear_stack();
  eval("258 " + a + " c!");  // the low 8 bits only; the next byte stays
  EXPECT_EQ(stack(), std::vector<std::int32_t>{});
  EXPECT_EQ(m[0], 2);
  EXPECT_EQ(m[1], 0xBB);

  eval(a + " 4 + c@ " + a + " 5 + c@");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{0xEE, 0xF0}));

  // Cells at any address, little-endian.
  clear_stack();
  eval("$11223344 " + a + " 1 + ! " + a + " 1 + @");
  EXPECT_EQ(stack(), std::vector<std::int32_t>{0x11223344});
  EXPECT_EQ(m, (std::array<byte, 8>{0x02, 0x44, 0x33, 0x22, 0x11, 0xF0, 0x11, 0x22}));

  clear_stack();
  eval("-1 " + a + " 4 + ! " + a + " @ " + a + " 7 + c@");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{0x22334402, 0xFF}));
}

struct CmoveCase {
  std::string_view name;
  cell src;
  cell dst;
  cell n;
  std::string_view after;  // the buffer "abcdefghijkl" afterwards
};

TEST_F(Words, CmoveCopiesUpwardByteByByte) {
  const CmoveCase cases[] = {
      {"nothing for n = 0", 0, 6, 0, "abcdefghijkl"},
      {"exactly n bytes", 0, 6, 3, "abcdefabcjkl"},
      {"onto itself", 2, 2, 5, "abcdefghijkl"},
      {"dst below src: exact copy", 3, 2, 4, "abdefgghijkl"},
      {"dst one above src: the first byte repeats", 2, 3, 4, "abccccchijkl"},
      {"dst two above src: the first two bytes repeat", 1, 3, 6, "abcbcbcbcjkl"},
  };
  for (const CmoveCase& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    std::string buffer = "abcdefghijkl";
    const cell base = addr_of(buffer.data());
    clear_stack();
    eval("5 " + number(base + c.src) + " " + number(base + c.dst) + " " + number(c.n) + " cmove");
    EXPECT_EQ(buffer, c.after);
    EXPECT_EQ(stack(), std::vector<std::int32_t>{5});
  }
}

// ---------------------------------------------------------------- bytes and call,

// The prelude's db, lays one byte at offset and advances it.
TEST_F(Words, BytesHandsTheItemsToDbTopFirst) {
  boot();
  struct Case {
    std::string_view items;
    std::vector<byte> laid;
  };
  const Case cases[] = {
      {"$06 $87 2", {0x87, 0x06}},
      {"1 2 3 3", {3, 2, 1}},
      {"$c3 1", {0xC3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.items));
    clear_stack();
    eval("offset @");
    const cell offset = static_cast<cell>(stack().at(0));
    clear_stack();
    eval("9 " + std::string(c.items) + " bytes");
    EXPECT_EQ(stack(), std::vector<std::int32_t>{9});
    EXPECT_EQ(bytes_at(offset, static_cast<cell>(c.laid.size())), c.laid);
    clear_stack();
    eval("offset @");
    EXPECT_EQ(static_cast<cell>(stack().at(0)), offset + static_cast<cell>(c.laid.size()));
  }
}

TEST_F(Words, ZeroBytesRemovesOnlyTheCount) {
  boot();
  eval("offset @");
  const std::vector<std::int32_t> before = stack();
  eval("1 2 0 bytes offset @");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{before.at(0), 1, 2, before.at(0)}));
}

// bytes finds db, by name each time: the newest definition, or none.
TEST_F(Words, BytesUsesWhateverDbIsNewest) {
  eval("7 8 2 bytes");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{7, 8}));
  clear_stack();
  eval(": db, h @ c! h @ 1 + h ! ;");
  const cell at = *vm.h;
  eval("4 5 6 3 bytes");
  EXPECT_EQ(stack(), std::vector<std::int32_t>{});
  EXPECT_EQ(bytes_at(at, 3), (std::vector<byte>{6, 5, 4}));
  EXPECT_EQ(*vm.h, at + 3);
}

// bytes looks db, up afresh for every byte: the newest definition runs, one
// that a failed definition rolled back does not, and words defined while
// bytes runs do not hide it. Each db, here counts its calls in `calls`.
TEST_F(Words, BytesFindsTheNewestDbForEveryByte) {
  struct Step {
    std::string_view what;
    std::string_view define;
    std::string_view run;
    std::vector<std::int32_t> after;
    cell calls;
    cell header_bytes;  // what running adds to the header space
  };
  const Step steps[] = {
      {"a db, defined later", ": db, offset @ ! offset @ 1 + offset ! calls @ 1 + calls ! ;", "1 2 swap", {2, 1}, 2, 0},
      {"a failing definition, taken back", ": db, 0 calls ! nosuchword ;", "3 4 swap", {4, 3}, 4, 0},
      // mk's `:` compiles the rest of its line, fails, and mk goes on to swap
      // before anything else has looked a name up.
      {"taken back while a word runs", ": mk : 3 4 swap ;", "mk db, 0 calls ! nosuchword", {4, 3}, 6, 0},
      {"a header where the taken-back one was", ": other 5 ;", "6 7 swap other", {7, 6, 5}, 8, 0},
      // create parses the empty rest of "db,": the chain grows under bytes.
      {"a db, that makes a nameless word",
       ": db, offset @ ! offset @ 1 + offset ! calls @ 1 + calls ! create ;",
       "8 9 swap",
       {9, 8},
       10,
       2 * 9},
  };
  boot();
  eval("0 variable calls");
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.what));
    clear_stack();
    eval(std::string(step.define));
    const cell d = *vm.d;
    eval(std::string(step.run));
    EXPECT_EQ(stack(), step.after);
    EXPECT_EQ(value_of("calls @"), step.calls);
    EXPECT_EQ(*vm.d, d + step.header_bytes);
    EXPECT_EQ(value_of("offset @"), value_of("asmbase"));
  }
}

// While db, runs, the input is the text "db," with its one word parsed, as
// evaluate leaves it; a db, that parses finds nothing more there, and the
// caller's text goes on after bytes.
TEST_F(Words, DbRunsOnTheTextDbComma) {
  boot();
  *vm.color = 1;
  eval(": db, offset @ ! offset @ 1 + offset ! source @ -3 + 3 type 32 word type ;");
  const cell x = cursor_x(), y = cursor_y();
  eval("1 2 swap 5");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{2, 1, 5}));
  EXPECT_EQ(cursor_y(), y);
  EXPECT_EQ(cursor_x(), x + 6 * 8);  // six characters, no more
  EXPECT_EQ(row(y).substr(x / 8), "db,db,");
}

// A db, that reads a keyboard line with s moves the input; evaluating goes on
// from there to the end of the text, and the next byte is evaluated afresh.
TEST_F(Words, DbThatReadsTheKeyboardMovesTheInput) {
  boot();
  std::array<byte, 64> line{};
  eval("0 variable calls");
  eval(": db, offset @ ! offset @ 1 + offset ! calls @ 1 + calls ! " + address(line.data()) + " s drop drop ;");
  const std::string keys = "ab\ncd\n";
  test_backend().keys.assign(keys.begin(), keys.end());
  eval("1 2 swap 5");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{2, 1, 5}));
  EXPECT_EQ(value_of("calls @"), 2u);
  EXPECT_TRUE(test_backend().keys.empty());
  EXPECT_EQ(std::string(line.begin(), line.begin() + 2), "cd");
  EXPECT_EQ(value_of("offset @"), value_of("asmbase"));
}

// A db, that turns the input over to the keyboard: the rest of "db,"'s
// evaluation reads keyboard lines, up to one that puts the text back.
TEST_F(Words, DbThatTurnsToTheKeyboardIsFollowedThere) {
  boot();
  eval("0 variable saved");
  eval(": db, offset @ ! offset @ 1 + offset ! source @ saved ! 0 source ! ;");
  const std::string keys = "7 saved @ source !\n7 saved @ source !\n";
  test_backend().keys.assign(keys.begin(), keys.end());
  eval("1 2 2 bytes asmbase offset !");
  // The first db, took 2 and the line gave 7, which the second took.
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{1, 7}));
  EXPECT_TRUE(test_backend().keys.empty());
}

// Whatever "db," means runs for every byte: a variable of that name pushes
// its address, and with no such word the text may be a number (in character
// mode every byte is a digit) or nothing.
TEST_F(Words, BytesEvaluatesDbCommaWhateverItMeans) {
  boot();
  eval("0 variable db,");
  const cell cell_addr = xt("db,") + kCallSize;
  clear_stack();
  eval("9 3 4 2 bytes");
  EXPECT_EQ(
      stack(),
      (std::vector<std::int32_t>{9, 3, 4, static_cast<std::int32_t>(cell_addr), static_cast<std::int32_t>(cell_addr)}));

  fresh(System::sdl);
  push(7);
  push(2);
  *vm.base = 255;
  eval("bytes");
  *vm.base = 10;
  const auto n = static_cast<std::int32_t>(('d' * 255u + 'b') * 255u + ',');
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{7, n, n}));
}

TEST_F(Words, CallRunsMachineCodeOnTheStackLeftBelowTheAddress) {
  const cell ret = lay_code({0xC3});
  eval("1 2 " + number(ret) + " call,");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{1, 2}));

  clear_stack();
  const cell increment = lay_code({0x40, 0xC3});  // inc eax: the TOS below the address
  eval("1 41 " + number(increment) + " call,");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{1, 42}));
}

// ---------------------------------------------------------------- type

TEST_F(Words, TypeDrawsEveryByteAsAGlyph) {
  const std::string text = "hi\nthere";  // a line feed is a glyph too
  eval("1 " + address(text.data()) + " 0 type");
  EXPECT_EQ(stack(), std::vector<std::int32_t>{1});
  EXPECT_EQ(*vm.xy, 0u);
  EXPECT_EQ(row(0), "");

  clear_stack();
  eval("1 " + address(text.data()) + " 8 type");
  EXPECT_EQ(stack(), std::vector<std::int32_t>{1});
  EXPECT_EQ(*vm.xy, console::cursor(8u * 8u, 0));
  EXPECT_EQ(row(8), "");
  const std::string shown = row(0);
  ASSERT_EQ(shown.size(), 8u);
  EXPECT_EQ(shown.substr(0, 2), "hi");
  EXPECT_EQ(shown.substr(3), "there");
  EXPECT_NE(shown[2], ' ');
}

// `.` and `type` are called from loops of other words and keep every
// scratch register. The routine loads EBX, ECX, EDX and EDI, calls the word
// and pushes the four registers.
TEST_F(Words, DotAndTypeKeepTheScratchRegisters) {
  const std::string text = "abc";
  struct Case {
    std::string_view word;
    std::vector<cell> args;
  };
  const Case cases[] = {
      {".", {12345}},
      {"type", {addr_of(text.data()), 3}},
  };
  constexpr cell kValues[] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
  constexpr byte kLoad[] = {0xBB, 0xB9, 0xBA, 0xBF};                  // mov ebx/ecx/edx/edi, imm32
  constexpr byte kToEax[] = {0xD8, 0xC8, 0xD0, 0xF8};                 // mov eax, ebx/ecx/edx/edi
  const std::vector<byte> push_tos = {0x83, 0xEE, 0x04, 0x89, 0x06};  // sub esi,4 / mov [esi],eax
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word));
    clear_stack();
    std::vector<byte> code;
    for (int r = 0; r < 4; ++r) {
      code.push_back(kLoad[r]);
      append_cell(code, kValues[r]);
    }
    for (cell arg : c.args) {
      code.insert(code.end(), push_tos.begin(), push_tos.end());
      code.push_back(0xB8);  // mov eax, imm32
      append_cell(code, arg);
    }
    const cell start = lay_code(code);
    here().call(xt(std::string(c.word)));
    code.clear();
    for (int r = 0; r < 4; ++r) {
      code.insert(code.end(), push_tos.begin(), push_tos.end());
      code.push_back(0x89);
      code.push_back(kToEax[r]);
    }
    code.push_back(0xC3);
    lay_code(code);
    forth_execute(start);
    EXPECT_EQ(stack(), (std::vector<std::int32_t>{0x11111111, 0x22222222, 0x33333333, 0x44444444}));
  }
}

// ---------------------------------------------------------------- depth and .s

TEST_F(Words, DepthCountsTheItemsBeforeIt) {
  boot();
  eval("depth");
  EXPECT_EQ(stack(), std::vector<std::int32_t>{0});
  clear_stack();
  eval("5 6 7 depth");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{5, 6, 7, 3}));
  eval("depth");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{5, 6, 7, 3, 4}));
}

// depth hands the byte distance and 4 to whatever "/" is newest.
TEST_F(Words, DepthFindsSlashByName) {
  eval("1 2 depth");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{1, 2, 8, 4}));
  clear_stack();
  eval(": / + ; 1 2 3 depth");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{1, 2, 3, 16}));
}

TEST_F(Words, DepthReportsAnUnderflowOnANewLineAndEmptiesTheStack) {
  const std::string_view underflows[] = {"1 drop drop", "drop drop drop"};
  for (std::string_view underflow : underflows) {
    SCOPED_TRACE(std::string(underflow));
    boot();
    const cell y = cursor_y();
    eval("5 emit " + std::string(underflow) + " depth");
    EXPECT_EQ(row(y + 8), "STACK UNDERFLOW");
    EXPECT_EQ(*vm.xy, console::cursor(16u * 8u, y + 8));  // the trailing space too
    EXPECT_EQ(vm.sp, vm.sp_base);
    eval("depth");
    EXPECT_EQ(stack(), std::vector<std::int32_t>{0});
  }
}

TEST_F(Words, DotSPrintsOldestFirstAndLeavesTheStack) {
  boot();
  struct Case {
    std::string_view push;
    std::vector<std::int32_t> items;
    std::string_view shown;  // without the trailing space
  };
  const Case cases[] = {
      {"", {}, ""},
      {"7", {7}, "7"},
      {"1 2 3", {1, 2, 3}, "1 2 3"},
      {"-5 0 2147483647 -2147483648", {-5, 0, 2147483647, kMostNegative}, "-5 0 2147483647 -2147483648"},
  };
  cell y = 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.push));
    clear_stack();
    *vm.xy = y;
    eval(std::string(c.push) + " .s");
    EXPECT_EQ(row(y), c.shown);
    const cell printed = c.shown.empty() ? 0 : static_cast<cell>(c.shown.size() + 1);
    EXPECT_EQ(*vm.xy, console::cursor(8 * printed, y));
    EXPECT_EQ(stack(), c.items);
    y += 8;
  }
  clear_stack();
  *vm.xy = y;
  eval("hex -1 ff 10 .s decimal");
  EXPECT_EQ(row(y), "-1 ff 10");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{-1, 255, 16}));
}

TEST_F(Words, DotSAfterAnUnderflowPrintsOnlyTheReport) {
  boot();
  const cell y = cursor_y();
  eval("1 drop drop .s");
  EXPECT_EQ(row(y), "");
  EXPECT_EQ(row(y + 8), "STACK UNDERFLOW");
  EXPECT_EQ(vm.sp, vm.sp_base);
}

// ---------------------------------------------------------------- words

// Where the cursor stands after n characters drawn from the top left: a
// line breaks only before the character that finds the cursor at the edge.
cell cursor_after(std::size_t n) {
  const std::size_t columns = *vm.hp / 8;
  if (n == 0) return 0;
  const auto x = static_cast<cell>(((n - 1) % columns + 1) * 8);
  const auto y = static_cast<cell>((n - 1) / columns * 8);
  return console::cursor(x, y);
}

TEST_F(Words, WordsListsTheBuiltInsInChainOrder) {
  for (System system : {System::sdl, System::svga}) {
    SCOPED_TRACE(system == System::sdl ? "forth-sdl" : "forth-svga");
    fresh_drawing(system);
    eval("words");
    const std::string listing = joined(builtin_forth_chain(system));
    EXPECT_EQ(stream(0, 4), listing);
    EXPECT_EQ(*vm.xy, cursor_after(listing.size() + 1));
  }
}

TEST_F(Words, WordsListsEveryDefinitionAndNamelessOnes) {
  eval(": twice ; create\n: twice ;");
  eval("words");
  const std::string expected = "twice  twice " + joined(builtin_forth_chain(System::sdl));
  EXPECT_EQ(stream(0, 4), expected);
  EXPECT_EQ(*vm.xy, cursor_after(expected.size() + 1));
}

// words lists the chain that current names.
TEST_F(Words, WordsFollowsCurrent) {
  *vm.current = addr_of(vm.macro_head);
  eval("words");
  EXPECT_EQ(stream(0, 1), "; ;; [ does> then if");
  EXPECT_EQ(*vm.xy, cursor_after(std::string_view("; ;; [ does> then if ").size()));
}

// ---------------------------------------------------------------- s

class KeyboardLine : public Words {
 protected:
  void SetUp() override {
    Words::SetUp();
    to.fill(0xEE);
  }
  std::string dst() const { return address(to.data()); }
  std::array<byte, 1024> to{};
};

TEST_F(KeyboardLine, SCopiesTheTypedLineWithoutItsLineFeed) {
  struct Case {
    std::string name;
    std::string line;
    cell stored;
  };
  const Case cases[] = {
      {"five letters", "hello", 5},
      {"an empty line", "", 0},
      {"spaces are characters", "ab cd", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_drawing(System::sdl);
    to.fill(0xEE);
    const std::vector<byte> past_tib = bytes_at(addr_of(vm.tib) + kTibSize, 64);
    type(dst() + " s\n" + c.line + "\n");
    EXPECT_EQ(stack(),
              (std::vector<std::int32_t>{static_cast<std::int32_t>(addr_of(to.data())),
                                         static_cast<std::int32_t>(c.stored)}));
    EXPECT_EQ(std::string(to.begin(), to.begin() + c.stored), c.line.substr(0, c.stored));
    EXPECT_EQ(to[c.stored], 0xEE);  // no line feed, nothing more
    EXPECT_EQ(bytes_at(addr_of(vm.tib) + kTibSize, 64), past_tib);
    if (c.stored < 80) {
      // Echoed on its own line, then a new line.
      EXPECT_EQ(row(8), c.line);
      EXPECT_EQ(row(16), "");
    }
  }
}

// A line longer than tib is refused as the interpreter refuses one, and s
// waits for the next.
TEST_F(KeyboardLine, SRefusesALineLongerThanTib) {
  std::string long_line;
  for (int i = 0; i < 600; ++i) long_line += static_cast<char>('a' + i % 26);
  const std::vector<byte> past_tib = bytes_at(addr_of(vm.tib) + kTibSize, 64);
  type(dst() + " s\n" + long_line + "\nhello\n");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{static_cast<std::int32_t>(addr_of(to.data())), 5}));
  EXPECT_EQ(std::string(to.begin(), to.begin() + 5), "hello");
  EXPECT_EQ(bytes_at(addr_of(vm.tib) + kTibSize, 64), past_tib);
  EXPECT_EQ(row(8 + 7 * 8 + 8), "LINE TOO LONG hello");
}

TEST_F(KeyboardLine, SFromTheKeyboardDropsTheRestOfItsLine) {
  type(dst() + " s 7 8\nabc\n9\n");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{static_cast<std::int32_t>(addr_of(to.data())), 3, 9}));
  EXPECT_EQ(row(0), dst() + " s 7 8");
  EXPECT_EQ(row(8), "abc");
  EXPECT_EQ(row(16), "9");
  EXPECT_EQ(std::string(to.begin(), to.begin() + 3), "abc");
}

// In an evaluated text s still reads the keyboard; the rest of the calling
// line is dropped and the text goes on with its next line.
TEST_F(KeyboardLine, SInAnEvaluatedTextGoesOnWithTheTextsNextLine) {
  const std::string_view breaks[] = {"\n", "\r\n"};
  for (std::string_view line_break : breaks) {
    SCOPED_TRACE(line_break.size() == 1 ? "LF" : "CR LF");
    fresh_drawing(System::sdl);
    to.fill(0xEE);
    const std::string keys = "xyz\n";
    test_backend().keys.assign(keys.begin(), keys.end());
    eval(dst() + " s 1 2" + std::string(line_break) + "3 4");
    EXPECT_EQ(stack(), (std::vector<std::int32_t>{static_cast<std::int32_t>(addr_of(to.data())), 3, 3, 4}));
    EXPECT_TRUE(test_backend().keys.empty());
    EXPECT_EQ(std::string(to.begin(), to.begin() + 3), "xyz");
    EXPECT_EQ(row(0), "xyz");
    EXPECT_EQ(*vm.xy, 8u);
  }
}

}  // namespace
}  // namespace forth::testing
