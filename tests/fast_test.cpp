// --fast: the library that lays the prelude's machine-code words down once.
// Every word it replaces gives what the prelude's word gives, faults
// included; its defining word code: checks its list; and everything that
// finds words by name finds the library's.
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kernel/dictionary.hpp"
#include "kernel/emitter.hpp"
#include "tests/harness.hpp"
#include "tests/two_ways.hpp"

namespace forth::testing {
namespace {

using Stack = std::vector<std::int32_t>;

// What a typed line left: the stack, and the two text rows below its echo
// (what it printed, and a report after a new line).
struct Outcome {
  Stack stack;
  std::string printed;
  std::string report;
  bool offset_at_asmbase;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "stack {";
  for (std::int32_t v : o.stack) *os << " " << v;
  *os << " } printed \"" << o.printed << "\" report \"" << o.report << "\""
      << (o.offset_at_asmbase ? "" : " offset moved");
}

class TwoWays : public Forth, public ::testing::WithParamInterface<System> {
 protected:
  // The line on a fresh system, cleared screen, typed so that a fault is
  // recovered from as at the keyboard.
  Outcome outcome(const Case& c, Library library) {
    boot(GetParam(), library);
    clear_stack();
    type("0 color ! clear\n");
    const std::string line = "99 " + c.line + " depth";
    type(line + "\n");
    const auto below = static_cast<cell>(8 + 8 * ((line.size() + 79) / 80));  // the echo takes whole rows
    return {stack(), text_at(below), text_at(below + 8), value_of("offset @") == value_of("asmbase")};
  }

  void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.line);
      const Outcome plain = outcome(c, Library::none);
      const Outcome fast = outcome(c, Library::fast);
      EXPECT_EQ(fast, plain);
      EXPECT_TRUE(fast.offset_at_asmbase);
      if (c.expect == Expect::stack) {
        EXPECT_EQ(plain.stack, whole_stack(c));
        EXPECT_EQ(plain.report, "");
      } else if (c.expect == Expect::fault) {
        EXPECT_EQ(plain.stack, Stack{}) << "a fault empties the stack";
        EXPECT_NE(plain.report, "");
      }
    }
  }
};

TEST_P(TwoWays, StackWords) {
  run({
      yields("5 dup", {5, 5}),
      yields("1 2 drop", {1}),
      yields("1 2 swap", {2, 1}),
      yields("1 2 3 rot", {2, 3, 1}),
      yields("1 2 3 -rot", {3, 1, 2}),
      yields("1 2 over", {1, 2, 1}),
      yields("1 2 nip", {2}),
      yields("1 2 tuck", {2, 1, 2}),
      yields("1 2 2dup", {1, 2, 1, 2}),
      yields("1 2 3 2drop", {1}),
      yields("1 2 3 1 pick", {1, 2, 3, 3}),
      yields("1 2 3 2 pick", {1, 2, 3, 2}),
      yields("1 2 3 3 pick", {1, 2, 3, 1}),
      yields("5 0 pick", {5, 0}),
      // Under an empty stack: a few cells are reported by depth, more fault.
      as_plain("drop drop"),
      as_plain("nip nip"),
      as_plain("2drop 2drop"),
      faults(": d8 drop drop drop drop drop drop drop drop ; : d64 d8 d8 d8 d8 d8 d8 d8 d8 ; "
             ": d512 d64 d64 d64 d64 d64 d64 d64 d64 ; d512 d512 d512"),
      faults(": n8 2drop 2drop 2drop 2drop ; : n64 n8 n8 n8 n8 n8 n8 n8 n8 ; n64 n64 n64 n64 n64"),
  });
}

TEST_P(TwoWays, Arithmetic) {
  run({
      yields("-3 4 *", {-12}),
      yields("65536 65536 *", {0}),
      yields("10 3 -", {7}),
      yields("3 10 -", {-7}),
      yields("-2147483648 1 -", {INT_MAX}),
      yields("5 neg", {-5}),
      yields("-2147483648 neg", {INT_MIN}),
      yields("-5 abs", {5}),
      yields("-2147483648 abs", {INT_MIN}),
      yields("0 not", {-1}),
      yields("6 3 and 6 3 or 6 3 xor", {2, 7, 5}),
      yields("-1 1 max -1 1 min 5 5 max 5 5 min", {1, -1, 5, 5}),
      yields("5 cells 100 cell+ 100 char+ 5 chars", {20, 104, 101, 5}),
      yields("1073741824 cells", {0}),
      yields("2 3 tc", {16, 24}),
  });
}

TEST_P(TwoWays, DivisionKeepsItsSigns) {
  run({
      yields("7 2 /", {3}),
      yields("-7 2 /", {-3}),
      yields("7 -2 /", {-3}),
      yields("-7 -2 /", {3}),
      yields("-7 2 mod", {-1}),
      yields("7 -2 mod", {1}),
      yields("-7 -2 mod", {-1}),
      yields("7 3 /mod", {2, 1}),
      yields("-7 2 /mod", {-3, -1}),
      yields("7 -2 /mod", {-3, 1}),
      yields("-7 -2 /mod", {3, -1}),
      yields("-2147483648 2 /mod", {-1073741824, 0}),
      yields("-2147483648 1 /", {INT_MIN}),
      yields("3 4 6 */", {2}),
      yields("1000000 1000000 1000 */", {-727379}),  // the product kept to 32 bits
      yields("-7 3 2 */", {-10}),
      yields("7 3 2 */mod", {10, 1}),
      yields("-7 3 2 */mod", {-10, -1}),
      yields("65536 65536 3 */mod", {0, 0}),
      faults("1 0 /"),
      faults("5 0 mod"),
      faults("5 0 /mod"),
      faults("1 2 0 */"),
      faults("1 2 0 */mod"),
      faults("-2147483648 -1 /"),
      faults("-2147483648 -1 mod"),
      faults("-2147483648 -1 /mod"),
      faults("-2147483648 1 -1 */"),
      faults("-2147483648 1 -1 */mod"),
  });
}

TEST_P(TwoWays, Comparisons) {
  run({
      yields("5 3 < 3 5 < 3 3 <", {-1, 0, 0}),
      yields("0 -1 < -1 0 <", {-1, 0}),
      yields("-2147483648 2147483647 < 2147483647 -2147483648 <", {0, -1}),
      yields("3 5 > 5 3 > 3 3 >", {-1, 0, 0}),
      yields("-1 0 > 0 -1 > -1 -1 >", {-1, 0, 0}),
      yields("-2147483648 2147483647 >", {-1}),
      yields("2 2 = 2 3 = -1 -1 = -2147483648 0 =", {-1, 0, -1, 0}),
      yields("3 3 <> 3 4 <> -1 -1 <> -1 1 <>", {0, -1, 0, -1}),
  });
}

TEST_P(TwoWays, Variables) {
  run({
      yields("5 variable y 3 y +! y @ -7 y +! y @", {8, 1}),
      yields("5 variable y y ++ y ++ y @ y -- y @", {7, 6}),
      yields("-1 variable y y ++ y @", {0}),
      yields("3 variable z z on z @ z off z @", {-1, 0}),
      // Words made after the library by its defining words: the data field
      // where the prelude's words have it, and room after it for allot.
      yields("7 variable v v @ ' v 5 + v - 9 v ! v @", {7, 0, 9}),
      yields("7 variable v 12 allot 1 v 4 + ! 2 v 8 + ! 3 v 12 + ! v @ v 4 + @ v 8 + @ v 12 + @ here v - ",
             {7, 1, 2, 3, 16}),
      yields("-5 constant k k k ' k 5 + @ 6 ' k 5 + ! k", {-5, -5, -5, 6}),
      yields("3 array a 5 0 a ! 6 2 a ! 0 a @ 2 a @ 2 a 0 a - 1 a ' a 5 + - here 0 a -", {5, 6, 8, 4, 12}),
      yields("0 variable v v v ! -1 constant k1 k1 4 array a2 -1 a2 0 a2 -", {-1, -4}),
      faults("1 0 +!"),
      faults("0 ++"),
      faults("0 --"),
      faults("0 on"),
      faults("0 off"),
  });
}

TEST_P(TwoWays, Storage) {
  run({
      yields("here h @ = pad pad-area @ =", {-1, -1}),
      // The kernel's variables: the same cells.
      as_plain("h d base source color xy hp vp hc vc frame"),
      yields("base @ 5 color ! color @ hp @ vp @ hc @ vc @ source @ h @ here =", {10, 5, 640, 480, 80, 60, 0, -1}),
      yields("pad 8 + 1 321 fill pad 7 + c@ pad 8 + c@ pad 9 + c@", {0, 65, 0}),
      yields("pad 5 0 fill pad 4 + c@ pad 5 + c@ pad 1 1 fill pad c@", {0, 0, 1}),
      yields("pad 3 over c! count swap pad - ", {3, 1}),
      yields("3 array a 0 a 2 a swap -", {8}),
      faults("0 1 5 fill"),
      faults("0 count"),
  });
}

TEST_P(TwoWays, ReturnStack) {
  run({
      yields("5 >r 6 >r r@ r> r>", {6, 6, 5}),
      yields("5 >r r@ 6 >r r@ r> r@ r> 7 >r r>", {5, 6, 6, 5, 5, 7}),
      yields("1 2 3 4 5 6 7 8 9 10 >r >r >r >r >r >r >r >r >r >r r> r> r> r> r> r> r> r> r> r>",
             {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
      yields("3 stars 4 spaces 7", {7}),
      yields("7 xy @ 0 stars -1 spaces 0 spaces -5 stars xy @ =", {7, -1}),
      // Past either end of the ten cells the prelude's words decide.
      as_plain("1 2 3 4 5 6 7 8 9 10 11 >r >r >r >r >r >r >r >r >r >r >r"),
      as_plain("r> r>"),
      as_plain("r@"),
      // compiled, where the library's words are laid in place with a call
      // of the prelude's for what their checks do not take
      yields(": t 5 >r r@ 6 >r r@ r> r@ r> 7 >r r> ; t", {5, 6, 6, 5, 5, 7}),
      yields(": t >r >r >r >r >r >r >r >r >r >r r> r> r> r> r> r> r> r> r> r> ; 1 2 3 4 5 6 7 8 9 10 t",
             {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
      yields(": t dup 5 > if dup >r 1 + t r> ;; then ; 0 t", {5, 4, 3, 2, 1, 0}),
      as_plain(": t >r >r >r >r >r >r >r >r >r >r >r ; 1 2 3 4 5 6 7 8 9 10 11 t"),
      as_plain(": t r> r> ; t"),
      as_plain(": t r@ ; t"),
  });
}

// Colon definitions, which the optimiser compiles after the library: every
// shape it lays down gives what the calls give without it.
TEST_P(TwoWays, CompiledShapes) {
  run({
      // numbers of every size, and the ones that fold into the next word
      yields(": t 0 1 -1 127 128 -128 -129 2147483647 -2147483648 ; t",
             {0, 1, -1, 127, 128, -128, -129, INT_MAX, INT_MIN}),
      yields(": t 5 3 + 5 -3 + 5 1000 + 10 3 - 3 -200 - 7 6 * -7 1000 * ; t", {8, 2, 1005, 7, 203, 42, -7000}),
      yields(": t 6 3 and 6 1 or 6 3 xor 6 -1 and 6 256 or ; t", {2, 7, 5, 6, 262}),
      // division by a power of two rounds toward 0, as the division does
      yields(": t -7 2 / 7 2 / -8 4 / -1 256 / 1000 256 / -2147483648 65536 / 5 1 / -7 -2 / 9 3 / ; t",
             {-3, 3, -2, 0, 3, -32768, 5, 3, 3}),
      yields(": t 4 cells 3 cells cells -1 cells 2 cells 1 + ; t", {16, 48, -4, 9}),
      yields(": t 1 2 drop 3 ; t", {1, 3}),
      yields(": t 1 2 swap 3 4 5 rot ; t", {2, 1, 4, 5, 3}),
      // comparisons, as flags and right before if, against a number and not
      yields(": t dup 5 < swap dup 5 > swap dup 5 = swap 5 <> ; 6 t", {-1, 0, 0, -1}),
      yields(": t < if 1 ;; then 0 ; 3 5 t 5 3 t 4 4 t 0 -1 t", {0, 1, 0, 1}),
      yields(": t > if 1 ;; then 0 ; 3 5 t 5 3 t 4 4 t -1 0 t", {1, 0, 0, 1}),
      yields(": t = if 1 ;; then 0 ; 3 3 t 3 4 t", {1, 0}),
      yields(": t <> if 1 ;; then 0 ; 3 3 t 3 4 t", {0, 1}),
      yields(": t 5 < if 1 ;; then 0 ; 4 t 5 t 6 t", {0, 0, 1}),
      yields(": t 5 > if 1 ;; then 0 ; 4 t 5 t 6 t", {1, 0, 0}),
      yields(": t -200 < if 1 ;; then 0 ; -300 t -200 t 0 t", {0, 0, 1}),
      yields(": t 0 = if 1 ;; then 0 ; 0 t 7 t", {1, 0}),
      yields(": t -1 <> if 1 ;; then 0 ; -1 t 7 t", {0, 1}),
      yields(": t 100000 = if 1 ;; then 0 ; 100000 t 99999 t", {1, 0}),
      yields(": t if 1 ;; then 0 ; 0 t 5 t", {0, 1}),
      // a copy compared and dropped by if: the copy is never made
      yields(": t dup if 1 ;; then 0 ; 0 t 3 t", {0, 0, 3, 1}),
      yields(": t dup 5 = if 1 ;; then 0 ; 5 t 6 t", {5, 1, 6, 0}),
      yields(": t dup 5 < if 1 ;; then 0 ; 6 t 5 t", {6, 1, 5, 0}),
      yields(": t over 8 = if 1 ;; then 0 ; 8 2 t 7 2 t", {8, 2, 1, 7, 2, 0}),
      yields(": t over -200 > if 1 ;; then 0 ; -300 0 t -200 0 t", {-300, 0, 1, -200, 0, 0}),
      yields(": t dup 5 = swap ; 5 t", {-1, 5}),
      // a number before then is not folded into what follows it
      yields(": t 10 swap if 5 then + ; 1 t 0 t", {25}),
      yields(": t dup if drop 3 then 3 = if 7 ;; then 8 ; 1 t 0 t 3 t", {7, 8, 7}),
      // variables, constants, created and does> words
      yields("7 variable v : t v @ 1 + v ! v @ 3 v +! v @ v ++ v @ v -- v @ ; t", {8, 11, 12, 11}),
      yields(": t base @ h @ here - ; t", {10, 0}),
      yields("create buf 3 1, 4 1, : t buf c@ buf 1 + c@ 9 buf c! buf c@ ; t", {3, 4, 9}),
      yields("-5 constant k : t k k + ; t 6 ' k 5 + ! t", {-10, 12}),
      yields(": mk create , does> @ 1 + ; 41 mk k : t k k + ; t", {84}),
      yields(": mk create , does> @ dup if 1 ;; then 2 ; 0 mk z 5 mk f : t z f ; t", {0, 2, 5, 1}),
      // short definitions copied in place, words defined again after use,
      // recursion at the end and in the middle
      yields(": inc 1 + ; : t 5 inc inc ; t", {7}),
      yields(": a 1 ; : t a ; : a 2 ; t a", {1, 2}),
      yields(": t dup 0 = if ;; then 1 - t ; 5 t", {0}),
      yields(": f dup 2 > if ;; then dup 1 - f swap 2 - f + ; 10 f", {55}),
      // faults where the folded instructions run
      faults(": t 0 @ ; t"),
      faults(": t 5 0 c! ; t"),
      faults(": t 0 ++ ; t"),
      faults(": t 1 0 / ; t"),
      faults(": t 0 5 + @ ; t"),
      faults(": t drop drop drop drop drop drop drop drop ; : t8 t t t t t t t t ; : t64 t8 t8 t8 t8 t8 t8 t8 t8 ; "
             "t64 t64 t64 t64 t64"),
      faults(": r 1 r 1 + ; r"),
  });
}

// Register runs: the items a run works on stay in registers, a cell below
// them is read when it is needed, a number added stays a displacement, a
// flag stays 0/1 until its value is used; a tail-recursive loop around one
// if keeps its items in registers from one round to the next. Each gives
// what the calls give, faults included.
TEST_P(TwoWays, RegisterRuns) {
  run({
      yields(": t 1 2 3 4 5 6 7 + * - swap rot over 2dup xor and or ; t", {1, -61, 3, 3}),
      yields(": t + + + ; 1 2 3 4 t", {10}),
      yields(": t 1 2 3 4 5 6 7 8 9 10 11 12 13 14 + + + + + + + + + + + + + ; t", {105}),
      yields(": t rot rot swap -rot tuck 2dup 2drop nip over ; 1 2 3 t", {1, 2, 2, 2}),
      yields("create buf 3 1, 4 1, 5 1, : t buf 1 + c@ buf 2 + c@ + 7 buf 1 + c! buf 1 + c@ buf cell+ char+ 4 - c@ ; t",
             {9, 7, 7}),
      yields("0 variable v : t 5 v ! v @ 3 v +! v @ v ++ v -- v ++ v @ 2 cells v + 8 - @ ; t", {5, 8, 9, 9}),
      // flags: and of two, 1 and, and as numbers
      yields(": t 3 5 < 5 3 < and 1 and 4 4 = 1 and + 5 3 > 7 7 = and 2 2 <> 6 6 = and 1 2 = 5 + ; t", {1, 0, 0, 5}),
      yields(": t dup 5 < swap 5 > over over and swap - ; 7 t 3 t", {-1, 0, 0, 1}),
      // an if taken in from a definition: a number added, subtracted,
      // xored or ored by a mask, in every case the same
      yields(": s dup 0 > if 100 + then ; : x dup 7 = if 3 xor then ; : y dup 5 < if 1 - then ; "
             ": z dup 0 = if 8 or then ; : t -5 s 5 s 0 s 7 x 8 x 6 y 5 y 0 z 1 z ; t",
             {95, 5, 0, 4, 8, 5, 5, 8, 1}),
      // loops written as tail recursion around one if
      yields(": l dup 10 > if swap over + swap 1 + l ;; then drop ; 0 0 l", {45}),
      yields(": c dup if swap 2 * swap 1 - c ;; then drop ; 1 10 c", {1024}),
      yields(": f dup 0 > if 1000 + then ; : l dup 5 > if swap 1 - f swap 1 + l ;; then drop ; 3 0 l", {998}),
      yields(": l dup 20 > if rot rot tuck + rot 1 + l ;; then drop ; 0 1 0 l", {6765, 10946}),
      yields("create buf 8 allot : l dup 4 > if 2dup + 9 swap c! 1 + l ;; then 2drop ; : t buf 0 l buf 3 + c@ ; t",
             {9}),
      yields(": l dup 4 > if 2dup + 0 swap c! 1 + l ;; then drop ; create buf 5 allot 1 buf 4 + c! buf 0 l 4 + c@",
             {1}),
      // a loop whose round changes the depth stays a call and a jump
      yields(": g dup 3 > if dup 1 + g ;; then ; 0 g", {0, 1, 2, 3}),
      yields(": l dup 0 = if ;; then 1 - l ; 5 l", {0}),
      // faults in the middle of a run and of a loop: the stack is emptied
      // and the fault reported as without the registers
      faults(": t 1 2 3 0 @ 4 ; t"),
      faults(": t 1 2 + 0 c@ 4 ; t"),
      faults(": t 5 6 7 0 ! ; t"),
      faults(": l dup 5 > if 0 over c! 1 + l ;; then drop ; 0 l"),
      faults(": f dup 0 > if 1000 + then ; : l dup 5 > if 0 @ f drop 1 + l ;; then drop ; 0 l"),
      faults(": t + + + + ; : t8 t t t t t t t t ; : t64 t8 t8 t8 t8 t8 t8 t8 t8 ; t64 t64 t64"),
      faults(": t nip nip 2drop 2drop drop ; : t8 t t t t t t t t ; : t64 t8 t8 t8 t8 t8 t8 t8 t8 ; t64 t64 t64"),
  });
}

// The defining word and the library's place in the system, on forth-sdl's
// prelude with the library.
class FastLibrary : public Forth {
 protected:
  void SetUp() override {
    boot(System::sdl, Library::fast);
    type("0 color ! clear\n");
  }
  cell asmbase() { return value_of("asmbase"); }
};

TEST_F(FastLibrary, CodeColonLaysItsBytesOnceWithAReturn) {
  type("7 $06 $87 2 code: sw 0 code: nothing\n");
  EXPECT_EQ(stack(), Stack{7});
  const cell sw = xt("sw");
  ASSERT_NE(sw, 0u);
  EXPECT_EQ(bytes_at(sw, 3), (std::vector<byte>{0x87, 0x06, 0xC3}));
  EXPECT_EQ(bytes_at(xt("nothing"), 1), std::vector<byte>{0xC3});
  EXPECT_EQ(*vm.h, xt("nothing") + 1);
  clear_stack();
  type("1 2 sw 3 nothing : both sw sw ; both\n");
  EXPECT_EQ(stack(), (Stack{2, 1, 3}));
}

// A list that cannot make a word makes none: the name and "?" are shown,
// the rest of the line is dropped, and so are the count and the values it
// counts (as many as there are).
TEST_F(FastLibrary, CodeColonRefusesAWrongList) {
  struct Refusal {
    const char* line;
    Stack left;
  };
  const Refusal cases[] = {
      {"$06 $87 3 code: bad 5", {}},       // more than the stack holds
      {"7 8 $06 $87 5 code: bad 5", {}},   // the items below count too
      {"7 8 $06 $87 -1 code: bad 5", {}},  // a negative count is no count
      {"7 $106 $87 2 code: bad 5", {7}},   // 262 is no byte
      {"7 $06 -1 2 code: bad 5", {7}},     // nor is -1
      {"7 $06 256 2 code: bad 5", {7}},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.line);
    clear_stack();
    type("0 color ! clear\n");
    const cell h = *vm.h, d = *vm.d;
    type(std::string(c.line) + "\n");
    EXPECT_EQ(text_at(16), "bad?");
    EXPECT_EQ(stack(), c.left);
    EXPECT_EQ(xt("bad"), 0u);
    EXPECT_EQ(*vm.h, h);
    EXPECT_EQ(*vm.d, d);
  }
  // A byte list at the limits is a list.
  clear_stack();
  type("$00 $ff 2 code: good\n");
  EXPECT_NE(xt("good"), 0u);
  EXPECT_EQ(stack(), Stack{});
}

TEST_F(FastLibrary, CodeColonStaysBelowTheScratchArea) {
  const cell h = *vm.h;
  *vm.h = asmbase() - 7;
  type("$90 $90 $90 $90 $90 $90 $90 7 code: wide 0 code: narrow\n");
  EXPECT_EQ(text_at(16), "wide?");
  EXPECT_EQ(xt("wide"), 0u);
  EXPECT_EQ(xt("narrow"), 0u) << "the rest of the line is dropped";
  type("0 code: narrow\n");
  EXPECT_EQ(xt("narrow"), asmbase() - 7);
  EXPECT_EQ(*vm.h, asmbase() - 6);
  *vm.h = h;
}

// The library's words run where they lie: nothing is assembled for them.
TEST_F(FastLibrary, ItsWordsLeaveTheScratchAreaAlone) {
  const cell base = asmbase();
  std::memset(ptr(base), 0xEE, 64);
  eval(
      "1 2 swap rot dup * 7 / 3 mod abs not -rot over pick < = 2drop 5 4 > <> max min drop "
      "pad 4 + 2 7 fill 9 cells cell+ 2 3 tc 1 2 /mod 3 4 5 */ 6 7 8 */mod 5 >r r@ r> here count");
  EXPECT_EQ(bytes_at(base, 64), std::vector<byte>(64, 0xEE));
  EXPECT_EQ(*ptr<cell>(value_of("offset")), base);
}

// The kernel finds the library's words by name, and the user's after them.
TEST_F(FastLibrary, WordsFoundByNameAreTheLibrarys) {
  clear_stack();
  eval(": t 5 if 6 then 7 ; t 1 2 3 depth");
  EXPECT_EQ(stack(), (Stack{6, 7, 1, 2, 3, 5}));
  EXPECT_EQ(xt("-"), find("-"));
  // bytes lays down with the library's db, and code[ ]code still work.
  clear_stack();
  eval(": sw code[ $06 $87 2 bytes ]code ; 1 2 sw 3 4 code[ $06 $87 2 bytes ]code");
  EXPECT_EQ(stack(), (Stack{2, 1, 4, 3}));
  EXPECT_EQ(*ptr<cell>(value_of("offset")), asmbase());
  // The user's own definitions take their place.
  clear_stack();
  eval(": / drop drop 42 ; 1 2 depth");
  EXPECT_EQ(stack(), (Stack{1, 2, 42}));
}

// Without the library nothing of it is there.
class NoLibrary : public Forth {
 protected:
  void SetUp() override { boot(System::sdl); }
};
TEST_F(NoLibrary, TheDefaultHasNoCodeColon) { EXPECT_EQ(xt("code:"), 0u); }

std::string program_name(const ::testing::TestParamInfo<System>& param) {
  return param.param == System::svga ? "svga" : "sdl";
}
INSTANTIATE_TEST_SUITE_P(Both, TwoWays, ::testing::Values(System::sdl, System::svga), program_name);

}  // namespace
}  // namespace forth::testing

namespace forth::testing {
namespace {

// What the optimiser lays down after the library, byte for byte.
TEST_F(FastLibrary, NumbersVariablesAndShortWordsAreLaidInPlace) {
  type(": t5 5 ; 7 variable v : fetch v @ ; : plus5 5 + ; : s swap ; : g t5 ;\n");
  EXPECT_EQ(bytes_at(xt("t5"), 11), (std::vector<byte>{0x83, 0xEE, 0x04, 0x89, 0x06, 0xB8, 5, 0, 0, 0, 0xC3}));
  // the cell read into a register, then the stack in its ordinary form:
  // MOV EDX,[v] / SUB ESI,4 / MOV [ESI],EAX / MOV EAX,EDX
  const cell v = value_of("v");
  EXPECT_EQ(bytes_at(xt("fetch"), 14),
            (std::vector<byte>{0x8B,
                               0x15,
                               static_cast<byte>(v),
                               static_cast<byte>(v >> 8),
                               static_cast<byte>(v >> 16),
                               static_cast<byte>(v >> 24),
                               0x83,
                               0xEE,
                               0x04,
                               0x89,
                               0x06,
                               0x89,
                               0xD0,
                               0xC3}));
  // a number added stays a displacement until the end: LEA EAX,[EAX+5]
  EXPECT_EQ(bytes_at(xt("plus5"), 4), (std::vector<byte>{0x8D, 0x40, 0x05, 0xC3}));
  // swap without the XCHG, which locks the bus; not copied as it is
  EXPECT_EQ(bytes_at(xt("s"), 7), (std::vector<byte>{0x8B, 0x16, 0x89, 0x06, 0x89, 0xD0, 0xC3}));
  type(": n not ;\n");
  EXPECT_EQ(bytes_at(xt("n"), 3), (std::vector<byte>{0xF7, 0xD0, 0xC3}));
  EXPECT_EQ(bytes_at(xt("g"), 11), bytes_at(xt("t5"), 11)) << "a short definition is copied in place";
  // a comparison right before if: a compare and a conditional jump, the
  // stack put in order between them without touching the flags:
  // CMP [ESI],EAX / LEA ESI,[ESI+4] / LODSD / JNE rel32
  type(": c = if 1 ;; then 0 ;\n");
  EXPECT_EQ(bytes_at(xt("c"), 8), (std::vector<byte>{0x39, 0x06, 0x8D, 0x76, 0x04, 0xAD, 0x0F, 0x85}));
  // a word that calls itself is no straight-line code: a call, then a jump
  type(": r dup if 1 - r 1 ;; then ;\n");
  EXPECT_EQ(value_of("3 r + + +"), 3u);
}

// A loop written as tail recursion around its one if is laid as a loop:
// no call of itself is left, the head is tested again at the end of the
// body and jumps back into it; one whose round changes the depth keeps its
// call, made a jump.
TEST_F(FastLibrary, ATailRecursiveLoopIsLaidAsALoop) {
  type(": l dup 10 > if swap over + swap 1 + l ;; then drop ; : g dup 3 > if dup 1 + g ;; then ;\n");
  auto jumps = [&](const char* name) {
    const cell code = xt(name);
    const std::vector<byte> b = bytes_at(code, 160);
    struct Found {
      bool to_itself = false, back = false;
    } f;
    for (std::size_t i = 0; i + 6 <= b.size(); ++i) {
      std::int32_t rel;
      if (b[i] == 0xE8 || b[i] == 0xE9) {
        std::memcpy(&rel, &b[i + 1], 4);
        if (code + i + 5 + static_cast<cell>(rel) == code) f.to_itself = true;
      }
      if (b[i] == 0x0F && (b[i + 1] & 0xF0) == 0x80) {
        std::memcpy(&rel, &b[i + 2], 4);
        if (rel < 0 && rel > -160) f.back = true;
      }
    }
    return f;
  };
  EXPECT_FALSE(jumps("l").to_itself);
  EXPECT_TRUE(jumps("l").back);
  EXPECT_TRUE(jumps("g").to_itself);
  EXPECT_EQ(value_of("0 0 l"), 45u);
}

// Code copied in place makes branches longer than a rel8 reaches: the
// optimiser's if jumps by a rel32.
TEST_F(FastLibrary, ABranchReachesPastWhatARel8Would) {
  type(
      ": t if 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 "
      "+ + + + + + + + + + + + + + + + + + + + + + + + + + + + + ;; then 0 ;\n");
  ASSERT_NE(xt("t"), 0u);
  EXPECT_EQ(value_of("1 t"), 465u);
  EXPECT_EQ(value_of("0 t"), 0u);
}

// A definition whose code no longer fits fails as every compile error does:
// its name and "?", and nothing of it stays.
TEST_F(FastLibrary, ADefinitionThatDoesNotFitFails) {
  type("0 color ! clear\n");
  const cell room = vm.code_limit - *vm.h;
  type(std::to_string(room - 30) + " allot\n");
  const cell h = *vm.h;
  const cell d = *vm.d;
  type(": big 1 2 3 4 5 6 ;\n");
  EXPECT_EQ(text_at(24), "big?");
  EXPECT_EQ(xt("big"), 0u);
  EXPECT_EQ(*vm.h, h);
  EXPECT_EQ(*vm.d, d);
  type(": small 1 2 ;\n");
  EXPECT_NE(xt("small"), 0u) << "what fits is still made";
}

// A loop is laid again longer at its `;;`: where that does not fit, the
// definition fails as any other, and where it fits it runs.
TEST_F(FastLibrary, ALoopThatDoesNotFitFails) {
  type("0 color ! clear\n");
  const cell start = *vm.h;
  cell* const chain = ptr<cell>(*vm.current);
  const cell head = *chain;
  const cell names = *vm.d;
  bool failed = false, made = false;
  for (cell room = 20; room < 90; ++room) {
    SCOPED_TRACE(room);
    *vm.h = start;  // each round on the dictionary as it was
    *vm.d = names;
    *chain = head;
    type(std::to_string(vm.code_limit - *vm.h - room) + " allot\n");
    const cell h = *vm.h;
    const cell d = *vm.d;
    type("0 color ! clear : lp dup 10 > if swap over + swap 1 + lp ;; then drop ;\n");
    if (xt("lp") == 0) {
      failed = true;
      EXPECT_EQ(text_at(8), "lp?");
      EXPECT_EQ(*vm.h, h);
      EXPECT_EQ(*vm.d, d);
    } else {
      made = true;
      EXPECT_EQ(value_of("0 0 lp"), 45u);
    }
  }
  EXPECT_TRUE(failed);
  EXPECT_TRUE(made);
  *vm.h = start;
  *vm.d = names;
  *chain = head;
}

}  // namespace
}  // namespace forth::testing
