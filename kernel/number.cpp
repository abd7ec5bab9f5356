#include "kernel/number.hpp"

#include "kernel/terminal.hpp"
#include "kernel/words.hpp"

namespace forth {

namespace {

// Radix of the prefix characters $ % & ', indexed by code - '$'. 255 is
// character mode: every byte is a digit worth its own code.
constexpr cell kPrefixRadix[] = {16, 2, 8, 255};
constexpr cell kCharacterMode = 255;

// The value of byte b as a digit below `limit`, or -1 when it is none.
int digit(byte b, cell limit) {
  if (limit == kCharacterMode) return b;
  cell v;
  if (b <= '9') {
    v = static_cast<byte>(b - '0');  // bytes below "0" become 208 and up
  } else {
    byte folded = b & static_cast<byte>(~(32 | 128));  // lower case onto upper case
    if (folded < 'A') return -1;
    v = folded - ('A' - 10u);
  }
  return v < limit ? static_cast<int>(v) : -1;
}

}  // namespace

bool to_number(const byte* text, cell len, cell& value) {
  const byte* p = text;
  const byte* const end = text + len;
  // A prefix stands in the low byte of base for this one conversion: its low
  // byte is the digit limit, the whole cell the multiplier.
  cell radix = *vm.base;
  bool negative = false;
  if (p < end && *p == '-') {
    negative = true;
    ++p;
  }
  if (p < end && *p >= '$' && *p <= '\'') {
    radix = (radix & ~0xFFu) | kPrefixRadix[*p - '$'];
    ++p;
  }
  if (p == end) return false;
  const cell limit = radix & 0xFF;
  cell v = 0;
  for (; p < end; ++p) {
    int d = digit(*p, limit);
    if (d < 0) return false;
    v = v * radix + static_cast<cell>(d);
  }
  value = negative ? 0u - v : v;
  return true;
}

void print_number(cell n) {
  cell radix = *vm.base;
  if (radix < 2) radix = 10;  // no number can be written in radix 0 or 1
  cell magnitude = n;
  if (static_cast<std::int32_t>(n) < 0) {
    terminal::emit('-');
    magnitude = 0u - n;
  }
  // Least significant digit at the highest address; 32 digits at most (radix 2).
  byte digits[32];
  byte* p = digits + sizeof digits;
  do {
    cell r = magnitude % radix;
    *--p = static_cast<byte>(r < 10 ? '0' + r : r + ('a' - 10));
    magnitude /= radix;
  } while (magnitude != 0);
  type(p, static_cast<cell>(digits + sizeof digits - p));
  terminal::emit(' ');
}

}  // namespace forth
