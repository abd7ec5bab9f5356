// A fault or a stack overflow abandons what was running and reports it on a
// line of its own; the session, its definitions and its variables survive.
#include <string>

#include "kernel/machine.hpp"
#include "kernel/startup.hpp"
#include "prelude/prelude.hpp"
#include "tests/harness.hpp"

namespace forth::testing {
namespace {

class Faults : public Forth {
 protected:
  void SetUp() override {
    boot();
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
    clear_stack();
    type("7 sq kept @ .s\n");
    EXPECT_EQ(stack(), (std::vector<std::int32_t>{49, 42}));
  }
};

struct Case {
  const char* line;
  const char* message;
};

TEST_F(Faults, EveryKindIsReportedAndTheSessionGoesOn) {
  const Case cases[] = {
      {"1 0 /", "DIVISION BY ZERO"},
      {"5 0 mod", "DIVISION BY ZERO"},
      {"-2147483648 -1 /", "DIVISION BY ZERO"},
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    clear_stack();
    type("0 color ! clear\n");
    expect_recovery(c.line, c.message);
  }
}

// Dropping far more than was pushed walks up past the base's slack page: it
// must fault there, not overwrite whatever lies beyond.
TEST_F(Faults, ADeepUnderflowIsReportedAndHarmsNothing) {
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

// Machine code may leave any selector in a segment register; the C library
// needs its own back in GS (its thread data) and in the others.
TEST_F(Faults, SegmentRegistersLoadedByUserCodeDoNotEndTheSession) {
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

TEST_F(Faults, AFaultWhileCompilingRollsTheDefinitionBack) {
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

TEST_F(Faults, AFaultInsideANestedEvaluateReturnsToTheKeyboard) {
  // bytes evaluates "db," for each byte; a db, that faults ends it all.
  type(": db, 0 @ ;\n");
  type("1 2 swap 3\n");
  EXPECT_EQ(depth(), 0u);
  EXPECT_EQ(value_of("offset @"), value_of("asmbase"));
  type(": db, offset @ ! offset @ 1 + offset ! ;\n4 sq .s\n");
  EXPECT_EQ(stack(), std::vector<std::int32_t>{16});
}

TEST_F(Faults, AFaultingScrollEndsTheReportWithTheCursorOnScreen) {
  // Move to the lowest text line and make every scroll fault: the report's
  // own new line faults too.
  type(": scroll 0 @ ;\n");
  type("464 0 at 0 @\n");
  const cell y = static_cast<std::int16_t>(*vm.xy & 0xFFFF);
  EXPECT_EQ(y, 8u);  // back on the top text line
  type("3 sq .s\n");
  EXPECT_EQ(stack(), std::vector<std::int32_t>{9});
}

TEST_F(Faults, HundredsOfFaultsInARowLeaveTheSystemWorking) {
  for (int i = 0; i < 300; ++i) {
    type(i % 3 == 0 ? "1 0 /\n" : i % 3 == 1 ? ": deep deep 1 ; deep\n" : "0 @\n");
    ASSERT_EQ(depth(), 0u);
  }
  type("6 sq .s\n");
  EXPECT_EQ(stack(), std::vector<std::int32_t>{36});
  EXPECT_EQ(value_of("offset @"), value_of("asmbase"));
}

TEST_F(Faults, AFaultInAStartUpTextAbandonsOnlyThatText) {
  fresh(Program::sdl);
  const std::string core = std::string(prelude::sdl.core) + "\n0 @\n: after-fault 1 ;\n";
  forth::boot(core, prelude::sdl.driver);
  // The rest of the core text is lost, the driver prelude ran all the same.
  EXPECT_EQ(xt("after-fault"), 0u);
  EXPECT_NE(xt("stars"), 0u);
  EXPECT_EQ(depth(), 0u);
}

}  // namespace
}  // namespace forth::testing
