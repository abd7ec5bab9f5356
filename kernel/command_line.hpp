// The programs' command line: a few options, and the files whose texts are
// evaluated after the prelude.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace forth {

// What a program says of itself in its usage text.
struct ProgramInfo {
  std::string_view name;     // as in messages: "forth-sdl"
  std::string_view summary;  // what it is, in a sentence
  bool scales = false;       // takes --scale N: it shows its picture N times larger
};

// The largest N of --scale: a 640 x 480 picture 8 times over is as large as
// the largest screens.
inline constexpr int kLargestScale = 8;

// The largest file a program takes: far above any program's text, which
// must fit the code space (512 KiB) once compiled.
inline constexpr std::size_t kFileSizeLimit = 64u << 20;  // 64 MiB

// A program named on the command line: its name as given, and its text.
struct SourceFile {
  std::string name;
  std::string text;
};

// What the command line asks for.
struct CommandLine {
  bool fast = false;              // --fast: the library after the preludes
  int scale = 1;                  // --scale N: each pixel shown as N x N
  bool standard = false;          // --std: a standard Forth, its library last
  bool output_copy = false;       // --stdout: printed text on standard output too
  std::vector<SourceFile> files;  // each named file, read whole, in order
};

// Reads the command line before anything else happens. `--help` prints the
// usage on standard output and `--version` the version, and end the program
// with status 0. `--scale N` (or `--scale=N`), where the program takes it,
// wants a whole N from 1 to kLargestScale; another N is told on standard
// error with status 2. An unknown option prints the usage on standard error, and a
// file that cannot be read (or is larger than kFileSizeLimit: "File too
// large") "NAME: FILE: reason"; both end it with status 2.
// Otherwise returns what it asks for, each named file read whole, in order.
CommandLine read_command_line(int argc, char** argv, const ProgramInfo& program);

}  // namespace forth
