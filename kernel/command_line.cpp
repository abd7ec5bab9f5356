#include "kernel/command_line.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace forth {

namespace {

void print_usage(std::FILE* to, const ProgramInfo& program) {
  const auto name = static_cast<int>(program.name.size());
  const auto summary = static_cast<int>(program.summary.size());
  std::fprintf(to,
               "Usage: %.*s [OPTION]... [FILE]...\n"
               "%.*s\n"
               "After its prelude it evaluates each FILE in order, then reads the keyboard.\n"
               "\n"
               "  --fast     lay the prelude's machine-code words down once, in the code\n"
               "             space, instead of assembling them at every call\n"
               "  --std      be a standard Forth (Forth 2012): its words and its\n"
               "             interpreter, with or without --fast\n"
               "%s"
               "  --stdout   write what is printed on the screen to standard output too\n"
               "  --help     print this help and exit\n"
               "  --version  print the version and exit\n"
               "  --         take every later argument as a FILE\n"
               "\n"
               "More in %.*s(1).\n",
               name,
               program.name.data(),
               summary,
               program.summary.data(),
               program.scales ? "  --scale N  show every pixel as a block of N x N: a window N times as\n"
                                "             wide and high (N from 1 to 8; the program draws as ever)\n"
                              : "",
               name,
               program.name.data());
}

// The whole file, or the errno of what failed. Reading to the end rather than
// by the size also takes pipes and /proc files; one that never ends (a
// device, say) stops at the limit, as a file larger than it does.
int read_file(const char* path, std::string& text) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  // Not on the stack, which `ulimit -s` may have made smaller than it.
  static char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0 && text.size() + static_cast<std::size_t>(n) > kFileSizeLimit) {
      error = EFBIG;
      break;
    }
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      error = errno;
      break;
    }
  }
  ::close(fd);
  return error;
}

// N of --scale, or 0 when the text is no whole number from 1 to
// kLargestScale.
int scale_of(std::string_view text) {
  if (text.empty() || text.size() > 2) return 0;
  int n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= kLargestScale ? n : 0;
}

}  // namespace

CommandLine read_command_line(int argc, char** argv, const ProgramInfo& program) {
  const auto name = static_cast<int>(program.name.size());
  // Options may stand anywhere before `--`, as with GNU programs; a lone "-"
  // is a file name like any other (standard input is the keyboard of
  // forth-svga).
  std::vector<const char*> paths;
  CommandLine line;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      paths.push_back(argv[i]);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "--fast") {
      line.fast = true;
    } else if (program.scales && (arg == "--scale" || arg.starts_with("--scale="))) {
      const bool joined = arg != "--scale";
      const char* value = joined ? argv[i] + 8 : i + 1 < argc ? argv[++i] : nullptr;
      line.scale = value != nullptr ? scale_of(value) : 0;
      if (line.scale == 0) {
        std::fprintf(stderr,
                     "%.*s: --scale takes a whole number from 1 to %d%s%s%s\n",
                     name,
                     program.name.data(),
                     kLargestScale,
                     value != nullptr ? ", not '" : "",
                     value != nullptr ? value : "",
                     value != nullptr ? "'" : "");
        std::exit(2);
      }
    } else if (arg == "--std") {
      line.standard = true;
    } else if (arg == "--stdout") {
      line.output_copy = true;
    } else if (arg == "--help") {
      print_usage(stdout, program);
      std::exit(0);
    } else if (arg == "--version") {
      std::printf("%.*s %s\n", name, program.name.data(), FORTH_VERSION);
      std::exit(0);
    } else {
      std::fprintf(stderr, "%.*s: unknown option '%s'\n", name, program.name.data(), argv[i]);
      print_usage(stderr, program);
      std::exit(2);
    }
  }

  line.files.resize(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    line.files[i].name = paths[i];
    int error = 0;
    try {
      error = read_file(paths[i], line.files[i].text);
    } catch (const std::bad_alloc&) {
      error = ENOMEM;  // the texts together do not fit in memory
    }
    if (error != 0) {
      std::fprintf(stderr, "%.*s: %s: %s\n", name, program.name.data(), paths[i], std::strerror(error));
      std::exit(2);
    }
  }
  return line;
}

}  // namespace forth
