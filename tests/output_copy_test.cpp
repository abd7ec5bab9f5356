// Printed text copied to standard output: what the screen's text shows, in
// a file that stands in for standard output while the session runs.
#include "kernel/output_copy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/line_editing.hpp"
#include "tests/files.hpp"
#include "tests/harness.hpp"

namespace forth::testing {
namespace {

class OutputCopy : public Forth {
 protected:
  void SetUp() override {
    boot();
    std::snprintf(path_, sizeof path_, "/tmp/forth-output-copy-XXXXXX");
    const int fd = mkstemp(path_);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  void TearDown() override {
    output_copy::set_output_copy(false);
    output_copy::set_echo_copied(true);
    line_editing::set_line_editing(false);
    unlink(path_);
  }
  // From capture() to captured(), standard output is the file; captured()
  // gives what the file holds. (Keys are typed between the two, not in a
  // function of the test's: the test back-end leaves the keyboard loop by a
  // jump back into type(), which AddressSanitizer follows only so far.)
  void capture() {
    std::fflush(stdout);
    saved_ = dup(1);
    const int fd = open(path_, O_WRONLY | O_APPEND);
    dup2(fd, 1);
    close(fd);
  }
  std::string captured() {
    dup2(saved_, 1);
    close(saved_);
    return file_text(path_);
  }
  void forget_output() { ASSERT_EQ(truncate(path_, 0), 0); }

 private:
  char path_[64];
  int saved_ = -1;
};

TEST_F(OutputCopy, StandardOutputGetsTheScreensText) {
  struct Case {
    const char* what;
    Dialect dialect;
    bool echo_copied;
    bool editing;
    std::string keys;
    std::string out;
  };
  constexpr Dialect own = Dialect::own, standard = Dialect::standard;
  const Case cases[] = {
      {"echo, results, each cr a line feed", own, true, false, "2 3 + .\ncr 4 .\n", "2 3 + .\n5 cr 4 .\n\n4 "},
      {"the echo left out", own, false, false, "2 3 + .\ncr 4 .\n", "5 \n\n4 "},
      {"a line the screen breaks is one line", own, false, false, "100 stars\n", std::string(100, '*')},
      {"the line as entered, edits done",
       own,
       true,
       true,
       "12\x7f"
       "3 .\n",
       "13 .\n13 "},
      {"a recalled line", own, true, true, "1 .\n\x1b[A\n", "1 .\n1 1 .\n1 "},
      {"a report", own, true, false, "0 @\n", "0 @\n\nINVALID ADDRESS "},
      {"a line refused", own, true, false, std::string(kTibSize + 1, '1') + "\n7 .\n", "\n\nLINE TOO LONG 7 .\n7 "},
      {"a line refused, the echo left out",
       own,
       false,
       false,
       std::string(kTibSize + 1, '1') + "\n7 .\n",
       "\nLINE TOO LONG \n7 "},
      // A standard system answers on the line typed: the echo, a space, what
      // the line prints, " ok" and a line feed.
      {"standard: answered on the line typed",
       standard,
       true,
       true,
       "2 3 + .\ncr 4 .\n",
       "2 3 + . 5  ok\ncr 4 . \n4  ok\n"},
      // Where the terminal has shown the line and its Return, the answer
      // is a line of its own, without the space that follows the echo; a
      // screen line that holds the echo alone is the terminal's line.
      {"standard: the echo and its space left out", standard, false, true, "2 3 + .\ncr 4 .\n", "5  ok\n4  ok\n"},
      {"standard: edits done", standard, true, true, "12\x7f .\n\x1b[A\n", "1 . 1  ok\n1 . 1  ok\n"},
      {"standard: a definition over two lines", standard, false, true, ": f\n1 + ;\n2 f .\n", " ok\n3  ok\n"},
      {"standard: an unknown word", standard, false, true, "foo 1 .\n5 .\n", "foo ?\n5  ok\n"},
      // A report leaves the screen's line open: the next line typed is
      // echoed after it, on a line that holds output.
      {"standard: reports, the echo left out",
       standard,
       false,
       true,
       "1 0 /\n0 @\n5 .\n",
       "DIVISION BY ZERO \nINVALID ADDRESS 5  ok\n"},
      {"standard: a line accepted",
       standard,
       true,
       true,
       "pad 80 accept .\nhello\n1 .\n",
       "pad 80 accept . hello 5  ok\n1 . 1  ok\n"},
      {"standard: a line accepted, the echo left out",
       standard,
       false,
       true,
       "pad 80 accept .\nhello\n1 .\n",
       "5  ok\n1  ok\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boot(System::sdl, Library::none, c.dialect);
    forget_output();
    line_editing::set_line_editing(c.editing);
    output_copy::set_echo_copied(c.echo_copied);
    // Standard output is the file (not a terminal) when the copy starts.
    capture();
    output_copy::set_output_copy(true);
    type(c.keys);
    EXPECT_EQ(captured(), c.out);
  }
}

// Off (as the programs start), nothing is written; turned on, it is kept
// until the program waits for a key or says bye.
TEST_F(OutputCopy, OffItWritesNothingAndOnItWritesBeforeEachWait) {
  capture();
  type("1 .\n");
  eval("2 .");
  output_copy::flush();
  EXPECT_EQ(captured(), "");
  output_copy::set_output_copy(true);
  capture();
  eval("3 .");
  EXPECT_EQ(captured(), "");
  capture();
  type("");
  EXPECT_EQ(captured(), "3 ");
  capture();
  eval("4 .");
  const bool said_bye = type("bye\n");
  EXPECT_EQ(captured(), "3 4 bye\n");
  EXPECT_TRUE(said_bye);
}

}  // namespace
}  // namespace forth::testing
