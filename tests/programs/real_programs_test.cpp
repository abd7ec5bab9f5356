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
  // wait should on a busy machine; 300 cells sort the same way.
  std::string size;
  std::vector<std::pair<int, std::string>> rows;  // the text it leaves, when it leaves any
  // A pixel the picture must have, at x, y: the program did draw.
  int x, y, colour;
};
void PrintTo(const RealProgram& p, std::ostream* os) { *os << p.name; }

const RealProgram kPrograms[] = {
    {"sieve", 2, "", {{8, "1899"}}, 600, 400, 15},
    {"bubble", 1, "300", {{8, "1 300"}}, 600, 400, 15},
    {"fibo", 1, "", {{8, "75025"}}, 600, 400, 15},
    {"pixels", 1, "", {}, 300, 200, (200 * 640 + 300) % 256},
    {"mandel", 1, "", {}, 80, 60, 32},  // the middle of the picture lies in the set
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
    if (!p.rows.empty()) {
      EXPECT_EQ(pictures.back().rows(), p.rows);
    }
    EXPECT_EQ(pictures.back().at(p.x, p.y), p.colour);
    EXPECT_EQ(svga.finish(), 0);
  }
  EXPECT_TRUE(pictures[0].pixels == pictures[1].pixels) << "the pictures differ";
}

std::string program_name(const ::testing::TestParamInfo<RealProgram>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Svga, RealPrograms, ::testing::ValuesIn(kPrograms), program_name);

}  // namespace
}  // namespace forth::testing
