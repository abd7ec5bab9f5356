// The compiler: the machine code of colon definitions byte by byte, how the
// compiled words behave, and what a failed definition leaves behind.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/dictionary.hpp"
#include "kernel/emitter.hpp"
#include "kernel/runtime.hpp"
#include "tests/harness.hpp"

namespace forth::testing {
namespace {

constexpr std::int32_t kMostNegative = INT32_MIN;

// The code a definition should compile to, laid down by the emitter (whose
// bytes are checked against the assembler) as if at `at`: calls, the tail
// jump, literals, C3, a resolved if, and raw bytes.
class Code {
 public:
  explicit Code(cell at) : at_(at) {}
  Code& call(cell target) {
    e_.call(shifted(target));
    return *this;
  }
  Code& jump(cell target) {
    const cell at = pos_;
    e_.call(shifted(target));
    make_tail_jump(at);
    return *this;
  }
  Code& call(std::string_view word) { return call(find(word)); }
  Code& jump(std::string_view word) { return jump(find(word)); }
  Code& literal(cell n) {
    call(code_addr(&do_lit));
    e_.comma_cell(n);
    return *this;
  }
  Code& ret() {
    e_.ret();
    return *this;
  }
  Code& if_(byte offset) {
    patch_branch(e_.if_branch(), offset);
    return *this;
  }
  Code& raw(std::initializer_list<byte> b) {
    for (byte x : b) e_.comma_byte(x);
    return *this;
  }
  std::vector<byte> bytes() const { return {buffer_, buffer_ + size()}; }
  cell size() const { return pos_ - addr_of(buffer_); }

 private:
  // The buffer stands in for `at`: a target seen from it is as far away.
  cell shifted(cell target) const { return target - at_ + addr_of(buffer_); }
  cell at_;
  byte buffer_[256] = {};
  cell pos_ = addr_of(buffer_);
  Emitter e_{pos_};
};

using Compiler = Forth;

struct BytesCase {
  std::string_view source;
  std::string_view name;
  void (*expect)(Code&, cell self);
};

// `then` needs the prelude's "-", so these compile on the booted system.
TEST_F(Compiler, DefinitionsCompileToTheseBytes) {
  boot();
  const BytesCase cases[] = {
      {": t1 h d base ;", "t1", [](Code& c, cell) { c.call("h").call("d").jump("base"); }},
      {": t2 5 ;", "t2", [](Code& c, cell) { c.literal(5).ret(); }},
      {": t3 1 -1 ;", "t3", [](Code& c, cell) { c.literal(1).literal(0xFFFFFFFF).ret(); }},
      {": t4 h 7 d ;", "t4", [](Code& c, cell) { c.call("h").literal(7).jump("d"); }},
      {": t5 ;", "t5", [](Code& c, cell) { c.ret(); }},
      {": t6 t6 ;", "t6", [](Code& c, cell self) { c.jump(self); }},
      {": t7 h t7 ;", "t7", [](Code& c, cell self) { c.call("h").jump(self); }},
      {": t8 t8 h ;", "t8", [](Code& c, cell self) { c.call(self).jump("h"); }},
      {": t9 h ;; d ;", "t9", [](Code& c, cell) { c.jump("h").jump("d"); }},
      {": t10 h ;; 5 ;", "t10", [](Code& c, cell) { c.jump("h").literal(5).ret(); }},
      {": t11 if ;", "t11", [](Code& c, cell) { c.if_(0).ret(); }},
      {": t12 h if ;", "t12", [](Code& c, cell) { c.call("h").if_(0).ret(); }},
      {": t13 if 1 then ;", "t13", [](Code& c, cell) { c.if_(9).literal(1).ret(); }},
      {": t14 if ;; then 5 ;", "t14", [](Code& c, cell) { c.if_(1).ret().literal(5).ret(); }},
      {": t15 if h ;; then d ;", "t15", [](Code& c, cell) { c.if_(5).jump("h").jump("d"); }},
      // A then that resolves to the very end after a call needs the C3.
      {": t16 if h then ;", "t16", [](Code& c, cell) { c.if_(5).call("h").ret(); }},
      {": t17 create 4 x, does> @ ;",
       "t17",
       [](Code& c, cell) {
         c.call("create").literal(4).call("x,").call(code_addr(&does_patch)).call(code_addr(&does_enter)).jump("@");
       }},
      // An empty does> body returns; it does not jump into does_enter.
      {": t18 create does> ;",
       "t18",
       [](Code& c, cell) { c.call("create").call(code_addr(&does_patch)).call(code_addr(&does_enter)).ret(); }},
  };
  for (const BytesCase& c : cases) {
    SCOPED_TRACE(std::string(c.source));
    const cell start = *vm.h;
    eval(std::string(c.source));
    const cell self = xt(std::string(c.name));
    ASSERT_EQ(self, start);  // no prologue: the code starts where h was
    Code expected(self);
    c.expect(expected, self);
    EXPECT_EQ(bytes_at(self, expected.size()), expected.bytes());
    EXPECT_EQ(*vm.h, self + expected.size());  // nothing more, no C3 after a jump
    EXPECT_EQ(stack(), std::vector<std::int32_t>{});
  }
}

// [ and ] compile nothing: the call before them is still the last thing
// compiled, and ; turns it into a jump. Words that lay data down between
// them take that away again.
TEST_F(Compiler, ACallBeforeBracketsStillEndsInAJump) {
  eval(": across h [ ] ;");
  const cell across = xt("across");
  EXPECT_EQ(bytes_at(across, kCallSize), Code(across).jump("h").bytes());
  EXPECT_EQ(*vm.h, across + kCallSize);

  eval(": laid h [ 7 1 x, ] ;");
  const cell laid = xt("laid");
  EXPECT_EQ(bytes_at(laid, 7), Code(laid).call("h").raw({7}).ret().bytes());
  EXPECT_EQ(*vm.h, laid + 7);
}

// The literal 1000 is E8 03 00 00: it is data, not a call to turn into a jump.
TEST_F(Compiler, ALiteralThatLooksLikeACallIsLeftAlone) {
  eval(": limit 1000 ; : nothing ;");
  const cell limit = xt("limit");
  const cell nothing = xt("nothing");
  EXPECT_EQ(bytes_at(limit, 10), Code(limit).literal(1000).ret().bytes());
  EXPECT_EQ(nothing, limit + 10);
  EXPECT_EQ(bytes_at(nothing, 1), std::vector<byte>{0xC3});
  EXPECT_EQ(*vm.h, nothing + 1);
  eval("limit nothing limit");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{1000, 1000}));
}

TEST_F(Compiler, XCommaStoresACellAndAdvancesHByN) {
  for (cell n = 1; n <= 4; ++n) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const cell start = *vm.h;
    eval(std::string("$11223344 ").append(std::to_string(n)).append(" x,"));
    EXPECT_EQ(*vm.h, start + n);
    const std::vector<byte> cell_bytes = {0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(bytes_at(start, n), std::vector<byte>(cell_bytes.begin(), cell_bytes.begin() + n));
    EXPECT_EQ(stack(), std::vector<std::int32_t>{});
  }
}

// ---------------------------------------------------------------- behaviour

TEST_F(Compiler, LiteralsPushTheirValues) {
  eval(": lits 0 1 -1 2147483647 -2147483648 4294967296 $ff %101 'a 232 1000 ;");
  eval("lits");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{0, 1, -1, 2147483647, kMostNegative, 0, 255, 5, 97, 232, 1000}));
  clear_stack();
  // A literal is converted in the base in force when it is compiled.
  *vm.base = 16;
  eval(": sixteen 10 ;");
  *vm.base = 10;
  eval("sixteen");
  EXPECT_EQ(stack(), std::vector<std::int32_t>{16});
}

TEST_F(Compiler, BracketsInterpretInTheMiddleOfADefinition) {
  eval(": w 1 [ 2 ] 3 ;");
  EXPECT_EQ(stack(), std::vector<std::int32_t>{2});
  clear_stack();
  eval("w");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{1, 3}));
}

TEST_F(Compiler, DefinitionsSpanLines) {
  eval(": span 1\n\n2\r\n   3 ;\nspan");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{1, 2, 3}));
  clear_stack();
  type(": kspan 4\n5\n;\nkspan\n");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{4, 5}));
}

TEST_F(Compiler, IfSkipsItsBodyOnAZeroFlag) {
  boot();
  eval(": pick-one if 1 ;; then 2 ;");
  eval(": keep-nonzero dup if drop then ;");  // then resolves right after a call
  eval(": maybe if ;");                       // ends with the if pending: legal
  eval(": after if 3 then ;");                // : starts with no if pending
  ASSERT_NE(xt("maybe"), 0u);
  ASSERT_NE(xt("after"), 0u);
  struct Case {
    std::string_view text;
    std::vector<std::int32_t> after;
  };
  const Case cases[] = {
      {"-1 pick-one", {1}},
      {"0 pick-one", {2}},
      {"7 pick-one", {1}},
      {"5 keep-nonzero", {}},
      {"0 keep-nonzero", {0}},
      {"9 1 maybe", {9}},
      {"9 0 maybe", {9}},
      {"1 after", {3}},
      {"0 after", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    clear_stack();
    eval(std::string(c.text));
    EXPECT_EQ(stack(), c.after);
  }
}

// A routine that pushes ESP, to see how deep the return stack is.
cell lay_esp_probe() {
  const byte code[] = {0x83, 0xEE, 0x04, 0x89, 0x06, 0x89, 0xE0, 0xC3};  // push tos; mov eax,esp; ret
  const cell at = *vm.h;
  for (std::size_t i = 0; i < sizeof code; ++i) *ptr(at + static_cast<cell>(i)) = code[i];
  *vm.h += static_cast<cell>(sizeof code);
  return at;
}

TEST_F(Compiler, SelfTailCallsRunInConstantReturnStack) {
  boot();
  const std::string probe = std::to_string(lay_esp_probe()) + " call,";
  eval(": down sp@ @ if -1 + down ;; then sp@ ! " + probe + " ;");
  const cell down = xt("down");
  ASSERT_NE(down, 0u);
  // "sp@ @ if -1 + down ;;": the self call is the jump that ends the body.
  const cell jump_at = down + kCallSize + kCallSize + kIfSize + kLiteralSize + kCallSize;
  EXPECT_EQ(bytes_at(jump_at, kCallSize), Code(jump_at).jump(down).bytes());

  eval("0 down");
  const std::vector<std::int32_t> shallow = stack();
  ASSERT_EQ(shallow.size(), 1u);
  clear_stack();
  eval("1000000 down");
  EXPECT_EQ(stack(), shallow);  // the same ESP after a million iterations

  // The probe does see the return stack: without the tail call each level
  // keeps its return address.
  clear_stack();
  eval(": deep sp@ @ if -1 + deep 0 + ;; then sp@ ! " + probe + " ;");
  eval("0 deep 1000 deep");
  const std::vector<std::int32_t> esp = stack();
  ASSERT_EQ(esp.size(), 2u);
  EXPECT_EQ(esp[0] - esp[1], 4 * 1000);
}

TEST_F(Compiler, NonTailRecursion) {
  boot();
  // "n 1 >" is true when n is below 1 (the prelude's > and < compare the
  // top item with the one under it).
  eval(": fact dup 1 > if drop 1 ;; then dup 1 - fact * ;");
  eval(": fib dup 2 > if ;; then dup 1 - fib swap 2 - fib + ;");
  struct Case {
    std::string_view text;
    std::int32_t result;
  };
  const Case cases[] = {
      {"0 fact", 1},
      {"1 fact", 1},
      {"5 fact", 120},
      {"10 fact", 3628800},
      {"0 fib", 0},
      {"1 fib", 1},
      {"2 fib", 1},
      {"10 fib", 55},
      {"15 fib", 610},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    clear_stack();
    eval(std::string(c.text));
    EXPECT_EQ(stack(), std::vector<std::int32_t>{c.result});
  }
}

TEST_F(Compiler, DoesWordsPushTheirDataFieldBeforeTheBody) {
  eval(": make create 0 4 x, does> 100 ;");
  eval("make w1 make w2");
  EXPECT_EQ(stack(), std::vector<std::int32_t>{});  // the body did not run yet
  const cell w1 = xt("w1");
  const cell w2 = xt("w2");
  ASSERT_NE(w1, 0u);
  ASSERT_NE(w2, 0u);
  eval("w1 w2");
  EXPECT_EQ(stack(),
            (std::vector<std::int32_t>{
                static_cast<std::int32_t>(data_field(w1)), 100, static_cast<std::int32_t>(data_field(w2)), 100}));
  clear_stack();
  // An empty body leaves just the data field.
  eval(": mark create does> ; mark m m");
  EXPECT_EQ(stack(), std::vector<std::int32_t>{static_cast<std::int32_t>(data_field(xt("m")))});
}

TEST_F(Compiler, PreludeDefiningWordsWorkThroughDoes) {
  boot();
  eval("42 constant answer -7 constant minus-seven 3 array a");
  eval("answer minus-seven answer true false");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{42, -7, 42, -1, 0}));
  clear_stack();
  eval("2 a");
  EXPECT_EQ(stack(), std::vector<std::int32_t>{static_cast<std::int32_t>(data_field(xt("a")) + 2 * 4)});
}

// ---------------------------------------------------------------- errors

TEST_F(Compiler, ACompileErrorShowsTheWordAndInterpretingGoesOnWithTheNextLine) {
  boot();
  type(": broken 1 2 nosuchword 3 4\n5 6\n");
  EXPECT_EQ(text_at(8), ": broken 1 2 nosuchword 3 4");
  EXPECT_EQ(text_at(16), "nosuchword?");
  EXPECT_EQ(text_at(24), "5 6");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{5, 6}));
  EXPECT_EQ(xt("broken"), 0u);
  type(": works 7 ; works\n");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{5, 6, 7}));
}

TEST_F(Compiler, AFailedDefinitionIsRolledBack) {
  eval(": broken 9 ;");
  const cell old = xt("broken");
  const cell h = *vm.h, d = *vm.d, head = *vm.forth_head;
  eval(": broken 1 2 nosuchword\n: other 1 h nosuchword 3");
  EXPECT_EQ(xt("broken"), old);  // the older definition is found again
  EXPECT_EQ(xt("other"), 0u);
  EXPECT_EQ(*vm.h, h);
  EXPECT_EQ(*vm.d, d);
  EXPECT_EQ(*vm.forth_head, head);
  EXPECT_EQ(stack(), std::vector<std::int32_t>{});
  eval("broken : good 5 ; good");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{9, 5}));
  EXPECT_EQ(xt("good"), h);
}

// Compile mode entered by a bare ] keeps what it compiled.
TEST_F(Compiler, AnErrorAfterABareBracketOnlyEndsCompiling) {
  const cell h = *vm.h;
  eval("] 1 nosuchword 2\n3");
  EXPECT_EQ(*vm.h, h + 9);
  EXPECT_EQ(bytes_at(h, 9), Code(h).literal(1).bytes());
  EXPECT_EQ(stack(), std::vector<std::int32_t>{3});
}

TEST_F(Compiler, IfAndThenMisuseIsACompileError) {
  boot();
  eval(": nop ;");
  std::string long_body;  // 20 calls and 3 literals: 127 bytes
  for (int i = 0; i < 20; ++i) long_body += "nop ";
  long_body += "0 0 0 ";
  std::string too_long;  // 22 calls and 2 literals: 128 bytes
  for (int i = 0; i < 22; ++i) too_long += "nop ";
  too_long += "0 0 ";
  struct Case {
    std::string source;
    std::string message;
  };
  const Case cases[] = {
      {": bad 1 if 2 if 3 then then ;", "if?"},
      {": bad if if", "if?"},
      {": bad then ;", "then?"},
      {": bad 1 if 2 then then ;", "then?"},
      {": bad if " + too_long + "then ;", "then?"},
  };
  cell y = 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    clear_stack();
    const cell h = *vm.h, d = *vm.d;
    *vm.xy = y;
    eval(c.source + " 8\n7");
    EXPECT_EQ(text_at(y), c.message);
    EXPECT_EQ(xt("bad"), 0u);
    EXPECT_EQ(*vm.h, h);
    EXPECT_EQ(*vm.d, d);
    EXPECT_EQ(stack(), std::vector<std::int32_t>{7});
    y += 16;
  }
  // The longest body a then can skip.
  clear_stack();
  eval(": longest if " + long_body + "then ;");
  const cell longest = xt("longest");
  ASSERT_NE(longest, 0u);
  EXPECT_EQ(bytes_at(longest, 5), Code(longest).if_(127).bytes());
  eval("-1 longest 9 0 longest");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{0, 0, 0, 9}));
}

// A text that ends inside a definition ends it as an error would, silently.
TEST_F(Compiler, AnEvaluatedTextEndingInADefinitionIsRolledBack) {
  const cell h = *vm.h, d = *vm.d;
  eval(": unfinished 1 2");
  eval(": unfinished2 3\n4");
  EXPECT_EQ(xt("unfinished"), 0u);
  EXPECT_EQ(xt("unfinished2"), 0u);
  EXPECT_EQ(*vm.h, h);
  EXPECT_EQ(*vm.d, d);
  eval("5");  // interpreting again
  EXPECT_EQ(stack(), std::vector<std::int32_t>{5});
}

}  // namespace
}  // namespace forth::testing
