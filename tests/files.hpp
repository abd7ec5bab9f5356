// Files as the tests read them back: whole, as bytes.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace forth::testing {

// Everything the file at `path` holds; empty when it cannot be read.
inline std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace forth::testing
