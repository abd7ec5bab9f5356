// The benchmarks' real programs, small, through forth-svga without and with
// --fast: the same results and the same pictures both ways.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/programs/program.hpp"

namespace forth::testing {
namespace {

// A workload of bench/workloads with its count filled in and without its
// closing bye, so that the program waits for the keyboard after it.
std::string workload(const std::string& name, int count) {
  std::ifstream in(std::string(FORTH_WORKLOADS) + "/" + name + ".fs");
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  s.replace(s.find("@N@"), 3, std::to_string(count));
  s.erase(s.rfind("bye"));
  return s;
}

struct RealProgram {
  std::string name;
  int count;
  std::vector<std::pair<int, std::string>> rows;  // the text it leaves, when it leaves any
  // A pixel the picture must have, at x, y: the program did draw.
  int x, y, colour;
};
void PrintTo(const RealProgram& p, std::ostream* os) { *os << p.name; }

const RealProgram kPrograms[] = {
    {"sieve", 2, {{8, "1899"}}, 600, 400, 15},
    {"bubble", 1, {{8, "1 1000"}}, 600, 400, 15},
    {"fibo", 1, {{8, "75025"}}, 600, 400, 15},
    {"pixels", 1, {}, 300, 200, (200 * 640 + 300) % 256},
    {"mandel", 1, {}, 80, 60, 32},  // the middle of the picture lies in the set
};

struct RealPrograms : ::testing::TestWithParam<RealProgram> {};

TEST_P(RealPrograms, GiveTheSamePictureWithAndWithoutFast) {
  const RealProgram& p = GetParam();
  Folder folder;
  const std::string file = folder.write(p.name + ".fs", workload(p.name, p.count));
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
