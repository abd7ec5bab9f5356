// The emitter is the only code that writes machine code: its bytes must be
// exactly what the GNU assembler makes of the same instructions.
#include "kernel/emitter.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace forth::testing {
namespace {

using Bytes = std::vector<byte>;

// Assembles Intel-syntax source with `as --32` and returns its .text bytes.
Bytes assemble(const std::string& source) {
  char dir[] = "/tmp/emitter-test-XXXXXX";
  if (mkdtemp(dir) == nullptr) return {};
  const std::string base = std::string(dir) + "/code";
  std::ofstream(base + ".s") << ".intel_syntax noprefix\n.text\nstart:\n" << source << "\n";
  const std::string cmd =
      "as --32 -o " + base + ".o " + base + ".s && objcopy -O binary -j .text " + base + ".o " + base + ".bin";
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream in(base + ".bin", std::ios::binary);
  Bytes out{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::system(("rm -rf " + std::string(dir)).c_str());
  return out;
}

class Emitting : public ::testing::Test {
 protected:
  // Emits into a buffer at a known address; `target(d)` is the address d
  // bytes after the buffer's start, written `start+d` for the assembler.
  cell at() const { return addr_of(buffer_); }
  cell target(std::int32_t d) const { return at() + static_cast<cell>(d); }
  Bytes emitted() const { return Bytes(buffer_, buffer_ + (pos_ - at())); }

  byte buffer_[64] = {};
  cell pos_ = addr_of(buffer_);
  Emitter e{pos_};
};

TEST_F(Emitting, CallsForwardAndBackward) {
  e.call(target(0x1234));
  e.call(target(-0x100));
  EXPECT_EQ(emitted(), assemble("call start+0x1234\ncall start-0x100"));
}

TEST_F(Emitting, TailJumpIsTheCallWithE9) {
  e.call(target(0x40));
  make_tail_jump(at());
  EXPECT_EQ(emitted(), assemble("{disp32} jmp start+0x40"));  // the near form, as the call had
}

TEST_F(Emitting, ReturnAndTheHeadOfIf) {
  e.ret();
  const cell mark = e.if_branch();
  EXPECT_EQ(mark, at() + kRetSize + kIfSize - 1);
  // The branch byte is left 0 for `then` to fill in: a jump to the very next
  // instruction.
  EXPECT_EQ(emitted(), assemble("ret\ntest eax, eax\nlodsd\njz 1f\n1:"));
}

// What the compiler does to code already laid down: `then` resolves the
// branch, `;` finds the last call and turns it into a jump, `:` takes back
// the call create laid down.
TEST_F(Emitting, PatchedFormsAreWhatTheAssemblerMakes) {
  const cell mark = e.if_branch();
  e.call(target(0x200));
  patch_branch(mark, static_cast<byte>(pos_ - (mark + 1)));
  const cell last = call_before(pos_);
  EXPECT_EQ(last, pos_ - kCallSize);
  EXPECT_EQ(call_target(last), target(0x200));
  make_tail_jump(last);
  e.call(target(0));
  e.take_back_call();
  EXPECT_EQ(emitted(), assemble("test eax, eax\nlodsd\njz 1f\n{disp32} jmp start+0x200\n1:"));
  // No call ends here: the last byte laid down is no call's end.
  e.ret();
  EXPECT_EQ(call_before(pos_), 0u);
}

TEST_F(Emitting, CellsAndPartialCells) {
  e.comma_cell(0x12345678);
  e.x_comma(0xAABBCCDD, 2);
  e.comma_byte(0x1FF);
  EXPECT_EQ(emitted(), assemble(".long 0x12345678\n.short 0xccdd\n.byte 0xff"));
}

}  // namespace
}  // namespace forth::testing
