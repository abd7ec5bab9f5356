// The glossary (docs/glossary.md) against the running programs: an entry for
// every word that `words` lists and for every macro, none for a word that is
// not there, and every example giving what it says it gives when typed.
// forth-sdl's listing is checked by its own end-to-end test.
#include "tests/glossary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/chains.hpp"
#include "tests/programs/program.hpp"

namespace forth::testing {
namespace {

// Every name `words` lists in a forth-svga just started with args, newest
// first: the listing follows the echo of "words" from pixel row 16 on, one
// run of full rows of 80 characters.
std::vector<std::string> listed_words(const std::vector<std::string>& args) {
  Svga svga(args);
  svga.type("words\n");
  EXPECT_TRUE(svga.idle()) << "forth-svga never came back for a key";
  const Picture s = svga.screen();
  EXPECT_TRUE(s.valid());
  std::string listing;
  for (int y = 16; s.valid() && y < s.height; y += 8) {
    std::string row = s.row(y);
    if (row.empty()) break;
    row.resize(static_cast<std::size_t>(s.width / 8), ' ');
    listing += row;
  }
  std::istringstream names(listing);
  std::vector<std::string> words;
  for (std::string name; names >> name;) words.push_back(name);
  return words;
}

std::map<std::string, GlossaryEntry> entries_by_name() {
  std::map<std::string, GlossaryEntry> by_name;
  for (const GlossaryEntry& e : glossary_entries(file_text(glossary_path()))) {
    const auto [at, fresh] = by_name.emplace(e.name, e);
    EXPECT_TRUE(fresh) << "`" << e.name << "` has entries on lines " << at->second.line << " and " << e.line;
  }
  return by_name;
}

// forth-svga as it starts, and with the library of --fast.
const std::vector<std::string> kWays[] = {{}, {"--fast"}};

// Each manual page's table of the first 16 colours is the glossary's:
// "INDEX  NAME #RRGGBB  NAME #RRGGBB" lines, forth-svga's colour first.
TEST(Glossary, TheManualPagesGiveItsColours) {
  const auto colours = glossary_colours(file_text(glossary_path()));
  ASSERT_EQ(colours.size(), 16u) << "no table of colours in " << glossary_path();
  std::string want;
  for (const auto& c : colours) {
    char line[64];
    std::snprintf(line,
                  sizeof line,
                  "%d #%02X%02X%02X #%02X%02X%02X\n",
                  c.index,
                  c.svga[0],
                  c.svga[1],
                  c.svga[2],
                  c.sdl[0],
                  c.sdl[1],
                  c.sdl[2]);
    want += line;
  }
  // The manual pages' sources stay in the source tree: a package holds them
  // completed and compressed, beside no glossary.
  const std::filesystem::path docs = std::filesystem::path(FORTH_GLOSSARY).parent_path();
  for (const char* page : {"forth-sdl.1.in", "forth-svga.1.in"}) {
    SCOPED_TRACE(page);
    std::istringstream in(file_text((docs / page).string()));
    std::string got;
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])) || line.find('#') == std::string::npos)
        continue;
      std::istringstream words(line);
      std::string word, kept;
      words >> kept;
      while (words >> word)
        if (word[0] == '#') kept += " " + word;
      got += kept + "\n";
    }
    EXPECT_EQ(got, want);
  }
}

TEST(Glossary, HasAnEntryForEveryWordAndMacro) {
  const auto entries = entries_by_name();
  ASSERT_GT(entries.size(), 100u) << "no glossary at " << glossary_path();
  for (const auto& args : kWays) {
    SCOPED_TRACE(args.empty() ? "as it starts" : args.front());
    const std::vector<std::string> words = listed_words(args);
    ASSERT_GT(words.size(), builtin_forth_chain(System::svga).size()) << "the listing was not read";
    // The listing ends with the built-in chain.
    EXPECT_EQ(words.back(), builtin_forth_chain(System::svga).back());
    for (const std::string& w : words) EXPECT_TRUE(entries.contains(w)) << "no entry for `" << w << "`";
  }
  for (const std::string& m : kBuiltinMacroChain)
    EXPECT_TRUE(entries.contains(m)) << "no entry for macro `" << m << "`";
}

TEST(Glossary, DescribesNoWordThatIsNotThere) {
  // forth-svga's words are forth-sdl's and `setmode`.
  std::set<std::string> known;
  for (const auto& args : kWays) {
    const std::vector<std::string> words = listed_words(args);
    known.insert(words.begin(), words.end());
  }
  known.insert(kBuiltinMacroChain.begin(), kBuiltinMacroChain.end());
  for (const auto& [name, entry] : entries_by_name())
    EXPECT_TRUE(known.contains(name)) << "line " << entry.line << ": `" << name << "` is no word";
}

TEST(Glossary, GivesEveryWordAStackEffect) {
  for (const auto& [name, entry] : entries_by_name()) {
    const std::string& e = entry.effect;
    EXPECT_TRUE(e.size() >= 6 && e.rfind("( ", 0) == 0 && e.find("--") != std::string::npos &&
                e.substr(e.size() - 2) == " )")
        << "line " << entry.line << ": `" << name << "` has the effect \"" << e << "\"";
  }
}

// Each block of examples in a forth-svga of its own, line after line. Before
// each line `clear` puts the cursor on the first text line, so that the
// echo stands on row 8 and what the line prints follows from row 16.
TEST(Glossary, ExamplesGiveWhatTheySay) {
  const auto blocks = glossary_examples(file_text(glossary_path()));
  ASSERT_GE(blocks.size(), 5u);
  for (const auto& block : blocks) {
    Svga svga({});
    for (const std::string& line : block) {
      SCOPED_TRACE(line);
      ASSERT_LE(line.size(), 80u) << "an example must fit on one line of the screen";
      svga.type("clear\n");
      ASSERT_TRUE(svga.idle());
      svga.type(line + "\n");
      ASSERT_TRUE(svga.idle());
      const Picture s = svga.screen();
      ASSERT_TRUE(s.valid());
      EXPECT_EQ(s.row(8), line);
      std::vector<std::string> rows;
      for (int y = 16; y < s.height; y += 8) rows.push_back(s.row(y));
      while (!rows.empty() && rows.back().empty()) rows.pop_back();
      const auto first = std::find_if(rows.begin(), rows.end(), [](const std::string& r) { return !r.empty(); });
      std::string printed;
      for (auto r = first; r != rows.end(); ++r) printed += (r == first ? "" : "\n") + *r;
      EXPECT_EQ(printed, shown_by(line));
    }
    EXPECT_EQ(svga.errors(), "") << "the keyboard's mistakes are the screen's alone";
  }
}

}  // namespace
}  // namespace forth::testing
