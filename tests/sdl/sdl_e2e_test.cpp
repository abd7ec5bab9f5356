// forth-sdl end to end, as a user meets it: the program as built, in an X
// server of the test's own (Xvfb), keys typed with xdotool, the window read
// back with ImageMagick's import and its 8x8 cells decoded against the glyph
// font. Every case runs against the classic SDL 1.2 and against SDL 1.2's
// compatibility layer over SDL2, with the same binary, each checked to be the
// one loaded; where a system has only one of them (Debian 13 has no classic
// SDL 1.2), the other's cases are skipped, saying why.
//
// With SCREENSHOT_OUT=file.png set, the "readme" session also saves a PNG of
// the window (see screenshot.sh).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/files.hpp"
#include "tests/glossary.hpp"
#include "tests/process.hpp"
#include "tests/screen_text.hpp"
#include "tests/sdl/close_request.hpp"
#include "tests/sdl/cover.hpp"

namespace {

using namespace std::chrono_literals;
using forth::testing::Clock;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// ---------------------------------------------------------------- processes

using forth::testing::Child;
using forth::testing::environment;
using forth::testing::kDevNull;
using forth::testing::kPatience;
using forth::testing::read_all;
using forth::testing::spawn_reading;
using forth::testing::stop;
using forth::testing::wait_for_end;

// Runs a tool to its end, with its output kept.
forth::testing::Finished run(const std::vector<std::string>& argv) {
  return forth::testing::run(argv, environment({}));
}

// ---------------------------------------------------------------- the screen

// The window's pixels, read back as 8-bit RGB; for a window of --scale N,
// the picture it shows, each block of N x N one pixel.
struct Screen {
  std::string rgb;
  bool blocks_whole = true;  // every block of the window was of one colour

  bool valid() const { return rgb.size() == std::size_t{kWidth} * kHeight * 3; }
  std::string_view pixel(int x, int y) const {
    return std::string_view(rgb).substr((std::size_t(y) * kWidth + std::size_t(x)) * 3, 3);
  }
  // The background: the bottom right corner, where none of the sessions draws.
  std::string_view background() const { return pixel(kWidth - 1, kHeight - 1); }

  // The text of the band at pixel row y, each cell matched against the font
  // with every pixel that is not background taken for the glyph's.
  std::string text_at(int y) const {
    return forth::testing::decode_text_row(
        kWidth / 8, y, [this](int x, int py) { return pixel(x, py) != background(); });
  }

  bool uniform() const {
    if (!valid()) return false;
    for (std::size_t i = 3; i < rgb.size(); i += 3) {
      if (rgb.compare(i, 3, rgb, 0, 3) != 0) return false;
    }
    return true;
  }
  // Cleared by the program: one colour everywhere, and not black, colour 0,
  // which is the text's and no background a clear leaves (a window that
  // nothing has been drawn in yet can be all black).
  bool cleared() const { return uniform() && background() != std::string_view("\0\0\0", 3); }

  // What the screen shows, for a failure's message.
  std::string listing() const {
    std::string out;
    for (const auto& [y, t] : rows()) out += "\n  " + std::to_string(y) + ": " + t;
    return out.empty() ? " (blank)" : out;
  }

  // Every band that is not blank, by pixel row.
  std::map<int, std::string> rows() const {
    std::map<int, std::string> rows;
    for (int y = 0; y + 8 <= kHeight; y += 8) {
      std::string t = text_at(y);
      if (!t.empty()) rows[y] = t;
    }
    return rows;
  }
};

// ---------------------------------------------------------------- the libraries

struct Library {
  std::string name;
  bool compat;
};
void PrintTo(const Library& lib, std::ostream* os) { *os << lib.name; }

// The folder that holds the compatibility layer's libSDL-1.2.so.0.
std::string compat_folder() {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(SDL12_COMPAT_DIR, ec);
       !ec && it != std::filesystem::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->path().filename() == "libSDL-1.2.so.0") return it->path().parent_path().string();
  }
  return "";
}

// forth-sdl's environment for the library: no driver choice or Wayland
// inherited from outside, the layer found first when it is the one.
std::vector<std::string> program_environment(const Library& lib, std::vector<std::string> changes) {
  changes.insert(changes.begin(), {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "LD_LIBRARY_PATH"});
  if (lib.compat) changes.push_back("LD_LIBRARY_PATH=" + compat_folder());
  return environment(changes);
}

// Whether the SDL 1.2 library at `path` is sdl12-compat, which loads SDL2 by
// this name; the classic library knows nothing of SDL2.
bool is_compat_layer(const std::string& path) {
  return forth::testing::file_text(path).find("libSDL2-2.0.so.0") != std::string::npos;
}

// The libSDL-1.2.so.0 that the dynamic loader gives forth-sdl in the
// library's environment (as ldd asks it), with links followed; "" when none.
std::string loaded_library(const Library& lib) {
  const std::string out =
      forth::testing::run({FORTH_SDL_BINARY}, program_environment(lib, {"LD_TRACE_LOADED_OBJECTS=1"})).out;
  const std::string name = "libSDL-1.2.so.0 => ";
  const std::size_t at = out.find(name);
  if (at == std::string::npos) return "";
  const std::size_t from = at + name.size();
  const std::string path = out.substr(from, out.find(' ', from) - from);
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(path, ec);
  return ec ? "" : real.string();
}

// Why the library's cases cannot run here: a failure (what the tests should
// have, they have not) or a reason to skip them (the system has no such
// library); both empty when they run, and then they say on which library.
struct LibraryCheck {
  std::string failure, skip;
};

LibraryCheck check_library(const Library& lib) {
  if (lib.compat && compat_folder().empty())
    return {"no compatibility layer in " SDL12_COMPAT_DIR ": run scripts/fetch-sdl12-compat.sh " SDL12_COMPAT_DIR, ""};
  const std::string path = loaded_library(lib);
  if (path.empty()) return {"the dynamic loader finds no libSDL-1.2.so.0 for forth-sdl", ""};
  const bool compat = is_compat_layer(path);
  if (lib.compat && !compat) return {"forth-sdl loads " + path + ", which is not the compatibility layer", ""};
  if (!lib.compat && compat)
    return {"", "not tested: this system has no classic SDL 1.2 (forth-sdl loads " + path + ", sdl12-compat)"};
  std::printf("forth-sdl runs on %s (%s)\n", path.c_str(), compat ? "sdl12-compat" : "classic SDL 1.2");
  ::testing::Test::RecordProperty("sdl_library", path);
  return {};
}

// At the start of each case that runs forth-sdl on a library.
#define USE_LIBRARY(lib)                                 \
  do {                                                   \
    const LibraryCheck check = check_library(lib);       \
    ASSERT_TRUE(check.failure.empty()) << check.failure; \
    if (!check.skip.empty()) GTEST_SKIP() << check.skip; \
  } while (false)

// Whether the running process `pid` has SDL2 mapped: it runs on the
// compatibility layer, which loads SDL2 once SDL starts.
bool maps_sdl2(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find("/libSDL2-2.0.so") != std::string::npos) return true;
  return false;
}

// ---------------------------------------------------------------- X server and program

class Desktop {
 public:
  // Starts Xvfb on a display it picks itself.
  bool start_x() {
    int fds[2];
    if (!forth::testing::make_pipe(fds)) return false;
    xvfb_ = forth::testing::spawn(
        {.argv = {"Xvfb", "-displayfd", "3", "-screen", "0", "2048x1536x24", "-nolisten", "tcp", "-noreset"},
         .env = environment({}),
         .err = kDevNull,
         .fd3 = fds[1]});
    close(fds[1]);
    std::string number = read_all(fds[0], Clock::now() + kPatience);
    close(fds[0]);
    number.erase(number.find_last_not_of("\n ") + 1);
    if (xvfb_ <= 0 || number.empty()) return false;
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);  // for xdotool and import
    return true;
  }

  // Starts forth-sdl on the library, with the arguments given, and waits for
  // its window.
  bool start_program(const Library& lib, const std::vector<std::string>& args = {}) {
    if (out_ >= 0) close(out_);
    exit_status_.reset();
    std::vector<std::string> argv{FORTH_SDL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    Child c = spawn_reading({.argv = argv, .env = program_environment(lib, {"DISPLAY=" + display_})});
    program_ = c.pid;
    out_ = c.out;
    if (!(program_ > 0 && find_window() && focus())) return false;
    // The library it runs on, seen in the running program.
    if (maps_sdl2(program_) != lib.compat) {
      ADD_FAILURE() << "forth-sdl runs " << (lib.compat ? "without" : "with") << " SDL2, not on the " << lib.name
                    << " library";
      return false;
    }
    return true;
  }

  ~Desktop() {
    stop(program_, SIGKILL);
    if (out_ >= 0) close(out_);
    stop(xvfb_, SIGTERM);  // lets it remove its socket
    unsetenv("DISPLAY");
  }

  // After "--", so that a text beginning with "-" is no option.
  void type(const std::string& text) const { run({"xdotool", "type", "--delay", "20", "--", text}); }
  void keys(const std::vector<std::string>& names) const {
    std::vector<std::string> argv{"xdotool", "key", "--delay", "20"};
    argv.insert(argv.end(), names.begin(), names.end());
    run(argv);
  }

  Screen screenshot() const {
    const std::string shot = run({"import", "-window", window_, "-depth", "8", "rgb:-"}).out;
    if (scale == 1) return {shot};
    const auto n = static_cast<std::size_t>(scale), width = std::size_t{kWidth} * n;
    if (shot.size() != width * kHeight * n * 3) return {""};
    Screen s{std::string(std::size_t{kWidth} * kHeight * 3, '\0')};
    for (std::size_t y = 0; y < std::size_t{kHeight} * n; ++y)
      for (std::size_t x = 0; x < width; ++x) {
        const std::size_t at = (y * width + x) * 3, corner = ((y - y % n) * width + (x - x % n)) * 3;
        if (shot.compare(at, 3, shot, corner, 3) != 0) s.blocks_whole = false;
        if (x % n == 0 && y % n == 0) s.rgb.replace(((y / n) * kWidth + x / n) * 3, 3, shot, at, 3);
      }
    return s;
  }
  bool save_png(const std::string& path) const {
    return run({"import", "-window", window_, "png:" + path}).status == 0;
  }

  // Screenshots until done(screen) holds or patience runs out; the last one.
  template <typename Done>
  Screen wait_for(Done done) const {
    const auto deadline = Clock::now() + kPatience;
    Screen s = screenshot();
    while (!(s.valid() && done(s)) && Clock::now() < deadline) {
      std::this_thread::sleep_for(30ms);
      s = screenshot();
    }
    return s;
  }

  bool signal(int sig) const { return program_ > 0 && kill(program_, sig) == 0; }

  // The POSIX timers the program keeps, as /proc tells them (a "signal: "
  // line each), or nullopt when that cannot be read.
  std::optional<std::vector<std::string>> timers() const { return forth::testing::process_timers(program_); }

  // Whether the program keeps running, not waiting for anything, for a
  // stretch of samples in a row.
  bool busy() const {
    int running = 0;
    for (auto deadline = Clock::now() + kPatience; running < 20 && Clock::now() < deadline;) {
      const std::optional<forth::testing::ProcessStat> s = forth::testing::process_stat(program_);
      running = s && s->state == 'R' ? running + 1 : 0;
      std::this_thread::sleep_for(2ms);
    }
    return running == 20;
  }

  int scale = 1;  // the window's size over the picture's: forth-sdl's --scale

  // Asks for the window to be w x h, and waits for it to take the size of
  // the picture times `to`, which is then the scale.
  bool resize(int w, int h, int to) {
    run({"xdotool", "windowsize", window_, std::to_string(w), std::to_string(h)});
    const std::string want = "WIDTH=" + std::to_string(kWidth * to) + "\nHEIGHT=" + std::to_string(kHeight * to) + "\n";
    for (const auto deadline = Clock::now() + kPatience; Clock::now() < deadline;) {
      if (run({"xdotool", "getwindowgeometry", "--shell", window_}).out.find(want) != std::string::npos) {
        scale = to;
        return true;
      }
      std::this_thread::sleep_for(30ms);
    }
    return false;
  }

  bool close_window() const { return request_close(display_.c_str(), std::stoul(window_, nullptr, 0)); }
  bool cover_window() const { return cover_and_uncover(display_.c_str(), std::stoul(window_, nullptr, 0)); }

  bool running() {
    if (program_ <= 0) return false;
    int status = 0;
    if (waitpid(program_, &status, WNOHANG) != program_) return true;
    exit_status_ = status;
    program_ = -1;
    return false;
  }

  // The program's wait status once it has ended, and what it wrote.
  std::optional<int> wait_exit() {
    if (program_ > 0 && (exit_status_ = wait_for_end(program_, Clock::now() + kPatience))) program_ = -1;
    return exit_status_;
  }
  std::string output() const { return read_all(out_, Clock::now() + kPatience); }

 private:
  // The program's visible 640 x 480 window; the compatibility layer places it
  // elsewhere than the classic library, so it is found by process and size.
  bool find_window() {
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      std::istringstream ids(run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program_)}).out);
      for (std::string id; ids >> id;) {
        const std::string g = run({"xdotool", "getwindowgeometry", "--shell", id}).out;
        if (g.find("WIDTH=" + std::to_string(kWidth * scale) + "\n") != std::string::npos &&
            g.find("HEIGHT=" + std::to_string(kHeight * scale) + "\n") != std::string::npos) {
          window_ = id;
          return true;
        }
      }
      if (!running()) return false;
      std::this_thread::sleep_for(30ms);
    }
    return false;
  }
  // There is no window manager: give the window the keyboard ourselves.
  bool focus() const { return run({"xdotool", "windowfocus", "--sync", window_}).status == 0; }

  pid_t xvfb_ = -1;
  pid_t program_ = -1;
  std::optional<int> exit_status_;
  int out_ = -1;
  std::string display_;
  std::string window_;
};

const Library kClassic{"classic", false};
const Library kCompat{"compat", true};

std::string library_name(const ::testing::TestParamInfo<Library>& info) { return info.param.name; }
// Of a library and a case of a table: both names.
template <typename Case>
std::string library_and_case_name(const ::testing::TestParamInfo<std::tuple<Library, Case>>& info) {
  return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
}

// ---------------------------------------------------------------- sessions

// Typed text, or named keys pressed one after another.
struct Input {
  enum Kind { text, keys } kind;
  std::string what;
};
Input text(std::string s) { return {Input::text, std::move(s)}; }
Input keys(std::string s) { return {Input::keys, std::move(s)}; }
const Input kReturn = keys("Return");

struct Session {
  std::string name;
  std::vector<Input> inputs;
  std::map<int, std::string> rows;   // pixel row -> text expected there
  bool only_these = true;            // and every other band blank
  std::string next_row_starts = "";  // the band after the last expected row begins so
};

const Session kSessions[] = {
    {"sum", {text("2 3 + ."), kReturn}, {{8, "2 3 + ."}, {16, "5"}}},
    {"stars", {text("5 stars"), kReturn}, {{8, "5 stars"}, {16, "*****"}}},
    {"colon_definition",
     {text(": square dup * ;"), kReturn, text("7 square ."), kReturn},
     {{8, ": square dup * ;"}, {16, "7 square ."}, {24, "49"}}},
    {"keys_without_characters",
     {text("1"), keys("Shift_L Shift_R Left Right Up Down Home F1 Control_L Alt_L"), text("2 ."), kReturn},
     {{8, "12 ."}, {16, "12"}}},
    // The README's picture; `words` lists the newest definition first.
    {"readme",
     {text("2 3 + ."),
      kReturn,
      text(": square dup * ;"),
      kReturn,
      text("7 square ."),
      kReturn,
      text("5 stars"),
      kReturn,
      text("words"),
      kReturn},
     {{8, "2 3 + ."}, {16, "5 : square dup * ;"}, {24, "7 square ."}, {32, "49 5 stars"}, {40, "*****words"}},
     false,
     "square "},
};

void PrintTo(const Session& session, std::ostream* os) { *os << session.name; }

bool shows(const Screen& s, const Session& session) {
  const std::map<int, std::string> rows = s.rows();
  if (session.only_these) return rows == session.rows;
  for (const auto& [y, t] : session.rows) {
    auto it = rows.find(y);
    if (it == rows.end() || it->second != t) return false;
  }
  if (session.next_row_starts.empty()) return true;
  return s.text_at(session.rows.rbegin()->first + 8).rfind(session.next_row_starts, 0) == 0;
}

class Typing : public ::testing::TestWithParam<std::tuple<Library, Session>> {};

TEST_P(Typing, ShowsEchoAndResults) {
  const auto& [lib, session] = GetParam();
  Desktop desk;
  ASSERT_TRUE(desk.start_x()) << "Xvfb did not start";
  USE_LIBRARY(lib);
  ASSERT_TRUE(desk.start_program(lib)) << "no 640x480 window of forth-sdl";

  // The prelude leaves a cleared screen.
  const Screen blank = desk.wait_for([](const Screen& sc) { return sc.cleared(); });
  ASSERT_TRUE(blank.cleared());

  for (const Input& in : session.inputs) {
    if (in.kind == Input::text) {
      desk.type(in.what);
    } else {
      std::istringstream names(in.what);
      std::vector<std::string> list;
      for (std::string n; names >> n;) list.push_back(n);
      desk.keys(list);
    }
  }
  Screen s = desk.wait_for([&](const Screen& sc) { return shows(sc, session); });
  ASSERT_TRUE(s.valid());
  if (session.only_these) {
    EXPECT_EQ(s.rows(), session.rows);
  } else {
    for (const auto& [y, t] : session.rows) EXPECT_EQ(s.text_at(y), t) << "row " << y;
    if (!session.next_row_starts.empty()) {
      const int y = session.rows.rbegin()->first + 8;
      EXPECT_EQ(s.text_at(y).substr(0, session.next_row_starts.size()), session.next_row_starts) << "row " << y;
    }
  }
  // Text in colour 0 on the background: a second colour, one for all glyphs.
  std::string fg;
  for (std::size_t i = 0; i + 3 <= s.rgb.size(); i += 3) {
    const std::string_view p = std::string_view(s.rgb).substr(i, 3);
    if (p == s.background()) continue;
    if (fg.empty()) fg = p;
    if (p != fg) {
      ADD_FAILURE() << "a third colour at pixel " << i / 3;
      break;
    }
  }
  EXPECT_TRUE(desk.running());

  const char* out = std::getenv("SCREENSHOT_OUT");
  if (out != nullptr && session.name == "readme" && !lib.compat) {
    // Until the whole listing is drawn: it ends with the console variables,
    // `color` last.
    auto listed = [](const Screen& now) {
      const std::map<int, std::string> rows = now.rows();
      return !rows.empty() && rows.rbegin()->second.ends_with(" color");
    };
    const Screen whole = desk.wait_for(listed);
    ASSERT_TRUE(listed(whole)) << whole.listing();
    EXPECT_TRUE(desk.save_png(out));
  }
}

INSTANTIATE_TEST_SUITE_P(Sdl,
                         Typing,
                         ::testing::Combine(::testing::Values(kClassic, kCompat), ::testing::ValuesIn(kSessions)),
                         library_and_case_name<Session>);

// ---------------------------------------------------------------- the program's life

class Program : public ::testing::TestWithParam<Library> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desk.start_x()) << "Xvfb did not start";
    USE_LIBRARY(GetParam());
    ASSERT_TRUE(desk.start_program(GetParam())) << "no 640x480 window of forth-sdl";
  }
  // Types a sum on the blank screen and sees it echoed and answered.
  void expect_a_sum() {
    desk.type("2 3 + .");
    desk.keys({"Return"});
    const std::map<int, std::string> expected{{8, "2 3 + ."}, {16, "5"}};
    const Screen s = desk.wait_for([&](const Screen& sc) { return sc.rows() == expected; });
    EXPECT_EQ(s.rows(), expected);
    EXPECT_TRUE(desk.running());
  }
  Desktop desk;
};

TEST_P(Program, KeepsRunningWhenTheWindowIsClosed) {
  ASSERT_TRUE(desk.close_window());
  expect_a_sum();
}

TEST_P(Program, ByeEndsItWithStatusZeroAndNoOutput) {
  desk.type("bye");
  desk.keys({"Return"});
  const std::optional<int> status = desk.wait_exit();
  ASSERT_TRUE(status.has_value()) << "still running";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(desk.output(), "");
}

// An interrupt abandons what runs as a fault does and never ends the
// program: SIGINT, as Ctrl-C in the terminal or kill sends it, and Ctrl-C
// typed in the window, which is never taken as a character (nothing is drawn
// for it).
struct Interrupt {
  std::string name;
  bool by_key;
};
void PrintTo(const Interrupt& way, std::ostream* os) { *os << way.name; }
const Interrupt kInterrupts[] = {{"sigint", false}, {"ctrl_c", true}};

class Interrupting : public ::testing::TestWithParam<std::tuple<Library, Interrupt>> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desk.start_x()) << "Xvfb did not start";
    USE_LIBRARY(std::get<0>(GetParam()));
    ASSERT_TRUE(desk.start_program(std::get<0>(GetParam()))) << "no 640x480 window of forth-sdl";
  }
  bool interrupt() {
    if (!std::get<1>(GetParam()).by_key) return desk.signal(SIGINT);
    desk.keys({"ctrl+c"});
    return true;
  }
  Desktop desk;
};

TEST_P(Interrupting, AbandonsARunawayLoopAndTheSessionGoesOn) {
  // rr runs in Forth code alone; the program's state, not its window, tells
  // that the loop has started.
  desk.type(": rr rr ; rr");
  desk.keys({"Return"});
  ASSERT_TRUE(desk.busy()) << "the loop never started";
  ASSERT_TRUE(interrupt());
  desk.wait_for([](const Screen& sc) { return sc.text_at(24) == "INTERRUPTED"; });
  desk.type("2 3 + depth .s");
  desk.keys({"Return"});
  const Screen s = desk.wait_for([](const Screen& sc) { return sc.text_at(32) == "5 1"; });
  EXPECT_EQ(s.text_at(16), "") << s.listing();
  EXPECT_EQ(s.text_at(24), "INTERRUPTED 2 3 + depth .s");
  EXPECT_EQ(s.text_at(32), "5 1");
  EXPECT_TRUE(desk.running());
}

TEST_P(Interrupting, AbandonsTheLineBeingTyped) {
  desk.type("1 2");
  desk.wait_for([](const Screen& sc) { return sc.text_at(8) == "1 2"; });
  ASSERT_TRUE(interrupt());
  desk.wait_for([](const Screen& sc) { return sc.text_at(16) == "INTERRUPTED"; });
  desk.type("3 .s");
  desk.keys({"Return"});
  const Screen s = desk.wait_for([](const Screen& sc) { return sc.text_at(24) == "3"; });
  EXPECT_EQ(s.text_at(8), "1 2") << s.listing();
  EXPECT_EQ(s.text_at(16), "INTERRUPTED 3 .s");
  EXPECT_EQ(s.text_at(24), "3");
}

INSTANTIATE_TEST_SUITE_P(Sdl,
                         Interrupting,
                         ::testing::Combine(::testing::Values(kClassic, kCompat), ::testing::ValuesIn(kInterrupts)),
                         library_and_case_name<Interrupt>);

// Control with other keys keeps the character the library gives it (Ctrl-A
// is 1 in the classic library, a in the compatibility layer), drawn as its
// glyph; it interrupts nothing (the word it makes is unknown, and dropped).
TEST_P(Program, OtherControlKeysStayCharacters) {
  desk.type("4 . ");
  desk.keys({"ctrl+a", "Return"});
  const Screen s = desk.wait_for([](const Screen& sc) { return sc.text_at(16) == "4"; });
  EXPECT_EQ(s.text_at(8), GetParam().compat ? "4 . a" : "4 . \x01") << s.listing();
  EXPECT_EQ(s.text_at(16), "4");
  EXPECT_EQ(s.rows().size(), 2u) << s.listing();
}

// Keys pressed while a word runs wait for it, in the order typed.
TEST_P(Program, KeysTypedWhileAWordRunsAreReadAfterwardsInOrder) {
  desk.type(": cl -1 + sp@ @ if cl ;; then ;");
  desk.keys({"Return"});
  desk.type("536870912 cl .");
  desk.keys({"Return"});
  // 2^29 rounds: seconds, far longer than the typing takes.
  ASSERT_TRUE(desk.busy()) << "the loop never started";
  desk.type("7 8 * .");
  desk.keys({"Return"});
  ASSERT_TRUE(desk.busy()) << "the word ended before the keys were typed";
  const Screen s = desk.wait_for([](const Screen& sc) { return sc.text_at(32) == "56"; });
  EXPECT_EQ(s.text_at(24), "0 7 8 * .") << s.listing();
  EXPECT_EQ(s.text_at(32), "56");
}

// Keys that pile up while the program gets no time (a loaded machine; here
// SIGSTOP), hundreds of X events by the time it looks, are all kept, in
// the word that runs and at the prompt after it: none is lost to SDL's own
// queue, which holds 128 events.
TEST_P(Program, KeysThatPileUpWhileItIsStoppedAreAllKept) {
  desk.type(": cl -1 + sp@ @ if cl ;; then ; : i 1 + ;");
  desk.keys({"Return"});
  // 2^27 rounds: long enough to be seen running; it goes on no further while
  // the program is stopped, so the keys arrive while it runs.
  desk.type("0 134217728 cl drop");
  desk.keys({"Return"});
  ASSERT_TRUE(desk.busy()) << "the loop never started";
  ASSERT_TRUE(desk.signal(SIGSTOP));
  std::string line;
  for (int n = 0; n < 150; ++n) line += "i ";
  desk.type(line + ".");
  desk.keys({"Return"});
  ASSERT_TRUE(desk.signal(SIGCONT));
  // The sum is a row of digits alone; fewer than 150 when keys were lost.
  auto sum = [](const Screen& sc) {
    if (!sc.valid()) return std::string();
    for (const auto& [y, text] : sc.rows())
      if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) return text;
    return std::string();
  };
  const Screen s = desk.wait_for([&](const Screen& sc) { return !sum(sc).empty(); });
  EXPECT_EQ(sum(s), "150") << s.listing();
}

// The window is served by one timer of the program's own, on a real-time
// signal: SIGALRM stays with whoever started the program.
TEST_P(Program, KeepsOneTimerOnARealTimeSignal) {
  // Past its start, when it reads keys.
  desk.type("1 .");
  desk.keys({"Return"});
  const Screen s = desk.wait_for([](const Screen& sc) { return sc.text_at(16) == "1"; });
  ASSERT_EQ(s.text_at(16), "1") << s.listing();
  const std::optional<std::vector<std::string>> t = desk.timers();
  ASSERT_TRUE(t.has_value());
  ASSERT_EQ(t->size(), 1u);
  const int sig = std::stoi(t->front().substr(std::strlen("signal: ")));
  EXPECT_GE(sig, SIGRTMIN);
  EXPECT_LE(sig, SIGRTMAX);
}

// A word that draws and never waits for a key still shows what it draws, a
// frame at a time.
TEST_P(Program, DrawingShowsWhileAWordRuns) {
  // A square at x = 320, y = 96 in colours 0, 4, 8 and 12 in turn, none of
  // them the background's.
  desk.type(": fr 1 + dup 3 and 4 * color ! 64 64 rect fr ; 96 320 at 0 fr");
  desk.keys({"Return"});
  ASSERT_TRUE(desk.busy()) << "the loop never started";
  const Screen first = desk.wait_for([](const Screen& sc) { return sc.pixel(340, 120) != sc.background(); });
  ASSERT_NE(first.pixel(340, 120), first.background()) << "nothing drawn reached the screen";
  const Screen later = desk.wait_for([&](const Screen& sc) { return sc.pixel(340, 120) != first.pixel(340, 120); });
  EXPECT_NE(later.pixel(340, 120), first.pixel(340, 120)) << "the screen stood still";
  EXPECT_TRUE(desk.busy());
  ASSERT_TRUE(desk.signal(SIGINT));
  // The report's new line starts below the cursor, which the loop left at y = 96.
  auto reported = [](const Screen& sc) { return sc.text_at(104).rfind("INTERRUPTED ", 0) == 0; };
  const Screen s = desk.wait_for(reported);
  EXPECT_TRUE(reported(s)) << s.listing();
}

// A window uncovered shows its picture again at once: while the program
// waits for a key, and while a word runs.
TEST_P(Program, AnUncoveredWindowIsRepainted) {
  desk.type("2 3 + .");
  desk.keys({"Return"});
  std::map<int, std::string> expected{{8, "2 3 + ."}, {16, "5"}};
  Screen s = desk.wait_for([&](const Screen& sc) { return sc.rows() == expected; });
  ASSERT_EQ(s.rows(), expected);
  ASSERT_TRUE(desk.cover_window());
  s = desk.wait_for([&](const Screen& sc) { return sc.rows() == expected; });
  EXPECT_EQ(s.rows(), expected) << "waiting for a key:" << s.listing();

  desk.type(": r r ; r");
  desk.keys({"Return"});
  expected[16] = "5 : r r ; r";
  ASSERT_TRUE(desk.busy()) << "the loop never started";
  s = desk.wait_for([&](const Screen& sc) { return sc.rows() == expected; });
  ASSERT_EQ(s.rows(), expected);
  ASSERT_TRUE(desk.cover_window());
  s = desk.wait_for([&](const Screen& sc) { return sc.rows() == expected; });
  EXPECT_EQ(s.rows(), expected) << "while a word runs:" << s.listing();
  EXPECT_TRUE(desk.busy());
}

// SIGUSR1 and SIGUSR2 are forth-svga's console-switch signals; here they
// change nothing.
TEST_P(Program, TheConsoleSwitchSignalsChangeNothing) {
  ASSERT_TRUE(desk.signal(SIGUSR1));
  ASSERT_TRUE(desk.signal(SIGUSR2));
  expect_a_sum();
}

// The libraries' memory lies right behind the Forth memory: a copy from the
// pad that runs past its end faults there and is reported.
TEST_P(Program, AWritePastTheForthMemoryIsReported) {
  desk.type("pad pad 1 + 1603902250 cmove");
  desk.keys({"Return"});
  desk.wait_for([](const Screen& sc) { return sc.text_at(24) == "INVALID ADDRESS"; });
  desk.type("2 3 + .");
  desk.keys({"Return"});
  const Screen s = desk.wait_for([](const Screen& sc) { return sc.text_at(32) == "5"; });
  EXPECT_EQ(s.text_at(24), "INVALID ADDRESS 2 3 + .");
  EXPECT_EQ(s.text_at(32), "5");
  EXPECT_TRUE(desk.running());
}

// What random programs did to the session before: a loop in the recovery
// (alignment checks set), writes past rsp and the code space, a division
// reported as by zero, a look-up that never ended. Each is reported in the
// same session, one after another.
TEST_P(Program, WhatOnceEndedOrHungTheSessionIsReported) {
  const std::pair<std::string, std::string> cases[] = {
      {"code[ $9d $00 $04 $00 $00 $68 6 bytes ]code 3 here 1 + !", "INVALID ADDRESS"},
      {"1 >r 2 >r 3 >r 4 >r 5 >r 6 >r 7 >r 8 >r 9 >r 10 >r 11 >r", "SOFTWARE STACK OVERFLOW"},
      {"r>", "SOFTWARE STACK UNDERFLOW"},
      {"40000 array big", "CODE SPACE OVERFLOW"},
      {"-2147483648 -1 /", "DIVISION OVERFLOW"},
  };
  for (const auto& [line, report] : cases) {
    SCOPED_TRACE(line);
    // A clear waited for only where there is something to clear: a screen
    // cleared already would seem to show it done before it is.
    if (!desk.wait_for([](const Screen& sc) { return sc.valid(); }).cleared()) {
      desk.type("clear");
      desk.keys({"Return"});
      ASSERT_TRUE(desk.wait_for([](const Screen& sc) { return sc.cleared(); }).cleared());
    }
    desk.type(line);
    desk.keys({"Return"});
    const Screen s = desk.wait_for([&](const Screen& sc) { return sc.text_at(24) == report; });
    EXPECT_EQ(s.text_at(8), line);
    EXPECT_EQ(s.text_at(24), report);
  }
  // The chain made a cycle: the unknown word is reported, and the session
  // goes on with the one word left.
  desk.type("clear");
  desk.keys({"Return"});
  ASSERT_TRUE(desk.wait_for([](const Screen& sc) { return sc.cleared(); }).cleared());
  desk.type("d @ : a1 ; dup ! : y nosuch ;");
  desk.keys({"Return"});
  const Screen s = desk.wait_for([](const Screen& sc) { return sc.text_at(16) == "nosuch?"; });
  EXPECT_EQ(s.text_at(16), "nosuch?");
  desk.type("a1 1 2");
  desk.wait_for([](const Screen& sc) { return sc.text_at(24) == "a1 1 2"; });
  EXPECT_TRUE(desk.running());
}

// SIGTERM and SIGHUP end it as their default actions do, though SDL would
// make a quit request of SIGTERM.
TEST_P(Program, TermAndHangUpEndIt) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    if (!desk.running()) {
      ASSERT_TRUE(desk.start_program(GetParam()));
    }
    ASSERT_TRUE(desk.signal(sig));
    const std::optional<int> status = desk.wait_exit();
    ASSERT_TRUE(status.has_value()) << "still running";
    ASSERT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), sig);
  }
}

INSTANTIATE_TEST_SUITE_P(Sdl, Program, ::testing::Values(kClassic, kCompat), library_name);

// Started where there is no display (no X server, no Wayland, no driver
// named), forth-sdl ends at once with its fatal message and the reason, on
// either library: the classic one would otherwise fall back to a text-art
// driver on the terminal. A driver asked for by name is used, display or
// not.
struct Surroundings {
  std::string name;
  std::vector<std::string> env;
  int status;
  std::string out;
};
void PrintTo(const Surroundings& s, std::ostream* os) { *os << s.name; }
const Surroundings kSurroundings[] = {
    {"nothing_set", {"DISPLAY"}, 1, "SDL: init failed"},
    {"display_empty", {"DISPLAY="}, 1, "SDL: init failed"},
    {"wayland_empty", {"DISPLAY", "WAYLAND_DISPLAY="}, 1, "SDL: init failed"},
    {"driver_named", {"DISPLAY", "SDL_VIDEODRIVER=dummy"}, 0, ""},
};

class NoDisplay : public ::testing::TestWithParam<std::tuple<Library, Surroundings>> {};

TEST_P(NoDisplay, EndsWithTheFatalMessageUnlessADriverIsNamed) {
  const auto& [lib, where] = GetParam();
  USE_LIBRARY(lib);
  char dir[] = "/tmp/sdl-nodisplay-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/end.fs";
  std::ofstream(file) << "bye\n";
  const forth::testing::Finished f = forth::testing::run({FORTH_SDL_BINARY, file}, program_environment(lib, where.env));
  std::filesystem::remove_all(dir);
  EXPECT_EQ(f.status, where.status);
  EXPECT_EQ(f.out, where.out);
  if (where.status == 0) {
    EXPECT_EQ(f.err, "");
  } else {
    EXPECT_EQ(f.err,
              "forth-sdl: no display: neither DISPLAY nor WAYLAND_DISPLAY is set (SDL_VIDEODRIVER=name picks a video "
              "driver)\n");
  }
}

std::string surroundings_name(const ::testing::TestParamInfo<std::tuple<Library, Surroundings>>& info) {
  return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
}
INSTANTIATE_TEST_SUITE_P(Sdl,
                         NoDisplay,
                         ::testing::Combine(::testing::Values(kClassic, kCompat), ::testing::ValuesIn(kSurroundings)),
                         surroundings_name);

// A program in a file named on the command line runs before the keyboard,
// and its words stay for it.
class FromFile : public ::testing::TestWithParam<Library> {
 protected:
  // Starts the program with one file holding the text, after the options
  // and on the keyboard layout named (setxkbmap's name, the server's own when
  // empty), and waits for its window.
  void start_with_file(const std::string& text,
                       const std::string& layout = "",
                       const std::vector<std::string>& options = {}) {
    char dir[] = "/tmp/sdl-file-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/program.fs";
    std::ofstream(file) << text;
    ASSERT_TRUE(desk.start_x()) << "Xvfb did not start";
    if (!layout.empty()) {
      ASSERT_EQ(run({"setxkbmap", layout}).status, 0) << "setxkbmap failed";
    }
    std::vector<std::string> args = options;
    args.push_back(file);
    const bool started = desk.start_program(GetParam(), args);
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(started) << "no 640x480 window of forth-sdl";
  }
  // A standard program from a file, then lines typed at a standard system.
  void expect_a_standard_keyboard(const std::vector<std::string>& options);
  Desktop desk;
};

TEST_P(FromFile, RunsBeforeTheKeyboard) {
  USE_LIBRARY(GetParam());
  ASSERT_NO_FATAL_FAILURE(start_with_file(": square dup * ;\n7 square .\n"));
  desk.type("3 square .");
  desk.keys({"Return"});
  const std::map<int, std::string> expected{{8, "49 3 square ."}, {16, "9"}};
  const Screen s = desk.wait_for([&](const Screen& sc) { return sc.rows() == expected; });
  EXPECT_EQ(s.rows(), expected);
}

// examples/colours.fs shows the colours the glossary gives forth-sdl for the
// first 16 indexes, and all 256 as SDL's 8-bit palette makes them, each
// index's bits red, green, blue (3, 3 and 2 bits, each widened by repeating
// it).
TEST_P(FromFile, ShowsTheColoursTheGlossaryGives) {
  USE_LIBRARY(GetParam());
  const auto colours = forth::testing::glossary_colours(forth::testing::file_text(FORTH_GLOSSARY));
  ASSERT_EQ(colours.size(), 16u) << "no table of colours in " FORTH_GLOSSARY;
  const std::filesystem::path example =
      std::filesystem::path(FORTH_GLOSSARY).parent_path().parent_path() / "examples" / "colours.fs";
  ASSERT_NO_FATAL_FAILURE(start_with_file(forth::testing::file_text(example.string())));
  auto rgb = [](int r, int g, int b) { return std::string{char(r), char(g), char(b)}; };
  auto widen3 = [](int v) { return (v << 5) | (v << 2) | (v >> 1); };
  // Where each colour is drawn and what it must look like there.
  std::vector<std::tuple<int, int, std::string>> expected;
  for (const auto& c : colours) expected.emplace_back(40 * c.index + 20, 40, rgb(c.sdl[0], c.sdl[1], c.sdl[2]));
  for (int n = 0; n < 256; ++n)
    expected.emplace_back(64 + 2 * n, 100, rgb(widen3(n >> 5), widen3((n >> 2) & 7), (n & 3) * 0x55));
  auto mismatches = [&](const Screen& s) {
    std::string out;
    for (const auto& [x, y, want] : expected)
      if (s.pixel(x, y) != want) out += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
    return out;
  };
  const Screen s = desk.wait_for([&](const Screen& sc) { return mismatches(sc).empty(); });
  EXPECT_EQ(mismatches(s), "") << s.listing();
}

// --scale N opens a window N times as wide and high and shows every pixel
// of the picture as a block of N x N; the program draws into its 640 x 480
// as ever, and typing works as ever.
TEST_P(FromFile, ScaleShowsEveryPixelAsABlock) {
  USE_LIBRARY(GetParam());
  char dir[] = "/tmp/sdl-scale-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/program.fs";
  // One pixel of colour 224 (red), below the text.
  std::ofstream(file) << ": sq dup * ;\n224 color ! 100 101 at 1 1 rect 0 color ! 8 0 at\nhp @ . vp @ .\n";
  for (const int n : {2, 3}) {
    SCOPED_TRACE("--scale " + std::to_string(n));
    Desktop scaled;
    scaled.scale = n;
    ASSERT_TRUE(scaled.start_x()) << "Xvfb did not start";
    ASSERT_TRUE(scaled.start_program(GetParam(), {"--scale", std::to_string(n), file}))
        << "no window of " << 640 * n << "x" << 480 * n;
    scaled.type("7 sq .");
    scaled.keys({"Return"});
    const std::string red{char(0xFF), 0, 0};
    auto shown = [&](const Screen& sc) {
      return sc.text_at(8) == "640 480 7 sq ." && sc.text_at(16) == "49" && sc.pixel(101, 100) == red &&
             sc.pixel(102, 100) == sc.background() && sc.pixel(101, 101) == sc.background();
    };
    const Screen s = scaled.wait_for(shown);
    EXPECT_TRUE(shown(s)) << s.listing();
    EXPECT_TRUE(s.blocks_whole);
  }
  std::filesystem::remove_all(dir);
}

// A size asked of the window, and the picture's multiple it then takes.
struct AskedSize {
  int w, h, scale;
};

// A window opened with --scale can be resized, and takes the largest whole
// multiple of the picture that fits the size asked for, at least the
// picture's own; what it shows stays, and typing goes on.
TEST_P(FromFile, AScaledWindowIsResizedInWholeSteps) {
  USE_LIBRARY(GetParam());
  desk.scale = 3;
  ASSERT_NO_FATAL_FAILURE(start_with_file(": sq dup * ;\n", "", {"--scale", "3"}));
  desk.type("7 sq .");
  desk.keys({"Return"});
  const std::map<int, std::string> typed{{8, "7 sq ."}, {16, "49"}};
  Screen s = desk.wait_for([&](const Screen& sc) { return sc.rows() == typed; });
  ASSERT_EQ(s.rows(), typed);
  constexpr AskedSize kSizes[] = {{1400, 1000, 2}, {600, 400, 1}, {2000, 1000, 2}};
  for (const auto& size : kSizes) {
    SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
    ASSERT_TRUE(desk.resize(size.w, size.h, size.scale)) << "not " << size.scale << " times the picture";
    s = desk.wait_for([&](const Screen& sc) { return sc.blocks_whole && sc.rows() == typed; });
    EXPECT_EQ(s.rows(), typed);
    EXPECT_TRUE(s.blocks_whole);
  }
  desk.type("3 sq .");
  desk.keys({"Return"});
  const std::map<int, std::string> more{{8, "7 sq ."}, {16, "49 3 sq ."}, {24, "9"}};
  s = desk.wait_for([&](const Screen& sc) { return sc.rows() == more; });
  EXPECT_EQ(s.rows(), more);
}

// Under a Cyrillic layout the key in C's place types es; with Control it is
// the interrupt all the same. The runaway loop is the program's own file, so
// nothing Latin need be typed.
TEST_P(FromFile, CtrlCInterruptsUnderACyrillicLayout) {
  USE_LIBRARY(GetParam());
  ASSERT_NO_FATAL_FAILURE(start_with_file(": r r ; r\n", "ru"));
  ASSERT_TRUE(desk.busy()) << "the loop never started";
  desk.keys({"ctrl+Cyrillic_es"});
  const std::map<int, std::string> expected{{16, "INTERRUPTED"}};
  const Screen s = desk.wait_for([&](const Screen& sc) { return sc.rows() == expected; });
  EXPECT_EQ(s.rows(), expected) << s.listing();
  EXPECT_TRUE(desk.running());
}

// Once the window is there, no Ctrl-C ends the program: not in a file's
// endless loop, not at the keyboard.
TEST_P(FromFile, AnInterruptStormEndsNothing) {
  USE_LIBRARY(GetParam());
  ASSERT_NO_FATAL_FAILURE(start_with_file(": r r ; r\n"));
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(desk.signal(SIGINT)) << "ended by the storm";
    std::this_thread::sleep_for(200us);
  }
  desk.type("clear 2 3 + .");
  desk.keys({"Return"});
  const std::map<int, std::string> expected{{8, "5"}};
  const Screen s = desk.wait_for([&](const Screen& sc) { return sc.rows() == expected; });
  EXPECT_EQ(s.rows(), expected);
  EXPECT_TRUE(desk.running());
}

// With --fast the library comes before the files: its defining word makes a
// word from a byte list, for the files and the keyboard.
TEST_P(FromFile, FastLaysTheLibraryDownFirst) {
  USE_LIBRARY(GetParam());
  ASSERT_NO_FATAL_FAILURE(start_with_file("$06 $87 2 code: sw\n1 2 sw . .\n", "", {"--fast"}));
  desk.type("3 4 sw . . 7 3 - .");
  desk.keys({"Return"});
  const std::map<int, std::string> expected{{8, "1 2 3 4 sw . . 7 3 - ."}, {16, "3 4 4"}};
  const Screen s = desk.wait_for([&](const Screen& sc) { return sc.rows() == expected; });
  EXPECT_EQ(s.rows(), expected);
}

// With --std (and --fast) a standard program runs from its file, and the
// keyboard is a standard system's: names regardless of case, an unknown
// word answered with "WORD ?", " ok" after a line that ran to its end.
void FromFile::expect_a_standard_keyboard(const std::vector<std::string>& options) {
  ASSERT_NO_FATAL_FAILURE(start_with_file(": sq ( n -- n*n ) dup * ;\n7 SQ .\n", "", options));
  desk.type("3 sq . nosuch");
  desk.keys({"Return"});
  desk.type("4 Sq .");
  desk.keys({"Return"});
  const std::map<int, std::string> expected{{8, "49 3 sq . nosuch 9"}, {16, "nosuch ?"}, {24, "4 Sq . 16  ok"}};
  const Screen s = desk.wait_for([&](const Screen& sc) { return sc.rows() == expected; });
  EXPECT_EQ(s.rows(), expected) << s.listing();
  EXPECT_TRUE(desk.running());
}
TEST_P(FromFile, StdIsAStandardForthAtTheKeyboardToo) {
  USE_LIBRARY(GetParam());
  expect_a_standard_keyboard({"--std"});
}
TEST_P(FromFile, StdWithFastIsAStandardForthAtTheKeyboardToo) {
  USE_LIBRARY(GetParam());
  expect_a_standard_keyboard({"--std", "--fast"});
}

// Ctrl-C abandons a standard program's endless loop, which no catch takes,
// and the keyboard's next line runs.
TEST_P(FromFile, StdLoopsAreInterrupted) {
  USE_LIBRARY(GetParam());
  ASSERT_NO_FATAL_FAILURE(start_with_file(": spin begin 0 ['] drop catch drop again ; spin\n", "", {"--std"}));
  ASSERT_TRUE(desk.busy()) << "the loop never started";
  desk.keys({"ctrl+c"});
  desk.type("1 2 + .");
  desk.keys({"Return"});
  const std::map<int, std::string> expected{{16, "INTERRUPTED 1 2 + . 3  ok"}};
  const Screen s = desk.wait_for([&](const Screen& sc) { return sc.rows() == expected; });
  EXPECT_EQ(s.rows(), expected) << s.listing();
  EXPECT_TRUE(desk.running());
}

// A standard loop that spends its time in ms: what it draws reaches the
// window while it waits, and Ctrl-C ends the wait.
TEST_P(FromFile, StdDrawingShowsWhileMsWaits) {
  USE_LIBRARY(GetParam());
  ASSERT_NO_FATAL_FAILURE(start_with_file(
      ": fr begin 1+ dup 3 and 4 * color ! 64 64 rect 300 ms again ;\n96 320 at 0 fr\n", "", {"--std"}));
  const Screen first = desk.wait_for([](const Screen& sc) { return sc.pixel(340, 120) != sc.background(); });
  ASSERT_NE(first.pixel(340, 120), first.background()) << "nothing drawn reached the screen";
  const Screen later = desk.wait_for([&](const Screen& sc) { return sc.pixel(340, 120) != first.pixel(340, 120); });
  EXPECT_NE(later.pixel(340, 120), first.pixel(340, 120)) << "the screen stood still";
  ASSERT_TRUE(desk.signal(SIGINT));
  auto reported = [](const Screen& sc) { return sc.text_at(104).rfind("INTERRUPTED ", 0) == 0; };
  const Screen s = desk.wait_for(reported);
  EXPECT_TRUE(reported(s)) << s.listing();
}

INSTANTIATE_TEST_SUITE_P(Sdl, FromFile, ::testing::Values(kClassic, kCompat), library_name);

// --std edits the keyboard line: Backspace takes back the last character,
// on the screen too; Up recalls the line entered before, Down goes forward
// again, to the line that was being typed. Each line is answered on its own
// row, after the line as edited.
class Standard : public ::testing::TestWithParam<Library> {
 protected:
  Desktop desk;
};

TEST_P(Standard, BackspaceAndTheArrowsEditTheLine) {
  USE_LIBRARY(GetParam());
  ASSERT_TRUE(desk.start_x()) << "Xvfb did not start";
  ASSERT_TRUE(desk.start_program(GetParam(), {"--std"})) << "no 640x480 window of forth-sdl";
  desk.type("12");
  desk.keys({"BackSpace"});
  desk.type("3 .");
  desk.keys({"Return", "Up", "Return"});
  desk.type("7");
  desk.keys({"Up", "Down"});
  desk.type(" .");
  desk.keys({"Return"});
  const std::map<int, std::string> expected{{8, "13 . 13  ok"}, {16, "13 . 13  ok"}, {24, "7 . 7  ok"}};
  const Screen s = desk.wait_for([&](const Screen& sc) { return sc.rows() == expected; });
  EXPECT_EQ(s.rows(), expected) << s.listing();
}

// Ctrl-D on an empty line ends the program, as bye does, under both
// libraries (the compatibility layer gives Ctrl-D as d with Control).
TEST_P(Standard, CtrlDOnAnEmptyLineEndsIt) {
  USE_LIBRARY(GetParam());
  ASSERT_TRUE(desk.start_x()) << "Xvfb did not start";
  ASSERT_TRUE(desk.start_program(GetParam(), {"--std", "--stdout"})) << "no 640x480 window of forth-sdl";
  desk.type("1 .");
  desk.keys({"ctrl+d", "Return", "ctrl+d"});
  const std::optional<int> status = desk.wait_exit();
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  // Later in a line it meant nothing: the line ran, and was answered.
  EXPECT_EQ(desk.output(), "1 . 1  ok\n");
}

// bye typed ends the copy's last line, left open by what the line printed,
// as a standard system ends it: the copy is whole lines.
TEST_P(Standard, ByeTypedEndsTheCopysLastLine) {
  USE_LIBRARY(GetParam());
  ASSERT_TRUE(desk.start_x()) << "Xvfb did not start";
  ASSERT_TRUE(desk.start_program(GetParam(), {"--std", "--stdout"})) << "no 640x480 window of forth-sdl";
  desk.type("2 3 + .");
  desk.keys({"Return"});
  desk.type("5 . bye");
  desk.keys({"Return"});
  const std::optional<int> status = desk.wait_exit();
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(desk.output(), "2 3 + . 5  ok\n5 . bye 5 \n");
}

// --stdout writes what the window's text shows to standard output as well:
// the lines typed as entered, what they print, a line feed for each new line.
TEST_P(Standard, StdoutCopiesTheTextToStandardOutput) {
  USE_LIBRARY(GetParam());
  ASSERT_TRUE(desk.start_x()) << "Xvfb did not start";
  ASSERT_TRUE(desk.start_program(GetParam(), {"--stdout"})) << "no 640x480 window of forth-sdl";
  desk.type("2 3 + .");
  desk.keys({"Return"});
  desk.type("bye");
  desk.keys({"Return"});
  const std::optional<int> status = desk.wait_exit();
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(desk.output(), "2 3 + .\n5 bye\n");
}

INSTANTIATE_TEST_SUITE_P(Sdl, Standard, ::testing::Values(kClassic, kCompat), library_name);

// The glossary has an entry for every word forth-sdl lists (forth-svga's
// and the macros are checked with forth-svga).
class Glossary : public ::testing::TestWithParam<Library> {};

TEST_P(Glossary, HasAnEntryForEveryWordListed) {
  USE_LIBRARY(GetParam());
  std::set<std::string> entries;
  for (const auto& e : forth::testing::glossary_entries(forth::testing::file_text(FORTH_GLOSSARY)))
    entries.insert(e.name);
  ASSERT_GT(entries.size(), 100u) << "no glossary at " FORTH_GLOSSARY;
  Desktop desk;
  ASSERT_TRUE(desk.start_x()) << "Xvfb did not start";
  ASSERT_TRUE(desk.start_program(GetParam())) << "no 640x480 window of forth-sdl";
  desk.type("words");
  desk.keys({"Return"});
  // The listing follows the echo from row 16 on, in full rows of 80
  // characters, and ends with the console variables, `color` last.
  auto listing = [](const Screen& s) {
    std::string text;
    for (int y = 16; y + 8 <= kHeight; y += 8) {
      std::string row = s.text_at(y);
      if (row.empty()) break;
      row.resize(kWidth / 8, ' ');
      text += row;
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  };
  auto complete = [&](const std::string& text) { return text.size() > 6 && text.substr(text.size() - 6) == " color"; };
  const Screen s = desk.wait_for([&](const Screen& sc) { return complete(listing(sc)); });
  const std::string text = listing(s);
  ASSERT_TRUE(complete(text)) << text;
  std::istringstream names(text);
  int count = 0;
  for (std::string name; names >> name; ++count) EXPECT_TRUE(entries.contains(name)) << "no entry for `" << name << "`";
  EXPECT_GT(count, 100);
}

INSTANTIATE_TEST_SUITE_P(Sdl, Glossary, ::testing::Values(kClassic, kCompat), library_name);

// No X server at all: the video driver asked for does not exist.
class Fatal : public ::testing::TestWithParam<Library> {};

TEST_P(Fatal, VideoThatCannotStartEndsItWithAMessage) {
  USE_LIBRARY(GetParam());
  const forth::testing::Finished f = forth::testing::run(
      {FORTH_SDL_BINARY}, program_environment(GetParam(), {"DISPLAY", "SDL_VIDEODRIVER=no-such-driver"}));
  ASSERT_NE(f.status, -1) << "still running";
  EXPECT_EQ(f.status, 1) << f.err;
  EXPECT_EQ(f.out, "SDL: init failed");
}

INSTANTIATE_TEST_SUITE_P(Sdl, Fatal, ::testing::Values(kClassic, kCompat), library_name);

}  // namespace
