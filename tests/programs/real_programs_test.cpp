// The benchmarks' real programs, small, through forth-svga without and with
// --fast: the same results and the same pictures both ways.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/files.hpp"
#include "tests/programs/program.hpp"

namespace forth::testing {
namespace {

// A workload of bench/workloads with its count filled in, its size made
// smaller where it has one to change, and without its closing bye, so that the
// program waits for the keyboard after it.
std::string workload(const std::string& name, int count, const std::string& size) {
  std::string s = file_text(std::string(FORTH_WORKLOADS) + "/" + name + ".fs");
  s.replace(s.find("@N@"), 3, std::to_string(count));
  if (!size.empty()) {
    const std::size_t at = s.find(" constant n");
    const std::size_t line = s.rfind('\n', at) + 1;  // 0 on the first line
    s.replace(line, at - line, size);
  }
  s.erase(s.rfind("bye"));
  return s;
}

struct RealProgram {
  std::string name;
  int count;
  // Text that replaces the program's own `n`: the bubble sort of the
  // benchmark's 1,000 cells takes seconds without --fast, longer than any
  // wait should on a busy machine; 300 cells sort the same way, and a
  // product of 32x32 matrices is an eighth of 64x64's work.
  std::string size;
  // The result it shows last, on a cleared screen, as the benchmark reads it
  // (the programs that draw show a checksum of what they drew).
  std::string result;
};
void PrintTo(const RealProgram& p, std::ostream* os) { *os << p.name; }

const RealProgram kPrograms[] = {
    {"sieve", 2, "", "= 1899 ;"},
    {"bubble", 1, "300", "= 1 300 ;"},
    {"fibo", 1, "", "= 75025 ;"},
    {"pixels", 1, "", "= 73408 ;"},
    {"mandel", 1, "", "= 3517 ;"},
    {"crc32", 1, "", "= 16974 45078 ;"},
    {"wc", 1, "", "= 15126 ;"},
    {"queens", 1, "", "= 92 ;"},
    {"matrix", 1, "32", "= 522184 420 ;"},
    {"rects", 1, "", "= 228304 ;"},
};

struct RealPrograms : ::testing::TestWithParam<RealProgram> {};

TEST_P(RealPrograms, GiveTheSamePictureWithAndWithoutFast) {
  const RealProgram& p = GetParam();
  Folder folder;
  const std::string file = folder.write(p.name + ".fs", workload(p.name, p.count, p.size));
  std::vector<Picture> pictures;
  for (const std::vector<std::string>& args : {std::vector<std::string>{file}, {"--fast", file}}) {
    SCOPED_TRACE(args.front());
    Svga svga(args);
    ASSERT_TRUE(svga.idle()) << "never came to wait for a key";
    pictures.push_back(svga.screen());
    ASSERT_TRUE(pictures.back().valid());
    const std::vector<std::pair<int, std::string>> result = {{8, p.result}};
    EXPECT_EQ(pictures.back().rows(), result);
    EXPECT_EQ(svga.finish(), 0);
  }
  EXPECT_TRUE(pictures[0].pixels == pictures[1].pixels) << "the pictures differ";
}

std::string program_name(const ::testing::TestParamInfo<RealProgram>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Svga, RealPrograms, ::testing::ValuesIn(kPrograms), program_name);

}  // namespace
}  // namespace forth::testing
