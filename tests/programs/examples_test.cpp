// Every program in examples/ run through forth-svga, without and with
// --fast, its picture compared pixel for pixel with the one it is meant to
// draw. A new example needs its
// picture here, or its test fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/font.hpp"
#include "tests/programs/program.hpp"

namespace forth::testing {
namespace {

// An expected screen: the prelude's cleared screen (colour 15), and what an
// example draws on it.
class Painter {
 public:
  // One byte a pixel, row after row from the top, as set() indexes them.
  Painter() { picture_.pixels.assign(std::size_t{Picture::kWidth} * Picture::kHeight, 15); }
  // The right and bottom edges are exclusive: x 16 with width 80 fills columns 16 to 95.
  void rect(int x, int y, int w, int h, std::uint8_t colour) {
    for (int row = y; row < y + h; ++row)
      for (int col = x; col < x + w; ++col) set(col, row, colour);
  }
  // Glyphs as emit draws them: set bits only, 8 pixels a character.
  void text(int x, int y, const std::string& s, std::uint8_t colour = 0) {
    // Taken as unsigned, so that a character above 127 cannot index before the font.
    for (unsigned char c : s) {
      for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col)
          if (glyph_font[8 * c + row] & (0x80 >> col)) set(x + col, y + row, colour);
      x += 8;
    }
  }
  const Picture& picture() const { return picture_; }

 private:
  void set(int x, int y, std::uint8_t colour) {
    // Coordinates are not checked: a painter has to stay inside the picture, since an x past the
    // right edge would land on the next row.
    picture_.pixels[std::size_t(y) * Picture::kWidth + std::size_t(x)] = colour;
  }
  Picture picture_;
};

struct Example {
  // A plain function pointer, so the lambdas in kExamples must capture nothing.
  void (*paint)(Painter&);
  int keyboard_row;  // the pixel row the example leaves the cursor on, x = 0
};

// Each number is followed by a space, the last one too, as Forth's . prints them: {1, 2, 3} gives
// "1 2 3 ".
std::string numbers(const std::vector<long>& values) {
  std::string s;
  for (long v : values) s += std::to_string(v) + " ";
  return s;
}

// Keyed by file name within the examples folder. DrawsItsPicture looks its file up here, and
// EachBelongsToAnExample checks the other direction.
const std::map<std::string, Example> kExamples = {
    {"colours.fs",
     {[](Painter& p) {
        p.text(0, 8, "The first 16 colours, and all 256:");
        for (int n = 0; n < 16; ++n) {
          // The black square is a pixel larger on every side than the coloured one painted over
          // it, which leaves a thin frame.
          p.rect(40 * n + 3, 23, 34, 34, 0);
          p.rect(40 * n + 4, 24, 32, 32, std::uint8_t(n));
          // Labels start at character column 5n + 1, so the one for 2 is at x 88, while its frame
          // starts at x 83.
          p.text(8 * (5 * n + 1), 64, std::to_string(n));
        }
        // Bars two pixels wide, side by side from x 64 to 575.
        for (int n = 0; n < 256; ++n) p.rect(64 + 2 * n, 88, 2, 32, std::uint8_t(n));
      },
      128}},
    {"table.fs",
     {[](Painter& p) {
        p.text(0, 8, "The products of 1 to 10 by 1 to 10:");
        // Columns are four characters apart and rows eight pixels: 1 stands at (32, 24) and 100 at
        // (320, 96).
        for (int row = 1; row <= 10; ++row)
          for (int col = 1; col <= 10; ++col) p.text(32 * col, 8 * (row + 2), std::to_string(row * col));
      },
      112}},
    {"pattern.fs",
     {[](Painter& p) {
        p.text(0, 8, "A tile of three squares, copied with blit:");
        for (int y = 24; y < 408; y += 32) {
          for (int x = 0; x < 640; x += 32) {
            // Later rectangles cover earlier ones, so the order is outermost first. The insets
            // centre them in the tile: 6 + 20 + 6 and 12 + 8 + 12 are both 32.
            p.rect(x, y, 32, 32, 1);
            p.rect(x + 6, y + 6, 20, 20, 14);
            p.rect(x + 12, y + 12, 8, 8, 4);
          }
        }
      },
      416}},
    {"defining.fs",
     {[](Painter& p) {
        p.text(0, 8, "Two shapes, drawn where the cursor is:");
        p.rect(16, 24, 80, 24, 4);
        p.rect(112, 24, 24, 24, 2);
        p.rect(152, 24, 80, 24, 4);
        p.text(0, 64, "visits counted: " + numbers({1, 2, 3}));
      },
      80}},
    {"machine-code.fs",
     {[](Painter& p) {
        std::vector<long> powers;
        // Runs from 1 to 32768.
        for (int k = 0; k < 16; ++k) powers.push_back(1L << k);
        char swapped[16];
        // Reversing the bytes gives 78563412, eight digits that fit the buffer with their
        // terminating null.
        std::snprintf(swapped, sizeof swapped, "%x", __builtin_bswap32(0x12345678u));
        p.text(0, 8, "Powers of two by 2*:");
        p.text(0, 16, numbers(powers));
        p.text(0, 32, "1 10 lshift is " + numbers({1L << 10}));
        p.text(0, 40, std::string("$12345678 bswap is, in hex, ") + swapped);
      },
      48}},
};

std::vector<std::string> example_files() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(examples_folder()))
    if (entry.path().extension() == ".fs") names.push_back(entry.path().filename().string());
  // Directory iteration has no set order; sorting keeps the order of the tests steady.
  std::sort(names.begin(), names.end());
  return names;
}

// Where two pictures differ, told so that it can be found.
std::string differences(const Picture& got, const Picture& want) {
  std::size_t count = 0;
  std::string first;
  for (int y = 0; y < Picture::kHeight; ++y) {
    for (int x = 0; x < Picture::kWidth; ++x) {
      if (got.at(x, y) == want.at(x, y)) continue;
      // Every differing pixel is counted, but only the first in reading order is described.
      if (count++ == 0)
        first = "first at x " + std::to_string(x) + ", y " + std::to_string(y) + ": colour " +
                std::to_string(got.at(x, y)) + " where " + std::to_string(want.at(x, y)) + " belongs";
    }
  }
  // The empty string stands for equal pictures, and the test compares against it.
  if (count == 0) return "";
  std::string text = std::to_string(count) + " pixels differ, " + first + "\nblack text on the screen:\n";
  for (const auto& [y, row] : got.rows()) text += std::to_string(y) + ": " + row + "\n";
  return text;
}

struct Examples : ::testing::TestWithParam<std::string> {};

TEST_P(Examples, DrawsItsPicture) {
  const std::string name = GetParam();
  const auto example = kExamples.find(name);
  // Has to end the test here, because the iterator is dereferenced below.
  ASSERT_NE(example, kExamples.end()) << "no expected picture for examples/" << name << ": add one to kExamples";

  const std::string path = examples_folder() + "/" + name;
  std::ifstream file(path);
  std::string first_line;
  std::getline(file, first_line);
  // For table.fs the line has to begin with "( table.fs: " and end with " )".
  EXPECT_TRUE(first_line.starts_with("( " + name + ": ") && first_line.ends_with(" )"))
      << "the example does not open with a comment on itself: " << first_line;

  // The same picture without and with --fast.
  for (const std::vector<std::string>& args : {std::vector<std::string>{path}, {"--fast", path}}) {
    // Names the pass in a failure: the path for the plain run, "--fast" for the other. Each pass
    // has a program and an expected picture of its own.
    SCOPED_TRACE(args.front());
    Svga svga(args);
    // The screen is read only once the program waits for a key, when the example has finished
    // drawing.
    ASSERT_TRUE(svga.idle()) << "never came to wait for a key";
    Painter want;
    example->second.paint(want);
    const Picture got = svga.screen();
    ASSERT_TRUE(got.valid());
    EXPECT_EQ(differences(got, want.picture()), "");

    // The keyboard takes over on a line of its own, with the stack empty.
    svga.type("depth .\n");
    ASSERT_TRUE(svga.idle()) << "never came to wait for a key";
    const Picture after = svga.screen();
    const int y = example->second.keyboard_row;
    EXPECT_EQ(after.row(y), "depth .");
    // The answer comes one text row below the typed line: for table.fs, the echo is at 112 and the
    // 0 at 120. Anything the example left on the stack would change that number.
    EXPECT_EQ(after.row(y + 8), "0");
    EXPECT_EQ(svga.finish(), 0);
  }
}

std::string example_name(const ::testing::TestParamInfo<std::string>& info) {
  // Cuts off ".fs", which example_files() guarantees. GoogleTest names allow no hyphens, so
  // machine-code.fs becomes machine_code.
  std::string name = info.param.substr(0, info.param.size() - 3);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}
// The parameters come from the folder itself, so a new example file gets a test without an entry
// being added here.
INSTANTIATE_TEST_SUITE_P(Svga, Examples, ::testing::ValuesIn(example_files()), example_name);

// Catches a picture left behind when its example is renamed or removed; DrawsItsPicture would not
// notice, as it starts from the files present.
TEST(ExamplePictures, EachBelongsToAnExample) {
  const std::vector<std::string> files = example_files();
  for (const auto& [name, example] : kExamples)
    EXPECT_TRUE(std::find(files.begin(), files.end(), name) != files.end()) << "no examples/" << name;
}

}  // namespace
}  // namespace forth::testing
