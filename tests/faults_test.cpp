// A fault or a stack overflow abandons what was running and reports it on a
// line of its own; the session, its definitions and its variables survive.
#include "kernel/faults.hpp"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "backend-sdl/sdl_words.hpp"
#include "backend-svga/svga_words.hpp"
#include "kernel/dictionary.hpp"
#include "kernel/interpreter.hpp"
#include "kernel/machine.hpp"
#include "kernel/startup.hpp"
#include "tests/glossary.hpp"
#include "tests/harness.hpp"

namespace forth::testing {
namespace {

// Every message a user can meet is explained in the glossary, by its text.
TEST(Messages, EachIsExplainedInTheGlossary) {
  const std::string glossary = file_text(FORTH_GLOSSARY);
  ASSERT_FALSE(glossary.empty()) << "no glossary at " FORTH_GLOSSARY;
  for (std::size_t i = 0; i < static_cast<std::size_t>(faults::Message::count); ++i) {
    std::string text(faults::text(static_cast<faults::Message>(i)));
    text.erase(text.find_last_not_of(' ') + 1);
    EXPECT_NE(glossary.find("| " + text + " |"), std::string::npos) << text;
  }
}

struct Case {
  std::string line;
  std::string message;
};

// Both programs share the kernel: every case runs on each one's prelude.
class Faults : public Forth, public ::testing::WithParamInterface<System> {
 protected:
  const PreludeTexts& texts() const { return GetParam() == System::svga ? svga::kPrelude : sdl::kPrelude; }
  void SetUp() override {
    boot(GetParam());
    type(": sq dup * ; 42 variable kept\n");
  }

  // Types a line that faults, then checks the report and that the session
  // still works.
  void expect_recovery(const std::string& line, const std::string& message) {
    const cell y = *vm.xy & 0xFFFF;
    type(line + "\n");
    EXPECT_EQ(text_at(y), line);
    // A new line after whatever the line printed, then the message.
    EXPECT_EQ(text_at(y + 16), message);
    EXPECT_EQ(depth(), 0u);
    EXPECT_EQ(value_of("offset @"), value_of("asmbase"));
    EXPECT_EQ(*vm.source, 0u);
    EXPECT_EQ(value_of("rsp @"), value_of("rsp") + 4) << "rsp not emptied";
    clear_stack();
    type("7 sq kept @ .s\n");
    EXPECT_EQ(stack(), (std::vector<std::int32_t>{49, 42}));
  }

  // Each case on a cleared screen, one after another in the same session.
  template <std::size_t N>
  void expect_recovery_from_each(const Case (&cases)[N]) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.line);
      clear_stack();
      type("0 color ! clear\n");
      expect_recovery(c.line, c.message);
    }
  }
};

TEST_P(Faults, EveryKindIsReportedAndTheSessionGoesOn) {
  const Case cases[] = {
      {"1 0 /", "DIVISION BY ZERO"},
      {"5 0 mod", "DIVISION BY ZERO"},
      // The quotient does not fit: the same processor fault, told apart by
      // the divisor, in a register, in memory, or a byte.
      {"-2147483648 -1 /", "DIVISION OVERFLOW"},
      {"-2147483648 -1 mod", "DIVISION OVERFLOW"},
      {"-1 -2147483648 code[ $3e $f7 $99 3 bytes ]code", "DIVISION OVERFLOW"},  // cdq; idiv [esi]
      {"0 5 code[ $3e $f7 $99 3 bytes ]code", "DIVISION BY ZERO"},
      {"-1 0 -2147483648 code[ $04 $7e $f7 $99 4 bytes ]code", "DIVISION OVERFLOW"},  // idiv [esi+4]
      {"1 1000 code[ $f3 $f6 $1e $8b 4 bytes ]code", "DIVISION OVERFLOW"},            // mov ebx,[esi]; div bl
      {"256 1000 code[ $f3 $f6 $1e $8b 4 bytes ]code", "DIVISION BY ZERO"},
      {"0 @", "INVALID ADDRESS"},
      {"1 0 !", "INVALID ADDRESS"},
      {"0 call,", "INVALID ADDRESS"},
      {": deep deep 1 ; deep", "RETURN STACK OVERFLOW"},
      {": flood 1 flood ; flood", "STACK OVERFLOW"},
      {"code[ $0b $0f 2 bytes ]code", "INVALID INSTRUCTION"},  // ud2
      // Breakpoints: INT3, ICEBP, INT 3, and INT3 laid down at here.
      {"code[ $cc 1 bytes ]code", "INVALID INSTRUCTION"},
      {"code[ $f1 1 bytes ]code", "INVALID INSTRUCTION"},
      {"code[ $03 $cd 2 bytes ]code", "INVALID INSTRUCTION"},
      {"here 204 1 x, call,", "INVALID INSTRUCTION"},
      // Instructions a program may not run: HLT, CLI, IN AL,DX, OUT DX,AL.
      {"code[ $f4 1 bytes ]code", "INVALID INSTRUCTION"},
      {"code[ $fa 1 bytes ]code", "INVALID INSTRUCTION"},
      {"code[ $ec 1 bytes ]code", "INVALID INSTRUCTION"},
      {"code[ $ee 1 bytes ]code", "INVALID INSTRUCTION"},
      // Flags that user code may set (push imm32; popf): alignment checks,
      // under which every unaligned access faults, the recovery's own too;
      // single steps; the direction flag (std).
      {"code[ $9d $00 $04 $00 $00 $68 6 bytes ]code here 1 + @", "INVALID ADDRESS"},
      {"code[ $9d $00 $00 $01 $00 $68 6 bytes ]code", "INVALID INSTRUCTION"},
      {"code[ $fd 1 bytes ]code 0 @", "INVALID ADDRESS"},
      // A runaway write upward from the pad meets the end of the Forth
      // memory, not what lies behind it.
      {"pad pad 1 + 100000000 cmove", "INVALID ADDRESS"},
  };
  expect_recovery_from_each(cases);
}

// Dropping far more than was pushed walks up past the base's slack page: it
// must fault there, not overwrite whatever lies beyond.
TEST_P(Faults, ADeepUnderflowIsReportedAndHarmsNothing) {
  type(": d10 drop drop drop drop drop drop drop drop drop drop ;\n");
  type(": d100 d10 d10 d10 d10 d10 d10 d10 d10 d10 d10 ;\n");
  type(": d1000 d100 d100 d100 d100 d100 d100 d100 d100 d100 d100 ;\n");
  expect_recovery("d1000 d10 d10 d10", "STACK UNDERFLOW");
  // The dictionary is whole: defining, defining words and listing work.
  clear_stack();
  type("5 constant five : ten five five + ; ten .s\n");
  EXPECT_EQ(stack(), std::vector<std::int32_t>{10});
  clear_stack();
  type("0 color ! clear words\n");
  EXPECT_EQ(text_at(8).substr(0, 31), "ten five d1000 d100 d10 kept sq");
}

// Definitions that run out of room fail as a compile error does: the name
// and "?", nothing of them linked, and the session goes on.
TEST_P(Faults, ADefinitionThatDoesNotFitTheHeaderSpaceFailsCleanly) {
  auto name = [](int i) { return std::string("w").append(std::to_string(i)).append(240, 'x'); };
  int made = 0;
  for (; made < 2000; ++made) {
    type("create " + name(made) + "\n");
    if (xt(name(made)) == 0) break;
  }
  ASSERT_GT(made, 900);  // about a thousand long names fill it
  ASSERT_LT(made, 2000);
  EXPECT_NE(xt(name(made - 1)), 0u);
  // The failure on a cleared screen: the line, then the name and "?".
  type("0 color ! clear\n");
  const std::string line = "create " + name(made);
  type(line + "\n");
  const std::string shown = name(made) + "?";
  for (std::size_t row = 0; row * 80 < shown.size(); ++row)
    EXPECT_EQ(text_at(static_cast<cell>(8 + (line.size() + 79) / 80 * 8 + row * 8)), shown.substr(row * 80, 80));
  EXPECT_EQ(xt(name(made)), 0u);
  EXPECT_LE(value_of("d @"), addr_of(vm.header_space) + kHeaderSpaceSize);
  // Earlier words, prelude words and the listing all still work.
  clear_stack();
  type("3 sq kept @ 3 4 * .s words\n");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{9, 42, 12}));
}

TEST_P(Faults, ADefinitionThatDoesNotFitBelowTheAssemblerFailsCleanly) {
  // Fill the code space up to four bytes below the assembler's scratch area.
  type("here asmbase swap - 4 - allot\n");
  const cell h = value_of("h @");
  ASSERT_EQ(h, value_of("asmbase") - 4);
  const Case cases[] = {
      {": big 1 2 3 + + ;", "big?"},
      {"create c1", "c1?"},
      {"5 variable v", "v?"},
      {"5 constant k", "k?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    clear_stack();
    type("0 color ! clear\n");
    type(std::string(c.line) + "\n");
    EXPECT_EQ(text_at(16), c.message);
    EXPECT_EQ(value_of("h @"), h);
    EXPECT_EQ(depth(), 0u);
  }
  for (const char* name : {"big", "c1", "v", "k"}) EXPECT_EQ(xt(name), 0u) << name;
  // The scratch area is intact: machine-code words still work.
  type("3 sq kept @ 3 4 * swap .s\n");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{9, 12, 42}));
}

// Data laid down with x, or reserved with allot must stay in the code space,
// below the assembler's scratch area and the pad: what does not fails as a
// fault does, with h and the memory as they were.
TEST_P(Faults, DataThatDoesNotFitTheCodeSpaceFailsCleanly) {
  const cell start = addr_of(vm.code_space);
  type("here asmbase swap - 4 - allot\n");
  const cell h = value_of("h @");
  ASSERT_EQ(h, value_of("asmbase") - 4);
  const std::string below_start = std::to_string(-static_cast<std::int64_t>(h - start) - 1);
  const Case cases[] = {
      {"5 allot", "CODE SPACE OVERFLOW"},
      {"2147483647 allot", "CODE SPACE OVERFLOW"},
      {"7 5 x,", "CODE SPACE OVERFLOW"},
      {"4 allot 1 1,", "CODE SPACE OVERFLOW"},
      {"1 , 2 ,", "CODE SPACE OVERFLOW"},
      {below_start + " allot", "CODE SPACE UNDERFLOW"},
      {"0 " + below_start + " x,", "CODE SPACE UNDERFLOW"},
      {"-2147483648 allot", "CODE SPACE UNDERFLOW"},
  };
  const std::vector<byte> above = bytes_at(h, 64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    clear_stack();
    type("0 color ! clear\n");
    type(std::string(c.line) + "\n");
    EXPECT_EQ(text_at(24), c.message);
    EXPECT_EQ(depth(), 0u);
    // What fitted before the failure stays; h goes back for the next case.
    type(std::to_string(h) + " h !\n");
  }
  EXPECT_EQ(bytes_at(h + 4, 60), std::vector<byte>(above.begin() + 4, above.end())) << "written past the limit";
  // Right below the limit, only what fits is stored: 1, writes one byte.
  type("2 allot 4660 1, 22136 1,\n");
  EXPECT_EQ(value_of("h @"), h + 4);
  EXPECT_EQ(bytes_at(h + 2, 2), (std::vector<byte>{0x34, 0x78}));
  EXPECT_EQ(bytes_at(h + 4, 60), std::vector<byte>(above.begin() + 4, above.end()));
  type("-4 allot 3 sq kept @ 3 4 * swap .s\n");
  EXPECT_EQ(value_of("h @"), h);
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{9, 12, 42}));
}

TEST_P(Faults, AnArrayTooLargeForTheCodeSpaceFailsAndThePadKeepsItsText) {
  type("\" hello\" pad place\n");
  const cell h = value_of("h @");
  type("0 color ! clear\n");
  type("40000 array big\n");
  EXPECT_EQ(text_at(24), "CODE SPACE OVERFLOW");
  EXPECT_EQ(value_of("h @"), h + 5);  // big itself was made, as by a fault after its create
  // An array that fits keeps what is stored in its last cell.
  clear_stack();
  type("20000 array fits 77 19999 fits ! \" bye\" pad place 19999 fits @ pad count type\n");
  EXPECT_EQ(stack(), std::vector<std::int32_t>{77});
  EXPECT_EQ(text_at(40), "bye");  // after the line, which wraps
}

// push and pop keep a software stack within the bounds stack: gave it;
// rsp, the stack of >r and r>, is emptied by every fault.
TEST_P(Faults, SoftwareStacksReportOverflowAndUnderflow) {
  std::string eleven = "1 >r";
  for (int i = 2; i <= 11; ++i) eleven.append(" ").append(std::to_string(i)).append(" >r");
  type("2 stack: two\n");
  const Case cases[] = {
      {eleven, "SOFTWARE STACK OVERFLOW"},
      {"r>", "SOFTWARE STACK UNDERFLOW"},
      {"r@", "SOFTWARE STACK UNDERFLOW"},
      {"1 >r 2 >r r> r> r>", "SOFTWARE STACK UNDERFLOW"},
      {"1 >r 2 >r 0 @", "INVALID ADDRESS"},
      {"1 two push 2 two push 3 two push", "SOFTWARE STACK OVERFLOW"},
  };
  expect_recovery_from_each(cases);
  // The full stack was left as it was: its two values, then empty.
  clear_stack();
  type("two pop two pop\n");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{2, 1}));
  type("0 color ! clear\n");
  expect_recovery("two pop", "SOFTWARE STACK UNDERFLOW");
  // Ten cells of rsp hold, and >r's code behind them is whole.
  clear_stack();
  std::string ten, back;
  for (int i = 1; i <= 10; ++i) ten += std::to_string(i) + " >r ", back += "r> ";
  type(ten + back + "5 >r r@ r> .s\n");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 5, 5}));
}

// A link that user code stores can make a chain a cycle: a look-up, the
// listing and find end where it comes round again.
TEST_P(Faults, AChainMadeACycleEndsEveryLookUp) {
  // The oldest header of each chain linked to itself: every word stays
  // reachable, and nothing ends the chain but the cycle.
  for (const auto& [head, oldest] : {std::pair{vm.forth_head, "color"}, std::pair{vm.macro_head, "if"}}) {
    const cell h = find_header(*head, oldest);
    ASSERT_NE(h, 0u) << oldest;
    type(std::to_string(h) + " dup !\n");
  }
  type("0 color ! clear\n");
  type(": y nosuch ;\n");
  EXPECT_EQ(text_at(16), "nosuch?");
  clear_stack();
  type("32 word nosuch find 7 sq kept @ " + std::string(300, 'n') + "\n");
  EXPECT_EQ(depth(), 4u);  // the name's pair, 49, 42: the long name ended the line
  clear_stack();
  type("0 color ! clear words 1\n");
  EXPECT_EQ(stack(), std::vector<std::int32_t>{1});
  std::string listing;
  for (cell y = 8; y < 400; y += 8) listing += text_at(y) + "|";
  const std::size_t color = listing.find(" color");
  ASSERT_NE(color, std::string::npos);
  EXPECT_EQ(listing.find("color", color + 6), std::string::npos) << "listed twice";
}

TEST_P(Faults, ACycleThatCutsTheChainShortDoesNotHangTheSession) {
  // The newest header linked to itself: only it is left in the forth chain.
  type("d @ : a1 ; dup !\n");
  type("0 color ! clear\n");
  type(": y nosuch ;\n");
  EXPECT_EQ(text_at(16), "nosuch?");
  clear_stack();
  type("1 2 .\n");  // . is not found any more: the rest of the line goes
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(chain_length(*vm.forth_head), 1u);
}

// A header write that faults part way leaves the chain as it was, however
// often it is tried.
TEST_P(Faults, ACreateThatFaultsIsRolledBack) {
  // Two pages below the header space (a header above it does not fit and
  // is refused before anything is written), the second inaccessible.
  const long page = sysconf(_SC_PAGESIZE);
  void* two = MAP_FAILED;
  for (std::uintptr_t hint = 0x20000000; two == MAP_FAILED && hint < addr_of(vm.header_space); hint += 0x1000000)
    two = mmap(reinterpret_cast<void*>(hint),
               2 * static_cast<std::size_t>(page),
               PROT_READ | PROT_WRITE,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
               -1,
               0);
  ASSERT_NE(two, MAP_FAILED);
  byte* const first = static_cast<byte*>(two);
  mprotect(first + page, static_cast<std::size_t>(page), PROT_NONE);
  const cell d = value_of("d @");
  const cell head = *vm.forth_head;
  // Link, code address and length fit; the name runs into the second page.
  const std::string at = std::to_string(addr_of(first + page - 9));
  for (int i = 0; i < 2; ++i) {
    type("0 color ! clear\n");
    type(at + " d ! create foo\n");
    EXPECT_EQ(text_at(24), "INVALID ADDRESS");
    EXPECT_EQ(*vm.forth_head, head);
  }
  type(std::to_string(d) + " d !\n");
  EXPECT_EQ(xt("foo"), 0u);
  type("0 color ! clear words\n");
  EXPECT_EQ(text_at(8).substr(0, 7), "kept sq");
  munmap(two, 2 * static_cast<std::size_t>(page));
}

// ---------------------------------------------------------------- interrupts

// SIGINT, as Ctrl-C or kill sends it, to the thread running the system, as
// soon as the line typed is seen running (spins is no longer 0).
class Interrupts : public Faults {
 protected:
  void SetUp() override {
    Faults::SetUp();
    type("0 variable spins\n");
  }
  void type_interrupted(const std::string& line) {
    volatile cell* spins = ptr<cell>(value_of("spins"));
    *spins = 0;
    const pthread_t system = pthread_self();
    std::thread sender([spins, system] {
      while (*spins == 0) std::this_thread::yield();
      pthread_kill(system, SIGINT);
    });
    expect_recovery(line, "INTERRUPTED");
    sender.join();
  }
};

TEST_P(Interrupts, AbandonWhateverRuns) {
  const char* lines[] = {
      ": r 1 spins ! r ; r",                          // Forth code alone: abandoned at once
      ": e 1 spins ! 0 0 type e ; e",                 // mostly C++: abandoned on the way back
      ": v 1 spins ! depth drop v ; v",               // C++ that runs Forth code (depth runs /)
      ": l 1 spins ! 0 drop 2 3 * drop l ; l",        // the run-time assembler
      ": q 1 >r 1 spins ! r> drop q ; q",             // with an item on rsp, or none
      ": f 1 spins ! code[ $fd 1 bytes ]code f ; f",  // with the direction flag set
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    clear_stack();
    type("0 color ! clear\n");
    type_interrupted(line);
  }
}

TEST_P(Interrupts, RollADefinitionBack) {
  // then evaluates "- 1 -": a - that never ends is interrupted while the
  // definition compiles.
  type(": spin 1 spins ! spin ; : - spin ;\n");
  const cell h = value_of("h @");
  type_interrupted(": broken 1 if 2 then 3 ;");
  EXPECT_EQ(xt("broken"), 0u);
  EXPECT_EQ(value_of("h @"), h);
}

// An interrupt that comes while the console scrolls waits for the scroll to
// end. The scroll blanks the new line in the background colour: abandoned
// there, by an interrupt and again by one in the report's own scroll, it
// left that colour for all the text after it, which no one could see.
TEST_P(Interrupts, WaitForAScrollToEnd) {
  static cell background;
  static int interrupts;
  background = value_of("bgColor @");
  ASSERT_NE(background, 0u);
  interrupts = 2;
  type("0 color ! 464 0 at\n");  // the lowest text line: its Return scrolls
  test_backend().on_draw = [](const Drawing&) {
    if (*vm.color != background || interrupts == 0) return;
    --interrupts;
    raise(SIGINT);
  };
  type("1 2 .s\n");
  EXPECT_EQ(interrupts, 0) << "too few drawings in the background colour";
  EXPECT_EQ(value_of("color @"), 0u);
  bool reported = false;
  for (cell y = 8; y + 8 <= 480; y += 8) reported = reported || text_at(y) == "INTERRUPTED";
  EXPECT_TRUE(reported) << "no report in the text colour";
  type("3 4 + .\n");
  EXPECT_EQ(text_at(*vm.xy & 0xFFFF), "7");
}

// During the prelude an interrupt waits; it is reported once the keyboard is
// read, and the line then typed runs.
TEST_P(Interrupts, WaitForTheEndOfThePrelude) {
  fresh(GetParam());
  raise(SIGINT);
  forth::boot({texts().core, texts().driver});
  EXPECT_NE(xt("stars"), 0u);
  type("1 2 .s\n");
  EXPECT_EQ(text_at(16), "INTERRUPTED 1 2 .s");
  EXPECT_EQ(stack(), (std::vector<std::int32_t>{1, 2}));
}

// Machine code may leave any selector in a segment register; the C library
// needs its own back in GS (its thread data) and in the others.
TEST_P(Faults, SegmentRegistersLoadedByUserCodeDoNotEndTheSession) {
  const char* lines[] = {
      "0 code[ $e8 $8e 2 bytes ]code drop",  // mov gs, eax
      "0 code[ $e0 $8e 2 bytes ]code drop",  // mov fs, eax
      "0 code[ $c0 $8e 2 bytes ]code drop",  // mov es, eax
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    clear_stack();
    type("0 color ! clear\n");
    type(std::string(line) + "\n");
    EXPECT_EQ(text_at(16), "");  // nothing to report
    type("7 sq kept @ .s\n");
    EXPECT_EQ(stack(), (std::vector<std::int32_t>{49, 42}));
  }
  // And a fault right after: the report itself runs on the right selectors.
  clear_stack();
  type("0 code[ $e8 $8e 2 bytes ]code 0 @\n");
  type("3 sq .s\n");
  EXPECT_EQ(stack(), std::vector<std::int32_t>{9});
}

// The bridges put a selector back only when it differs from the saved one,
// and so they must notice each one that does: machine code changes ES, FS or
// GS inside a definition, and a C++ word (depth) after it sees them right
// again. Forth code in between has no need of them and keeps what it finds.
TEST_P(Faults, ACppWordAfterMachineCodeGetsEverySelectorBack) {
  struct Selector {
    const char* name;
    const char* load;  // mov sreg, eax
    const char* read;  // mov eax, sreg
  };
  const Selector cases[] = {
      {"es", "$c0 $8e", "$c0 $8c"},
      {"fs", "$e0 $8e", "$e0 $8c"},
      {"gs", "$e8 $8e", "$e8 $8c"},
  };
  clear_stack();
  const cell ds = value_of("0 code[ $d8 $8c 2 bytes ]code");  // mov eax, ds
  for (const Selector& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string read = std::string("0 code[ ") + c.read + " 2 bytes ]code";
    const cell saved = value_of(read);
    // Another valid selector: none, or the data segment's when none is what
    // the register holds.
    const cell other = saved != 0 ? 0 : ds;
    const std::string load = std::to_string(other) + " code[ " + c.load + " 2 bytes ]code drop";
    type(": without " + load + " " + read + " ;\n");
    type(": with " + load + " depth drop " + read + " ;\n");
    clear_stack();
    type("0 color ! clear\n");
    type("without with\n");
    EXPECT_EQ(text_at(16), "");  // nothing to report
    EXPECT_EQ(stack(), (std::vector<std::int32_t>{static_cast<std::int32_t>(other), static_cast<std::int32_t>(saved)}));
    clear_stack();
    type("7 sq kept @ .s\n");
    EXPECT_EQ(stack(), (std::vector<std::int32_t>{49, 42}));
  }
}

TEST_P(Faults, AFaultWhileCompilingRollsTheDefinitionBack) {
  // `then` evaluates "- 1 -": a `-` that faults breaks the compile.
  type(": - 0 @ ;\n");
  const cell h = value_of("h @");
  type(": broken 1 if 2 then 3 ;\n");
  EXPECT_EQ(xt("broken"), 0u);
  EXPECT_EQ(value_of("h @"), h);
  EXPECT_EQ(depth(), 0u);
  type("5 sq .s\n");
  EXPECT_EQ(stack(), std::vector<std::int32_t>{25});
}

TEST_P(Faults, AFaultInsideANestedEvaluateReturnsToTheKeyboard) {
  // bytes evaluates "db," for each byte; a db, that faults ends it all.
  type(": db, 0 @ ;\n");
  type("1 2 swap 3\n");
  EXPECT_EQ(depth(), 0u);
  EXPECT_EQ(value_of("offset @"), value_of("asmbase"));
  type(": db, offset @ ! offset @ 1 + offset ! ;\n4 sq .s\n");
  EXPECT_EQ(stack(), std::vector<std::int32_t>{16});
}

TEST_P(Faults, AFaultingScrollEndsTheReportWithTheCursorOnScreen) {
  // Move to the lowest text line and make every scroll fault: the report's
  // own new line faults too.
  type(": scroll 0 @ ;\n");
  ASSERT_EQ(text_at(8), ": sq dup * ; 42 variable kept");
  type("464 0 at 0 @\n");
  const cell y = static_cast<std::int16_t>(*vm.xy & 0xFFFF);
  EXPECT_EQ(y, 8u);  // back on the top text line, blanked, with the report
  type("3 sq .s\n");
  EXPECT_EQ(text_at(8), "INVALID ADDRESS 3 sq .s");
  EXPECT_EQ(stack(), std::vector<std::int32_t>{9});
}

TEST_P(Faults, HundredsOfFaultsInARowLeaveTheSystemWorking) {
  for (int i = 0; i < 300; ++i) {
    type(i % 3 == 0 ? "1 0 /\n" : i % 3 == 1 ? ": deep deep 1 ; deep\n" : "0 @\n");
    ASSERT_EQ(depth(), 0u);
  }
  type("6 sq .s\n");
  EXPECT_EQ(stack(), std::vector<std::int32_t>{36});
  EXPECT_EQ(value_of("offset @"), value_of("asmbase"));
}

// The protected call tells whether what it ran was abandoned. An interrupt
// where it holds them waits, and abandons the next call that allows them as
// soon as it begins.
TEST_P(Faults, TheProtectedCallSaysWhetherWhatItRanWasAbandoned) {
  using faults::Interrupts;
  struct Call {
    std::string text;
    Interrupts interrupts;
    bool interrupt_first;  // SIGINT before the call
    bool completed;
    std::string shown;  // on the line after the cursor's
    std::vector<std::int32_t> left;
  };
  const Call calls[] = {
      {"1 2 +", Interrupts::held, false, true, "", {3}},
      {"1 0 @", Interrupts::held, false, false, "INVALID ADDRESS", {}},
      {"1 2 +", Interrupts::held, true, true, "", {3}},
      {"1 2 +", Interrupts::allowed, false, false, "INTERRUPTED", {}},
      {"4 5 +", Interrupts::allowed, false, true, "", {9}},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.text);
    clear_stack();
    // Unprotected, with interrupts held: one that is waiting goes on waiting.
    eval("0 color ! clear");
    if (c.interrupt_first) raise(SIGINT);
    std::string text = c.text;
    const bool completed =
        faults::run_protected([](void* t) { evaluate(*static_cast<const std::string*>(t)); }, &text, c.interrupts);
    EXPECT_EQ(completed, c.completed);
    EXPECT_EQ(text_at(16), c.shown);
    EXPECT_EQ(stack(), c.left);
  }
}

TEST_P(Faults, AFaultInAStartUpTextAbandonsOnlyThatText) {
  fresh(GetParam());
  const std::string core = std::string(texts().core) + "\n0 @\n: after-fault 1 ;\n";
  forth::boot({core, texts().driver});
  // The rest of the core text is lost, the driver prelude ran all the same.
  EXPECT_EQ(xt("after-fault"), 0u);
  EXPECT_NE(xt("stars"), 0u);
  EXPECT_EQ(depth(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Both, Faults, ::testing::Values(System::sdl, System::svga), system_name);
INSTANTIATE_TEST_SUITE_P(Both, Interrupts, ::testing::Values(System::sdl, System::svga), system_name);

}  // namespace
}  // namespace forth::testing
