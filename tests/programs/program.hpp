// forth-sdl and forth-svga as processes, started as a user starts them: with
// arguments and an environment, keys on standard input (forth-svga), and
// what they print, the status they end with and the picture they leave.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/process.hpp"

namespace forth::testing {

// The programs, the examples, the glossary and the library of --fast under
// test: the build's own, or an installed copy named by FORTH_TEST_SDL,
// FORTH_TEST_SVGA, FORTH_TEST_EXAMPLES, FORTH_TEST_GLOSSARY and
// FORTH_TEST_LIBRARY.
std::string sdl_program();
std::string svga_program();
std::string examples_folder();
std::string glossary_path();
std::string library_file();

// A fresh folder, removed with everything in it at the end.
class Folder {
 public:
  Folder();
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::string& path() const { return path_; }
  // Writes a file into the folder; its path.
  std::string write(const std::string& name, const std::string& contents) const;

 private:
  std::string path_;
};

// A picture of forth-svga's screen, one palette index a pixel, in the size
// of the mode it was drawn in (640 x 480 unless told otherwise).
struct Picture {
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 480;
  int width = kWidth;
  int height = kHeight;
  std::vector<std::uint8_t> pixels;

  bool valid() const { return pixels.size() == std::size_t(width) * std::size_t(height); }
  std::uint8_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
  // The text drawn in colour fg in the band of 8 pixel rows from y.
  std::string row(int y, std::uint8_t fg = 0) const;
  // Every band from y = 0 that holds text in colour fg, by its pixel row.
  std::vector<std::pair<int, std::string>> rows(std::uint8_t fg = 0) const;
};

// forth-svga with its graphics memory in a file, keys sent to its standard
// input through a pipe.
class Svga {
 public:
  // How it is started, beyond its arguments.
  struct Start {
    bool input_closed = false;   // no standard input at all
    bool errors_closed = false;  // no standard error at all
    long file_size_limit = 0;    // bytes, as `ulimit -f` sets it; 0: none
    std::string cwd{};           // the folder it starts in; empty: this one
    bool output_kept = false;    // standard output in a file, not /dev/null
  };
  explicit Svga(const std::vector<std::string>& args) : Svga(args, Start{}) {}
  Svga(const std::vector<std::string>& args, const Start& start);
  ~Svga();
  Svga(const Svga&) = delete;
  Svga& operator=(const Svga&) = delete;

  void type(const std::string& keys);
  // Waits until the program has done all it was given and waits for a key
  // (blocked reading its empty input); false if it never gets there: it
  // ends, or runs no more for a whole kPatience.
  bool idle();
  // The screen as the program has drawn it so far, in the size of its mode
  // (the file's size tells it).
  Picture screen() const;
  // The first screen that shows(picture) holds for; the last one seen when
  // none does before patience runs out.
  template <typename Shows>
  Picture await(Shows shows);
  // Sends a signal, as kill does.
  void signal(int sig) const;
  // Waits for the program to end by itself; its ended_status(), or -1 when
  // it has not ended in time (it is killed then).
  int ended();
  // Ends the input, as Ctrl-D does at a terminal, and waits for the end.
  int finish();
  const std::string& screen_file() const { return screen_file_; }
  // What it has written to standard error so far (a file of its own).
  std::string errors() const;
  // What it has written to standard output so far, when kept.
  std::string output() const;
  pid_t pid() const { return pid_; }

 private:
  Folder folder_;
  std::string screen_file_;
  pid_t pid_ = -1;
  int input_ = -1;
};

// The screen once everything typed so far has run (a failure where the
// program never came back for a key).
Picture after(Svga& svga, const std::string& keys);

template <typename Shows>
Picture Svga::await(Shows shows) {
  // The program draws at its own pace, and the file shows each step at once.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  Picture p = screen();
  while (!shows(p) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    p = screen();
  }
  return p;
}

}  // namespace forth::testing
