// Reading docs/glossary.md as its tests need it: the entries of its tables
// and the examples of its code blocks. Written once for the tests of both
// programs.
#pragma once

#include <array>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/files.hpp"

namespace forth::testing {

// A row of a table whose first cell is a name in backquotes: "| `dup` | ( x
// -- x x ) | ... |".
struct GlossaryEntry {
  std::string name;
  std::string effect;
  int line;  // in the file, from 1
};

// The cells of a table row, "\|" standing for a bar inside a cell.
inline std::vector<std::string> table_cells(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  for (std::size_t i = 1; i < row.size(); ++i) {
    if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (row[i] == '|') {
      const auto first = cell.find_first_not_of(' ');
      cells.push_back(first == std::string::npos ? "" : cell.substr(first, cell.find_last_not_of(' ') - first + 1));
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  return cells;
}

inline std::vector<GlossaryEntry> glossary_entries(const std::string& text) {
  std::vector<GlossaryEntry> entries;
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.rfind("| `", 0) != 0) continue;
    const std::vector<std::string> cells = table_cells(line);
    if (cells.size() < 2 || cells[0].size() < 3 || cells[0].back() != '`') continue;
    entries.push_back({cells[0].substr(1, cells[0].size() - 2), cells[1], number});
  }
  return entries;
}

// The lines of each code block marked "forth", in order.
inline std::vector<std::vector<std::string>> glossary_examples(const std::string& text) {
  std::vector<std::vector<std::string>> blocks;
  std::istringstream in(text);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!inside && line == "```forth") {
      inside = true;
      blocks.emplace_back();
    } else if (inside && line == "```") {
      inside = false;
    } else if (inside) {
      blocks.back().push_back(line);
    }
  }
  return blocks;
}

// A row of the glossary's table of colours: "| 15 | white #FFFFFF | azure
// #006DFF |", each program's colour of the index as 8-bit red, green, blue.
struct GlossaryColour {
  int index;
  std::array<int, 3> svga, sdl;
};

// The colour "#RRGGBB" that ends a cell; false when it has none.
inline bool cell_colour(const std::string& cell, std::array<int, 3>& rgb) {
  const auto hash = cell.rfind('#');
  if (hash == std::string::npos || cell.size() != hash + 7) return false;
  for (int i = 0; i < 3; ++i) {
    const std::string hex = cell.substr(hash + 1 + 2 * static_cast<std::size_t>(i), 2);
    if (hex.find_first_not_of("0123456789ABCDEF") != std::string::npos) return false;
    rgb[static_cast<std::size_t>(i)] = std::stoi(hex, nullptr, 16);
  }
  return true;
}

inline std::vector<GlossaryColour> glossary_colours(const std::string& text) {
  std::vector<GlossaryColour> colours;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> cells = table_cells(line);
    if (line.rfind("| ", 0) != 0 || cells.size() != 3 || cells[0].empty() ||
        cells[0].find_first_not_of("0123456789") != std::string::npos)
      continue;
    GlossaryColour c{std::stoi(cells[0]), {}, {}};
    if (cell_colour(cells[1], c.svga) && cell_colour(cells[2], c.sdl)) colours.push_back(c);
  }
  return colours;
}

// What an example line says it prints: the text of its closing comment
// "( shows: TEXT )", or "" when it has none (it prints nothing).
inline std::string shown_by(const std::string& line) {
  const std::string mark = "( shows: ";
  const auto at = line.rfind(mark);
  if (at == std::string::npos || line.size() < at + mark.size() + 2 || line.substr(line.size() - 2) != " )") return "";
  return line.substr(at + mark.size(), line.size() - 2 - at - mark.size());
}

}  // namespace forth::testing
