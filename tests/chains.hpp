// The built-in chains as each program must have them, newest first: the
// order `words` lists them in before anything is defined. Written once for
// every test that needs it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace forth::testing {

// The two programs' systems, as the tests build them (each with its own
// back-end words and driver prelude) and as the programs list their words.
enum class System { sdl, svga };

// A test's name for the system it runs on, as gtest asks for one.
inline std::string system_name(const ::testing::TestParamInfo<System>& info) {
  return info.param == System::svga ? "svga" : "sdl";
}

inline std::vector<std::string> builtin_forth_chain(System system) {
  std::vector<std::string> chain = {"words", ".s",     "depth", "word", "type",   "c@",    "c!",    "!",   "s",
                                    "rot",   ".",      "+",     "@",    "cmove",  "call,", "bytes", "sp@", ":",
                                    "]",     "create", "x,",    "find", "source", "base",  "d",     "h"};
  const std::vector<std::string> own =
      system == System::svga ? std::vector<std::string>{"setmode", "rect", "emit", "cr", "blit", "at", "key", "bye"}
                             : std::vector<std::string>{"cr", "at", "bye", "emit", "rect", "blit", "key"};
  chain.insert(chain.end(), own.begin(), own.end());
  for (const char* variable : {"frame", "vc", "hc", "vp", "hp", "xy", "color"}) chain.push_back(variable);
  return chain;
}

inline const std::vector<std::string> kBuiltinMacroChain = {";", ";;", "[", "does>", "then", "if"};

// The names joined by single spaces.
inline std::string joined(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : " ") + n;
  return s;
}

}  // namespace forth::testing
