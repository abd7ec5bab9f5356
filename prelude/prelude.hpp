// The prelude texts built into the programs: the core prelude, the same in
// both, each program's driver prelude, and the library of machine-code words
// assembled once that --fast evaluates after them (the same in both).
#pragma once

#include <string_view>

namespace forth::prelude {

struct Texts {
  std::string_view core;
  std::string_view driver;
  std::string_view fast;
  std::string_view standard;  // the library of --std
};

extern const Texts sdl;   // forth-sdl's
extern const Texts svga;  // forth-svga's

}  // namespace forth::prelude
