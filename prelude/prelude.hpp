// The prelude texts built into the programs: the core prelude, the same in
// both, and each program's driver prelude.
#pragma once

#include <string_view>

namespace forth::prelude {

struct Texts {
  std::string_view core;
  std::string_view driver;
};

extern const Texts sdl;   // forth-sdl's
extern const Texts svga;  // forth-svga's

}  // namespace forth::prelude
