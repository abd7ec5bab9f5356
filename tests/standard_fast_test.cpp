// --std --fast: the standard compiler's words and numbers laid by the
// optimiser's shapes. Every line gives, with --fast's library, what it gives
// without it (stack, screen and fault reports alike); and the bytes laid
// are the shapes', where --std alone keeps its calls.
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "kernel/emitter.hpp"
#include "kernel/runtime.hpp"
#include "tests/harness.hpp"
#include "tests/two_ways.hpp"

namespace forth::testing {
namespace {

using Stack = std::vector<std::int32_t>;

// What a typed line left on a cleared screen: the stack, and every row that
// shows anything (the echo, what it printed, ` ok` or a report).
struct Outcome {
  Stack stack;
  std::vector<std::string> rows;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "stack {";
  for (std::int32_t v : o.stack) *os << " " << v;
  *os << " } rows {";
  for (const std::string& r : o.rows) *os << " \"" << r << "\"";
  *os << " }";
}

class StdTwoWays : public Forth, public ::testing::WithParamInterface<System> {
 protected:
  Outcome outcome(const Case& c, Library library) {
    boot(GetParam(), library, Dialect::standard);
    clear_stack();
    type("page\n");
    type("99 " + c.line + " depth\n");
    Outcome o{stack(), {}};
    for (cell y = 0; y + 8 <= *vm.vp; y += 8)
      if (std::string t = text_at(y); !t.empty()) o.rows.push_back(t);
    return o;
  }

  void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.line);
      const Outcome plain = outcome(c, Library::none);
      const Outcome fast = outcome(c, Library::fast);
      EXPECT_EQ(fast, plain);
      ASSERT_FALSE(plain.rows.empty());
      const bool ok = plain.rows.back().ends_with(" ok");
      if (c.expect == Expect::stack) {
        EXPECT_EQ(plain.stack, whole_stack(c));
        EXPECT_TRUE(ok) << ::testing::PrintToString(plain);
      } else if (c.expect == Expect::fault) {
        EXPECT_FALSE(ok) << "a report, not ok: " << ::testing::PrintToString(plain);
      }
    }
  }
};

TEST_P(StdTwoWays, Numbers) {
  run({
      yields(": t 0 1 -1 127 128 -128 -129 2147483647 -2147483648 ; t",
             {0, 1, -1, 127, 128, -128, -129, INT_MAX, INT_MIN}),
      yields(": t $7f #-5 %101 'a' 1. ; t", {127, -5, 5, 97, 1, 0}),
      // numbers folded into the operation after them
      yields(": t 5 3 + 5 -3 + 5 1000 + 10 3 - 3 -200 - 7 6 * -7 1000 * ; t", {8, 2, 1005, 7, 203, 42, -7000}),
      yields(": t 6 3 and 6 1 or 6 3 xor 6 -1 and 6 256 or ; t", {2, 7, 5, 6, 262}),
      yields(": t 4 cells 3 cells cells -1 cells 2 cells 1+ 7 chars ; t", {16, 48, -4, 9, 7}),
      // division and remainder by a power of two round toward minus infinity
      yields(": t -7 2 / 7 2 / -8 4 / -1 256 / 1000 256 / -2147483648 65536 / 5 1 / -7 -2 / 9 3 / ; t",
             {-4, 3, -2, -1, 3, -32768, 5, 3, 3}),
      yields(": t -7 4 mod 7 4 mod -8 8 mod -1 256 mod 5 1 mod 7 -4 mod -7 3 mod ; t", {1, 3, 0, 255, 0, -1, 2}),
      yields(": t 1 31 lshift -1 1 rshift -1 28 rshift 1 0 lshift 3 4 lshift ; t", {INT_MIN, INT_MAX, 15, 1, 48}),
      as_plain(": t 5 32 lshift 5 33 rshift -1 63 rshift ; t"),
      yields(": t 1 2 drop 3 ; t", {1, 3}),
      yields(": t 0 pick 1 pick 3 pick 4 pick ; 1 2 3 t", {1, 2, 3, 3, 3, 2, 2}),
      yields(": t 2 pick ; 1 2 3 t", {1, 2, 3, 1}),
      yields(": t 1 2 swap 3 4 5 rot ; t", {2, 1, 4, 5, 3}),
      yields(": t [ 2 3 + ] literal 1+ ; t", {6}),
      yields(": t ['] dup execute ; 4 t", {4, 4}),
      yields(": t [char] a 1+ ; t", {98}),
      yields(": lit5 5 postpone literal ; immediate : t lit5 + ; 1 t", {6}),
      yields(": plus postpone + ; immediate : t 5 plus ; 1 t", {6}),
      yields(": t 1 [ ' dup compile, ] + ; t", {2}),
      yields(": u [ 3 4 ] 2literal ; u", {3, 4}),
      yields(": t s\" abc\" 2 - ; t nip", {1}),
  });
}

TEST_P(StdTwoWays, ComparisonsAndIf) {
  run({
      yields(": t dup 5 < swap dup 5 > swap dup 5 = swap 5 <> ; 6 t", {0, -1, 0, -1}),
      yields(": t < if 1 exit then 0 ; 3 5 t 5 3 t 4 4 t -1 0 t", {1, 0, 0, 1}),
      yields(": t > if 1 else 0 then ; 3 5 t 5 3 t 4 4 t 0 -1 t", {0, 1, 0, 1}),
      yields(": t = if 1 else 0 then ; 3 3 t 3 4 t", {1, 0}),
      yields(": t <> if 1 else 0 then ; 3 3 t 3 4 t", {0, 1}),
      yields(": t 5 < if 1 else 0 then ; 4 t 5 t 6 t", {1, 0, 0}),
      yields(": t 5 > if 1 else 0 then ; 4 t 5 t 6 t", {0, 0, 1}),
      yields(": t -200 < if 1 else 0 then ; -300 t -200 t 0 t", {1, 0, 0}),
      yields(": t 100000 = if 1 else 0 then ; 100000 t 99999 t", {1, 0}),
      yields(": t 0= if 1 else 0 then ; 0 t 7 t", {1, 0}),
      yields(": t 0<> if 1 else 0 then ; 0 t -7 t", {0, 1}),
      yields(": t dup 0= if 1 else 0 then ; 0 t 7 t", {0, 1, 7, 0}),
      yields(": t dup 0<> if 1 then ; 0 t 7 t", {0, 7, 1}),
      yields(": t dup 0= swap 0<> ; 0 t 7 t", {-1, 0, 0, -1}),
      yields(": t begin 1- dup 0= until ; 5 t", {0}),
      yields(": t begin dup 0<> while 1- repeat ; 5 t", {0}),
      yields(": t u< if 1 else 0 then ; -1 1 t 1 -1 t", {0, 1}),
      yields(": t if 1 else 0 then ; 0 t 5 t", {0, 1}),
      // a copy compared and dropped by if
      yields(": t dup if 1 else 0 then ; 0 t 3 t", {0, 0, 3, 1}),
      yields(": t dup 5 = if 1 else 0 then ; 5 t 6 t", {5, 1, 6, 0}),
      yields(": t over 8 = if 1 else 0 then ; 8 2 t 7 2 t", {8, 2, 1, 7, 2, 0}),
      yields(": t dup 5 = swap ; 5 t", {-1, 5}),
      // a number before then or else is not folded into what follows
      yields(": t 10 swap if 5 then + ; 1 t 0 t", {25}),
      yields(": t if 1 else 2 then 3 = if 7 else 8 then ; 1 t 0 t", {8, 8}),
      yields(": t dup if drop 3 then 3 = if 7 else 8 then ; 1 t 0 t 3 t", {7, 8, 7}),
      yields(": t case 1 of 10 endof 2 of 20 endof 30 swap endcase ; 1 t 2 t 3 t", {10, 20, 30}),
      // a branch longer than a rel8 reaches
      yields(": t if 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 "
             "+ + + + + + + + + + + + + + + + + + + + + + + + + + + + + else 0 then ; 1 t 0 t",
             {465, 0}),
      yields(": t begin 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 "
             "+ + + + + + + + + + + + + + + + + + + + + + + + + + + + + + dup 1000 > until ; 0 t",
             {1395}),
  });
}

TEST_P(StdTwoWays, Loops) {
  run({
      yields(": t 0 10 0 do i 3 * + loop ; t", {135}),
      yields(": t 0 begin dup 10 < while 1+ repeat ; t", {10}),
      yields(": t 0 begin 1+ dup 7 = until ; t", {7}),
      yields(": t 0 begin 1+ dup 5 > if exit then again ; t", {6}),
      yields(": t 0 100 0 do i 5 mod 0= if 1+ then 2 +loop ; t", {10}),
      yields(": t 0 3 0 do 4 0 do j i * + loop loop ; t", {18}),
      yields(": t 0 100 0 do i 5 = if leave then 1+ loop ; t", {5}),
      yields(": t 7 0 0 ?do 1+ loop ; t", {7}),
      yields(": t 0 -10 0 do 1- -3 +loop ; t", {-4}),
      yields(": t 3 >r 4 >r r> r@ r> + ; t", {4, 6}),
      yields(": t 10 0 do i 5 = if i unloop exit then loop 0 ; t", {5}),
  });
}

TEST_P(StdTwoWays, DefinitionsAndData) {
  run({
      yields("variable v : t 7 v ! v @ 3 v +! v @ ; t", {7, 10}),
      yields("create buf 3 c, 4 c, : t buf c@ buf 1+ c@ 9 buf c! buf c@ ; t", {3, 4, 9}),
      yields("create b 10 allot : t b 10 7 fill b 9 + c@ b c@ b 3 0 fill b 2 + c@ b 3 + c@ ; t", {7, 7, 0, 7}),
      yields(": t 0 0 5 fill 1 ; t", {1}),
      // past sixteen bytes, four bytes and one at a time, from any address
      yields("create b 64 allot : t b 64 0 fill b 1+ 37 $1ff fill b c@ b 1+ c@ b 37 + c@ b 38 + c@ ; t",
             {0, 255, 255, 0}),
      yields("create b 64 allot : t b 64 0 fill b 3 + 16 7 fill b 2 + c@ b 3 + c@ b 18 + c@ b 19 + c@ ; t",
             {0, 7, 7, 0}),
      yields("-5 constant k : t k k + ; t", {-10}),
      yields("3 constant k : t k + k = if bl else true then false ; 0 t 5 t", {32, 0, -1, 0}),
      yields(": mk 7 constant ; mk seven : t seven 1+ ; t seven", {8, 7}),
      yields("5 value v : t v 1+ to v v ; t t", {6, 7}),
      yields(": mk create , does> @ 1+ ; 41 mk k : t k k + ; t", {84}),
      yields(": mk create , does> @ dup if exit then drop 2 ; 0 mk z 5 mk f : t z f ; t", {2, 5}),
      yields(": mk create , does> dup @ 1+ swap ! ; 0 mk c : t c c c ; t ' c >body @", {3}),
      yields("defer d : t d ; ' 1+ is d 5 t ' negate is d 5 t", {6, -5}),
      // short definitions copied in place; a word defined again after use
      yields(": inc 1+ ; : t 5 inc inc ; t", {7}),
      yields(": a 1 ; : t a ; : a 2 ; t a", {1, 2}),
      yields(": g 3 ; : t g exit 9 ; t", {3}),
      yields(":noname 5 + ; 2 swap execute", {7}),
      // recursion, at the end and in the middle
      yields(": t dup 0= if exit then 1- recurse ; 5 t", {0}),
      yields(": f dup 2 < if exit then dup 1- recurse swap 2 - recurse + ; 10 f", {55}),
      // catch and throw through optimised code
      yields(": t 2 * dup 10 > if throw then ; : u ['] t catch ; 3 u", {6, 0}),
      as_plain(": t 2 * dup 10 > if throw then ; : u ['] t catch ; 6 u"),
      yields(": t 0 @ ; : u ['] t catch ; u", {-9}),
      yields(": t 1 0 / ; : u ['] t catch ; u", {-10}),
  });
}

// --std's own operations inside register runs: on items in registers,
// after other operations, reaching below the items a run holds, and where a
// count or index ends the run.
TEST_P(StdTwoWays, StandardOperationsInRuns) {
  run({
      yields(": t dup 4 / swap 4 mod ; -9 t 9 t", {-3, 3, 2, 1}),
      yields(": t 3 + 16 / ; -20 t 20 t", {-2, 1}),
      yields(": t 4 + 8 mod 1 / 1 mod ; -13 t", {0}),
      yields(": t 2 + 1 lshift 3 rshift ; -5 t 6 t", {536870911, 2}),
      yields(": t 1+ 0 lshift 0 rshift 31 lshift ; 0 t 1 t", {INT_MIN, 0}),
      yields(": t 1 2 3 4 5 4 pick + ; t", {1, 2, 3, 4, 6}),
      yields(": t 7 + 5 pick ; 1 2 3 4 5 6 t", {1, 2, 3, 4, 5, 13, 1}),
      yields(": t 9 pick ; 1 2 3 4 5 6 7 8 9 10 t", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1}),
      yields(": t 2 pick drop 1 pick ; 5 6 7 t", {5, 6, 7, 6}),
      yields(": t dup 2 * 1 pick - ; 7 t", {7, 7}),
      yields(": t 0 pick 0= ; 0 t 5 t", {0, -1, 5, 0}),
      yields(": t 3 - 0<> 1 and ; 3 t 4 t", {0, 1}),
      yields(": t 0 begin 1+ dup 5 - 0= until ; t", {5}),
      yields(": t 4 mod 0= if 1 else 2 then ; 8 t 9 t -4 t", {1, 2, 1}),
      yields(": t 2dup < >r 2 lshift r> 0<> ; 1 2 t", {1, 8, -1}),
  });
}

TEST_P(StdTwoWays, FaultsWhereTheShapesRun) {
  run({
      faults(": t 0 @ ; t"),
      faults(": t 5 0 c! ; t"),
      faults(": t 0 5 + @ ; t"),
      faults(": t 1 0 / ; t"),
      faults(": t 1 0 mod ; t"),
      faults(": t 5 0 ! ; t"),
      faults(": t 3 0 +! ; t"),
      faults(": t 0 100 0 fill ; t"),
      faults(": t 16 0 do 0 i 4096 * 1 fill loop ; t"),
      faults(": t drop drop drop ; t"),
      faults(": deep recurse ; deep"),
      faults(": t 1 if -77 throw then ; t"),
      faults(": t 5 < abort\" small\" ; 3 t"),
  });
}

// The bytes: the optimiser's shapes under --std --fast; --std alone keeps a
// call of do_lit for a number and lays each primitive's bytes.
class StdShapes : public Forth {};

TEST_F(StdShapes, NumbersAndFoldsAreLaidInPlace) {
  boot(System::sdl, Library::fast, Dialect::standard);
  type(": t5 5 ; : p 5 + ; : z 0 ; : d 1024 / ; : m 8 mod ; : s 3 rshift ;\n");
  EXPECT_EQ(bytes_at(xt("t5"), 11), (std::vector<byte>{0x83, 0xEE, 0x04, 0x89, 0x06, 0xB8, 5, 0, 0, 0, 0xC3}));
  EXPECT_EQ(bytes_at(xt("p"), 4), (std::vector<byte>{0x8D, 0x40, 0x05, 0xC3}));  // LEA EAX,[EAX+5]
  EXPECT_EQ(bytes_at(xt("z"), 8), (std::vector<byte>{0x83, 0xEE, 0x04, 0x89, 0x06, 0x31, 0xC0, 0xC3}));
  EXPECT_EQ(bytes_at(xt("d"), 4), (std::vector<byte>{0xC1, 0xF8, 10, 0xC3}));  // SAR EAX,10
  EXPECT_EQ(bytes_at(xt("m"), 4), (std::vector<byte>{0x83, 0xE0, 0x07, 0xC3}));
  EXPECT_EQ(bytes_at(xt("s"), 4), (std::vector<byte>{0xC1, 0xE8, 0x03, 0xC3}));
  // a comparison right before if: a compare and a conditional jump
  type(": c = if 1 then ; : c5 5 < if 1 then ; : c0 dup 0= if 1 then ;\n");
  EXPECT_EQ(bytes_at(xt("c"), 8), (std::vector<byte>{0x39, 0x06, 0x8D, 0x76, 0x04, 0xAD, 0x0F, 0x85}));
  EXPECT_EQ(bytes_at(xt("c5"), 6), (std::vector<byte>{0x83, 0xF8, 0x05, 0xAD, 0x0F, 0x8D}));
  EXPECT_EQ(bytes_at(xt("c0"), 5), (std::vector<byte>{0x83, 0xF8, 0x00, 0x0F, 0x85})) << "no copy made";
  // inside a run: a sum made whole, then masked; pick of an item below the
  // ones in hand, read where it lies
  type(": fm 4 + 8 mod ; : pk 2 pick ;\n");
  EXPECT_EQ(bytes_at(xt("fm"), 7), (std::vector<byte>{0x8D, 0x40, 0x04, 0x83, 0xE0, 0x07, 0xC3}));
  EXPECT_EQ(bytes_at(xt("pk"), 11),
            (std::vector<byte>{0x8B, 0x56, 0x04, 0x83, 0xEE, 0x04, 0x89, 0x06, 0x89, 0xD0, 0xC3}));
  // a call at the end is a jump; exit right after a call makes it one too
  type(": w .s ; : e w exit ;\n");
  EXPECT_EQ(bytes_at(xt("w"), 1), std::vector<byte>{opcode::kJmp});
  EXPECT_EQ(bytes_at(xt("e"), 1), std::vector<byte>{opcode::kJmp});
}

// A word at the end of the standard system's space is read no further than
// the code laid so far: the optimiser looks at what may be copied in place
// of its call, and past the space's end nothing can be read.
TEST_F(StdShapes, AWordAtTheEndOfTheSpaceIsReadNoFurther) {
  boot(System::sdl, Library::fast, Dialect::standard);
  type(std::to_string(vm.code_limit - *vm.h - 30) + " allot\n");
  type(": a 1+ depth ; : b a ; 1 2 b\n");
  EXPECT_EQ(stack(), (Stack{1, 3, 2}));
  EXPECT_GE(*vm.h + 16, vm.code_limit) << "b lies within a copy's length of the end";
}

// A constant is the push of its value, copied in place and folded as a
// number; --std alone keeps the created word that fetches it.
TEST_F(StdShapes, AConstantIsANumber) {
  boot(System::sdl, Library::fast, Dialect::standard);
  type("5 constant k : t k 1+ ; : u k + ;\n");
  EXPECT_EQ(bytes_at(xt("t"), 11), (std::vector<byte>{0x83, 0xEE, 0x04, 0x89, 0x06, 0xB8, 6, 0, 0, 0, 0xC3}));
  EXPECT_EQ(bytes_at(xt("u"), 4), (std::vector<byte>{0x8D, 0x40, 0x05, 0xC3}));
  boot(System::sdl, Library::none, Dialect::standard);
  type("5 constant k\n");
  EXPECT_EQ(bytes_at(xt("k"), 1), std::vector<byte>{opcode::kCall});
  EXPECT_EQ(*ptr<cell>(xt("k") + kCallSize), 5u);
}

// Code and data keep to cache lines of their own under --fast: a store
// into a line of code being run costs many times the store. --std alone
// lays them one after the other.
TEST_F(StdShapes, CodeAndDataKeepToLinesOfTheirOwn) {
  boot(System::sdl, Library::fast, Dialect::standard);
  type("create a 3 allot : w 1+ ; variable v : x 0 ;\n");
  clear_stack();
  type("v\n");
  const cell v = static_cast<cell>(stack().back());
  EXPECT_EQ(xt("w") % 64, 0u) << "code after data begins a line";
  EXPECT_GT(v / 64, xt("w") / 64) << "v's cell is on no line of w's";
  EXPECT_EQ(xt("x") % 64, 0u);
  EXPECT_LT(xt("w"), v);
  EXPECT_LT(v, xt("x"));
  boot(System::sdl, Library::none, Dialect::standard);
  type("create a 3 allot : w 1+ ; variable v\n");
  clear_stack();
  type("a\n");
  const cell a = static_cast<cell>(stack().back());
  EXPECT_LT(xt("w") - a, 8u) << "right after a's bytes, on a cell boundary";
}

TEST_F(StdShapes, StdAloneKeepsItsCalls) {
  boot(System::sdl, Library::none, Dialect::standard);
  type(": p 5 + ; : c 2 < if 1 then ;\n");
  const cell p = xt("p");
  const cell lit = code_addr(&do_lit) - (p + kCallSize);
  EXPECT_EQ(bytes_at(p, 15),
            (std::vector<byte>{0xE8,
                               static_cast<byte>(lit),
                               static_cast<byte>(lit >> 8),
                               static_cast<byte>(lit >> 16),
                               static_cast<byte>(lit >> 24),
                               5,
                               0,
                               0,
                               0,
                               0x03,
                               0x06,
                               0x83,
                               0xC6,
                               0x04,
                               0xC3}));
  // the comparison's own bytes, then test eax,eax / lodsd / jz rel32
  const std::vector<byte> c = bytes_at(xt("c") + kLiteralSize, 20);
  EXPECT_EQ(std::vector<byte>(c.begin() + 15, c.end()), (std::vector<byte>{0x85, 0xC0, 0xAD, 0x0F, 0x84}));
}

std::string program_name(const ::testing::TestParamInfo<System>& param) {
  return param.param == System::svga ? "svga" : "sdl";
}
INSTANTIATE_TEST_SUITE_P(Std, StdTwoWays, ::testing::Values(System::sdl, System::svga), program_name);

}  // namespace
}  // namespace forth::testing
