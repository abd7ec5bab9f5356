// Text to number (signs, prefixes, character literals, digit rules, wrap
// around) and the printing of numbers with `.`.
#include "kernel/number.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/drawing.hpp"
#include "tests/harness.hpp"

namespace forth::testing {
namespace {

constexpr std::int32_t kMostNegative = INT32_MIN;

// The bytes of a text, non-printing ones as \xNN, for failure messages.
std::string printable(std::string_view text) {
  std::string s;
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 32 && b < 127) {
      s += ch;
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", static_cast<unsigned>(b));
      s += esc;
    }
  }
  return s;
}

const byte* bytes_of(std::string_view text) { return reinterpret_cast<const byte*>(text.data()); }
cell length_of(std::string_view text) { return static_cast<cell>(text.size()); }

// ---------------------------------------------------------------- number

struct NumberCase {
  std::string_view text;
  cell base;
  bool is_number;
  std::int32_t value;  // when it is one
};

constexpr NumberCase kNumberCases[] = {
    // Plain, signed, prefixed.
    {"10", 10, true, 10},
    {"-10", 10, true, -10},
    {"0", 10, true, 0},
    {"-0", 10, true, 0},
    {"$ff", 10, true, 255},
    {"$FF", 10, true, 255},
    {"$10", 10, true, 16},
    {"%101", 10, true, 5},
    {"&17", 10, true, 15},
    {"-$10", 10, true, -16},
    {"-%11", 10, true, -3},
    {"-&10", 10, true, -8},
    // Character literals: every byte is a digit worth its code, and each
    // further character multiplies by 255.
    {"')", 10, true, 41},
    {"'ab", 10, true, 97 * 255 + 98},
    {"'abc", 10, true, (97 * 255 + 98) * 255 + 99},
    {"-'a", 10, true, -97},
    {"''", 10, true, 39},
    {"'-", 10, true, 45},
    {"'$", 10, true, 36},
    {"'\xff", 10, true, 255},
    // Wrap modulo 2^32.
    {"4294967295", 10, true, -1},
    {"4294967296", 10, true, 0},
    {"4294967297", 10, true, 1},
    {"2147483648", 10, true, kMostNegative},
    {"-2147483648", 10, true, kMostNegative},
    {"-4294967295", 10, true, 1},
    {"$ffffffff", 10, true, -1},
    {"$100000000", 10, true, 0},
    // Other radices; case does not matter.
    {"ff", 16, true, 255},
    {"FF", 16, true, 255},
    {"Ff", 16, true, 255},
    {"0d", 16, true, 13},
    {"-1", 16, true, -1},
    {"101", 2, true, 5},
    {"17", 8, true, 15},
    {"zz", 36, true, 1295},
    {"ZZ", 36, true, 1295},
    {"10", 36, true, 36},
    // A prefix in another base still names its own radix.
    {"$10", 16, true, 16},
    {"%101", 16, true, 5},
    {"&17", 2, true, 15},
    // Bytes from 128 up fold like the rest: 0xe1 and 0xc1 read as "A".
    {"\xe1", 36, true, 10},
    {"\xc1", 16, true, 10},
    {"\xfa", 36, true, 35},
    // Radices past 36 admit the characters after "Z" and "z".
    {"[", 37, true, 36},
    {"{", 37, true, 36},
    {"_", 41, true, 40},
    {"\x7f", 41, true, 40},
    // Bytes below "0" are worth 208 and up: "!" is 33 - 48 + 256 = 241.
    {"!", 250, true, 241},
    {"1$", 250, true, 250 + 244},
    // Only the first character is a sign: in base 254 a second "-" is the
    // digit 253.
    {"--5", 254, true, -(253 * 254 + 5)},
    // The low byte of base is the digit limit, the whole cell the multiplier.
    {"11", 0x100 + 10, true, 0x100 + 10 + 1},
    {"$11", 0x100 + 10, true, 0x100 + 16 + 1},
    {"'ab", 0x100 + 10, true, 97 * 0x1ff + 98},
    // A base of 255 is character mode by itself.
    {"ab", 255, true, 97 * 255 + 98},
    // Base 1 converts only runs of "0"; base 0 nothing without a prefix.
    {"0", 1, true, 0},
    {"000", 1, true, 0},
    {"-0", 1, true, 0},
    {"$10", 0, true, 16},
    {"'a", 0, true, 97},

    // Not numbers.
    {"$-10", 10, false, 0},
    {"--5", 10, false, 0},
    {"+5", 10, false, 0},
    {"12a", 10, false, 0},
    {"5-", 10, false, 0},
    {"1$", 10, false, 0},
    {"$$1", 10, false, 0},
    {"-", 10, false, 0},
    {"$", 10, false, 0},
    {"%", 10, false, 0},
    {"&", 10, false, 0},
    {"'", 10, false, 0},
    {"-$", 10, false, 0},
    {"-'", 10, false, 0},
    {"(10", 10, false, 0},
    {"#10", 10, false, 0},
    {"0x10", 16, false, 0},
    {"g", 16, false, 0},
    {"G", 16, false, 0},
    {"102", 2, false, 0},
    {"8", 8, false, 0},
    {":", 2, false, 0},
    {":", 10, false, 0},
    {":", 16, false, 0},
    {":", 36, false, 0},
    {"9:", 10, false, 0},
    {"@", 36, false, 0},
    {"[", 36, false, 0},
    {"{", 36, false, 0},
    {"/", 250, false, 0},
    {"\xb0", 36, false, 0},  // 0x80 | "0" folds below "A", not onto "0"
    {"$g", 10, false, 0},
    {"%2", 10, false, 0},
    {"&8", 10, false, 0},
    {"0", 0, false, 0},
    {"5", 0, false, 0},
    {"1", 1, false, 0},
    {"01", 1, false, 0},
};

using Number = Forth;

TEST_F(Number, ConvertsEveryCaseAndLeavesBaseAsItWas) {
  for (const NumberCase& c : kNumberCases) {
    SCOPED_TRACE("text " + printable(c.text) + " in base " + std::to_string(c.base));
    *vm.base = c.base;
    cell value = 0;
    const bool is_number = to_number(bytes_of(c.text), length_of(c.text), value);
    EXPECT_EQ(is_number, c.is_number);
    if (is_number && c.is_number) {
      EXPECT_EQ(static_cast<std::int32_t>(value), c.value);
    }
    EXPECT_EQ(*vm.base, c.base);
  }
}

// The interpreter pushes a number; a word that is none drops the rest of
// the line and leaves neither its address nor its length behind.
TEST_F(Number, InterpreterPushesNumbersAndDropsTheLineAfterANonNumber) {
  for (const NumberCase& c : kNumberCases) {
    // Words of the kernel (":" among them) run instead of converting.
    if (xt(std::string(c.text)) != 0) continue;
    SCOPED_TRACE("text " + printable(c.text) + " in base " + std::to_string(c.base));
    clear_stack();
    *vm.base = c.base;
    // Prefixed words are numbers in every base.
    eval("$1 " + std::string(c.text) + " $2\n$3");
    const std::vector<std::int32_t> expected =
        c.is_number ? std::vector<std::int32_t>{1, c.value, 2, 3} : std::vector<std::int32_t>{1, 3};
    EXPECT_EQ(stack(), expected);
    EXPECT_EQ(*vm.base, c.base);
  }
}

TEST_F(Number, PrefixChangesTheRadixOfOneWordOnly) {
  eval("$10 10 %11 11 &10 10 'a 10");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{16, 10, 3, 11, 8, 10, 97, 10}));
  clear_stack();
  eval("%102 7\n10");  // a failed prefixed word too leaves base alone
  EXPECT_EQ(stack(), std::vector<std::int32_t>{10});
  EXPECT_EQ(*vm.base, 10u);
}

// The word lies at the very end of an accessible page, the next page
// inaccessible: a conversion that read a byte beyond the word would fault.
class PageEnd {
 public:
  PageEnd() : size_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
    void* p = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
      area_ = static_cast<byte*>(p);
      if (mprotect(area_ + size_, size_, PROT_NONE) != 0) {
        munmap(area_, 2 * size_);
        area_ = nullptr;
      }
    }
  }
  ~PageEnd() {
    if (area_ != nullptr) munmap(area_, 2 * size_);
  }
  PageEnd(const PageEnd&) = delete;
  PageEnd& operator=(const PageEnd&) = delete;

  bool ok() const { return area_ != nullptr; }
  // Copies the text so that its last byte is the page's last byte.
  const byte* place(std::string_view text) {
    byte* at = area_ + size_ - text.size();
    std::memcpy(at, text.data(), text.size());
    return at;
  }

 private:
  std::size_t size_;
  byte* area_ = nullptr;
};

TEST_F(Number, ReadsNoByteBeyondTheWord) {
  PageEnd page;
  ASSERT_TRUE(page.ok());
  const NumberCase cases[] = {
      {"-", 10, false, 0},
      {"$", 10, false, 0},
      {"%", 10, false, 0},
      {"&", 10, false, 0},
      {"'", 10, false, 0},
      {"-$", 10, false, 0},
      {"-'", 10, false, 0},
      {"-%", 10, false, 0},
      {"7", 10, true, 7},
      {"12", 10, true, 12},
      {"-$1f", 10, true, -31},
      {"'a", 10, true, 97},
      {"-'ab", 10, true, -(97 * 255 + 98)},
      {"12a", 10, false, 0},
      {"zz", 36, true, 1295},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE("text " + printable(c.text));
    *vm.base = c.base;
    cell value = 0;
    const bool is_number = to_number(page.place(c.text), length_of(c.text), value);
    EXPECT_EQ(is_number, c.is_number);
    if (is_number && c.is_number) {
      EXPECT_EQ(static_cast<std::int32_t>(value), c.value);
    }
    EXPECT_EQ(*vm.base, c.base);
  }
}

// ---------------------------------------------------------------- .

// A blank screen drawn on in colour 1.
class Dot : public Forth {
 protected:
  void SetUp() override {
    Forth::SetUp();
    *vm.color = 1;
  }
};

struct DotCase {
  cell base;
  std::int32_t n;
  std::string_view shown;  // without the trailing space
};

constexpr DotCase kDotCases[] = {
    {10, 0, "0"},
    {10, 7, "7"},
    {10, -7, "-7"},
    {10, 1234567890, "1234567890"},
    {10, 2147483647, "2147483647"},
    {10, kMostNegative, "-2147483648"},
    {10, -1, "-1"},
    {16, 255, "ff"},
    {16, -1, "-1"},
    {16, 0, "0"},
    {16, 0x7fffffff, "7fffffff"},
    {16, kMostNegative, "-80000000"},
    {16, static_cast<std::int32_t>(0xdeadbeefu), "-21524111"},
    {2, 5, "101"},
    {2, 0, "0"},
    {2, -1, "-1"},
    {2, 0x7fffffff, "1111111111111111111111111111111"},
    {2, kMostNegative, "-10000000000000000000000000000000"},
    {8, 8, "10"},
    {36, 35, "z"},
    {36, 36, "10"},
    {36, 1295, "zz"},
    {36, -1295, "-zz"},
    {37, 36, "{"},
    // No number can be written in radix 0 or 1: these print in radix 10.
    {0, 123, "123"},
    {0, -45, "-45"},
    {1, 10, "10"},
    {1, 0, "0"},
};

TEST_F(Dot, PrintsSignedInTheRadixOfBaseThenOneSpace) {
  cell y = 0;
  for (const DotCase& c : kDotCases) {
    SCOPED_TRACE(std::to_string(c.n) + " in base " + std::to_string(c.base));
    clear_stack();
    *vm.base = c.base;
    *vm.xy = y;
    push(11);
    push(22);
    push(static_cast<cell>(c.n));
    eval(".");
    EXPECT_EQ(text_at(y, 1), c.shown);
    // One trailing space: the cursor stands one cell past the digits.
    EXPECT_EQ(*vm.xy, console::cursor(8 * static_cast<cell>(c.shown.size() + 1), y));
    EXPECT_EQ(stack(), (std::vector<std::int32_t>{11, 22}));
    EXPECT_EQ(*vm.base, c.base);
    y += 8;
  }
}

// The lowest text line of the booted system is at y = vp - 16; five cells are
// left on it, so the screen scrolls after "-2147" and the rest follows on
// the new lowest line.
TEST_F(Forth, DotDigitsStayInOrderWhenTheScreenScrollsInTheirMiddle) {
  boot();
  const cell lowest = *vm.vp - 16;
  const cell columns = *vm.hp / 8;
  eval("1 2 " + std::to_string(lowest) + " " + std::to_string(*vm.hp - 5 * 8) + " at -2147483648 .");
  EXPECT_EQ(text_at(lowest - 8), std::string(columns - 5, ' ') + "-2147");
  EXPECT_EQ(text_at(lowest), "483648");
  EXPECT_EQ(*vm.xy, console::cursor(8u * 7u, lowest));
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{1, 2}));
}

}  // namespace
}  // namespace forth::testing
