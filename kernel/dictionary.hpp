// Headers, the two chains, look-up and create.
#pragma once

#include <string_view>

#include "kernel/layout.h"
#include "kernel/machine.hpp"

namespace forth {

// A header: link (4 bytes), code address (4), name length (1), name bytes.
namespace header {
inline constexpr cell kLink = FORTH_HEADER_LINK;
inline constexpr cell kCode = FORTH_HEADER_CODE;
inline constexpr cell kLength = FORTH_HEADER_LENGTH;
inline constexpr cell kName = FORTH_HEADER_NAME;
static_assert(kCode == kLink + sizeof(cell) && kLength == kCode + sizeof(cell) && kName == kLength + 1,
              "link, code address, length byte and name follow each other");
inline cell link(cell h) { return *ptr<cell>(h + kLink); }
inline cell code(cell h) { return *ptr<cell>(h + kCode); }
inline byte length(cell h) { return *ptr(h + kLength); }
inline const byte* name(cell h) { return ptr(h + kName); }
}  // namespace header

// Newest header of the chain whose head is `head` that carries the name, or 0.
cell find_header(cell head, const byte* name, cell len);

// The number of different headers in the chain whose head is `head`, which
// ends at a link of 0 or, made so by user code, where it comes round again.
cell chain_length(cell head);

inline cell find_header(cell head, std::string_view s) {
  return find_header(head, reinterpret_cast<const byte*>(s.data()), static_cast<cell>(s.size()));
}

// Code address of the named word in the forth or the macro chain, 0 if none.
cell find(const byte* name, cell len);
cell find_macro(const byte* name, cell len);
// The newest header of the forth chain that carries the name, or 0: what
// find looks up, as a header.
cell find_forth_header(const byte* name, cell len);
inline cell find(std::string_view s) {
  return find(reinterpret_cast<const byte*>(s.data()), static_cast<cell>(s.size()));
}

// Writes a header at `at` for code at `code`, links it into the chain whose
// head is `*chain`, and advances `at` past it.
void link_header(cell& at, cell* chain, const byte* name, cell len, cell code);

// Drops the look-up index (a fresh system starts without one).
void forget_index();

// Defines the name as a variable-like word: a header at `d`, a call to
// do_var at `h`. False, and nothing written, when the header would not fit
// in the header space or the call below the code limit.
bool define(const byte* name, cell len);

// create: parses a name and defines it. A name that does not fit abandons
// what runs, reported as a compile error, and leaves nothing of it behind.
void create();

}  // namespace forth
