#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/chains.hpp"
#include "tests/screen_text.hpp"

namespace forth::testing {
namespace {

using namespace std::chrono_literals;

// One run of forth-svga with its graphics memory in a file of a fresh folder.
class Svga : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/svga-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    screen_file_ = dir_ + "/screen";
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      dup2(in[0], 0);
      close(in[0]);
      close(in[1]);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      if (file_size_limit_ > 0) {
        rlimit limit{file_size_limit_, file_size_limit_};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      setenv("VGA_MEMORY_FILE", screen_file_.c_str(), 1);
      unsetenv("FRAMEBUFFER");
      execl(FORTH_SVGA_PROGRAM, FORTH_SVGA_PROGRAM, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    input_ = in[1];
  }

  void TearDown() override {
    if (input_ >= 0) close(input_);
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::system(("rm -rf " + dir_).c_str());
  }

  void send(const std::string& bytes) {
    ASSERT_EQ(write(input_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void end_input() {
    close(input_);
    input_ = -1;
  }
  // The exit status once the process has ended by itself.
  int exit_status() {
    int status = 0;
    for (int i = 0; i < 500; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

  struct Screen {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::string row(int y) const {
      return decode_text_row(width / 8, y, [&](int x, int py) { return pixels[std::size_t(py * width + x)] == 0; });
    }
  };
  // The screen as the file holds it now; its size tells the mode.
  Screen screen() const {
    std::ifstream in(screen_file_, std::ios::binary);
    Screen s;
    s.pixels.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    for (auto [w, h] : {std::pair{640, 480}, {320, 200}, {80, 25}})
      if (s.pixels.size() == std::size_t(w * h)) s.width = w, s.height = h;
    return s;
  }
  // Waits until text row y reads `text` and the picture has settled (the
  // program works at its own pace, and a file read while it draws may mix
  // two moments).
  Screen await_row(int y, const std::string& text) {
    Screen s;
    for (int i = 0; i < 300; ++i) {
      s = screen();
      if (s.width >= 320 && s.row(y) == text) {
        std::this_thread::sleep_for(20ms);
        Screen again = screen();
        if (again.pixels == s.pixels) return s;
      }
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "row " << y << " never read \"" << text << "\"; it reads \"" << (s.width ? s.row(y) : "") << "\"";
    return s;
  }

  std::string dir_, screen_file_;
  rlim_t file_size_limit_ = 0;  // RLIMIT_FSIZE of the program, when not 0
  pid_t pid_ = -1;
  int input_ = -1;
  bool exited_ = false;
};

TEST_F(Svga, StartsOnAClearedScreenAndEchoesLines) {
  send("2 3 + .\n");
  Screen s = await_row(16, "5");
  EXPECT_EQ(s.width, 640);
  EXPECT_EQ(s.row(8), "2 3 + .");
  // Only the echoed line and the result are drawn; the rest is background 15.
  std::size_t background = 0;
  for (auto p : s.pixels) background += p == 15;
  std::size_t drawn = 0;
  for (auto p : s.pixels) drawn += p == 0;
  EXPECT_EQ(background + drawn, s.pixels.size());
  EXPECT_GT(drawn, 0u);
  end_input();
  EXPECT_EQ(exit_status(), 0);  // the end of the input ends the session
}

TEST_F(Svga, WordsEndsWithThisProgramsChain) {
  send("cr cr words cr 1 .\n");
  // The listing fills rows from y = 32 and is followed by the line holding 1.
  Screen s;
  int last = 0;
  for (int i = 0; i < 300 && last == 0; ++i) {
    std::this_thread::sleep_for(10ms);
    s = screen();
    for (int y = 40; s.width == 640 && y < s.height; y += 8)
      if (s.row(y) == "1") last = y;
  }
  s = await_row(last, "1");
  std::string listing;
  for (int y = 32; y < last; y += 8) {
    std::string r = s.row(y);
    r.resize(80, ' ');
    listing += r;
  }
  while (!listing.empty() && listing.back() == ' ') listing.pop_back();
  const std::vector<std::string> chain = builtin_forth_chain(Program::svga);
  const std::string tail = " " + joined({std::find(chain.begin(), chain.end(), "h"), chain.end()});
  ASSERT_GE(listing.size(), tail.size());
  EXPECT_EQ(listing.substr(listing.size() - tail.size()), tail);
}

TEST_F(Svga, SetmodeSwitchesModesAndReportsTheSize) {
  send("5 setmode\n");
  Screen s = await_row(8, "320 x 200");
  EXPECT_EQ(s.width, 320);
  EXPECT_EQ(s.height, 200);
  send("hp @ . vp @ . hc @ . vc @ . depth .\n");
  await_row(24, "320 200 40 25 0");
  send("10 setmode hp @ . vp @ . hc @ . vc @ .\n");
  s = await_row(16, "640 480 80 60");
  EXPECT_EQ(s.row(8), "640 x 480");
}

TEST_F(Svga, ACarriageReturnIsAGlyphAndEndsNoLine) {
  // "1\r2" is one word, and no number: the rest of its line is dropped. Had
  // the carriage return ended the line, "2 3 ." would print 3.
  send("1\r2 3 .\n7 .\n");
  Screen s = await_row(24, "7");
  EXPECT_EQ(s.row(8), "1\r2 3 .");
  EXPECT_EQ(s.row(16), "7 .");
  send("bye\n");
  EXPECT_EQ(exit_status(), 0);
}

TEST_F(Svga, AFaultIsReportedAndTheSessionGoesOn) {
  send(": sq dup * ;\n0 @\n1 0 /\n7 sq .\n");
  // The report starts a new line after the faulting one; the next line is
  // echoed after it.
  Screen s = await_row(56, "49");
  EXPECT_EQ(s.row(16), "0 @");
  EXPECT_EQ(s.row(32), "INVALID ADDRESS 1 0 /");
  EXPECT_EQ(s.row(48), "DIVISION BY ZERO 7 sq .");
}

// SIGINT, as Ctrl-C or kill sends it, abandons what runs as a fault does and
// never ends the program.
TEST_F(Svga, AnInterruptAbandonsARunawayLoopAndTheSessionGoesOn) {
  // The star shows that the loop has started; rr then runs in Forth code alone.
  send(": sq dup * ; : rr rr ; : r 16 0 at 42 emit rr ; r\n");
  await_row(16, "*");
  kill(pid_, SIGINT);
  await_row(24, "INTERRUPTED");
  send("7 sq depth .s\n");
  Screen s = await_row(32, "49 1");
  EXPECT_EQ(s.row(24), "INTERRUPTED 7 sq depth .s");
}

TEST_F(Svga, AnInterruptAbandonsTheLineBeingTyped) {
  send("1 2");
  await_row(8, "1 2");
  kill(pid_, SIGINT);
  await_row(16, "INTERRUPTED");
  send("3 .s\n");
  Screen s = await_row(24, "3");
  EXPECT_EQ(s.row(16), "INTERRUPTED 3 .s");
}

// SIGTERM and SIGHUP end it, as their default actions do (the video library
// gives the console its text mode first).
class SvgaEnding : public Svga, public ::testing::WithParamInterface<int> {};

TEST_P(SvgaEnding, EndsTheProgramAsTheSignalWould) {
  send("2 3 + .\n");
  await_row(16, "5");
  kill(pid_, GetParam());
  EXPECT_EQ(exit_status(), 128 + GetParam());
}

INSTANTIATE_TEST_SUITE_P(Signals, SvgaEnding, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& p) { return sigabbrev_np(p.param); });

// Started with standard input closed: the graphics memory's file must not
// become descriptor 0 (it would be read as keys); reading fails instead.
TEST(SvgaStandardInput, AClosedOneEndsTheProgramAsAReadError) {
  char dir[] = "/tmp/svga-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string screen_file = std::string(dir) + "/screen";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    close(devnull);
    close(0);
    setenv("VGA_MEMORY_FILE", screen_file.c_str(), 1);
    unsetenv("FRAMEBUFFER");
    execl(FORTH_SVGA_PROGRAM, FORTH_SVGA_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // The file still served as the graphics memory: back in TEXT (80 x 25) at
  // the end.
  struct stat st {};
  ASSERT_EQ(stat(screen_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 80 * 25);
  std::system(("rm -rf " + std::string(dir)).c_str());
}

// `ulimit -f 100`: the memory file cannot grow to 640 x 480, and the program
// draws into plain memory instead of being ended by SIGXFSZ.
class SvgaUnderFileSizeLimit : public Svga {
 protected:
  void SetUp() override {
    file_size_limit_ = 100 * 1024;
    Svga::SetUp();
  }
};

TEST_F(SvgaUnderFileSizeLimit, ModesTheFileCannotHoldFallBackToMemory) {
  send("5 setmode\n");
  await_row(8, "320 x 200");  // 64,000 bytes: still the file
  send("10 setmode 2 3 + .\nbye\n");
  EXPECT_EQ(exit_status(), 0);
  struct stat st {};
  ASSERT_EQ(stat(screen_file_.c_str(), &st), 0);
  EXPECT_LE(st.st_size, static_cast<off_t>(file_size_limit_));
}

}  // namespace
}  // namespace forth::testing
