// The prelude's words that the kernel and the console run or read by name:
// this is the one list of them. (A back-end's own word may run a phrase of
// its own the same way: forth-svga's `setmode`, in
// backend-svga/svga_backend.hpp.)
//
// The kernel has no subtraction, no division, no scrolling and no assembler
// of its own; the prelude defines them. A kernel word that needs one looks
// it up by name, in the forth chain as it stands when the word runs, so a
// definition made later takes the prelude's place: redefine `scroll`, and
// every later line break at the bottom of the screen runs yours; redefine
// `-`, and every later `then` computes its branch with it. A phrase's
// numbers are words too, looked up first: a word named `1` takes the place
// of the number in `then`'s "- 1 -". The glossary quotes each phrase, so
// that users know which names not to take. What recovery
// puts in order after a fault (the assembler's scratch pointer, the
// software stack of `>r`) is the prelude's too, found by name once it is
// there.
#pragma once

#include <string_view>

#include "kernel/dictionary.hpp"
#include "kernel/emitter.hpp"
#include "kernel/interpreter.hpp"
#include "kernel/machine.hpp"
#include "kernel/runtime.hpp"
#include "kernel/standard.hpp"

namespace forth::late_bound {

// A text of prelude words that a kernel or console word evaluates, and what
// becomes of what it leaves on the data stack.
struct Phrase {
  enum class Stack {
    result,   // the caller's: it pushed the phrase's arguments and takes what it leaves
    restored  // dropped: the stack is put back as it was before the phrase
  };
  std::string_view text;
  Stack stack;
};

// `cr` at the bottom of the screen ( -- ): the picture moves up and the
// cursor back onto the lowest text line. `cr` runs it whole, an interrupt
// waiting for its end: the prelude's scroll blanks the new line by setting
// `color` to the background for a moment.
inline constexpr Phrase kScroll{"scroll", Phrase::Stack::restored};

// `then` ( here mark -- offset ): the distance its `if`'s branch skips,
// from the branch's byte at `mark` to here.
inline constexpr Phrase kBranchOffset{"- 1 -", Phrase::Stack::result};

// `depth` and `.s` ( bytes 4 -- n ): the data stack's size in cells.
inline constexpr Phrase kDivide{"/", Phrase::Stack::result};

// `bytes` ( x -- ), once for each byte: "db," lays it down in the run-time
// assembler's scratch area. runtime.S evaluates this very text
// (forth_bytes_text, kernel/words.cpp) and finds db, itself, through the
// header cell and hash that kernel/layout.h gives for it
// (FORTH_DB_NAME_CELL, FORTH_DB_HASH); it hands over to forth_bytes_resume
// when evaluating it takes more than running db,.
inline constexpr Phrase kDbComma{{forth_bytes_text, 3}, Phrase::Stack::result};

// Evaluates the phrase's text as the words' own texts are evaluated (by the
// standard system, interpreted even while a definition is being compiled).
// Inline, so that it costs what evaluating the text in place costs.
inline void run(const Phrase& phrase) {
  if (standard_mode()) return standard::interpret_phrase(phrase.text, phrase.stack == Phrase::Stack::restored);
  if (phrase.stack == Phrase::Stack::result) return evaluate(phrase.text);
  const cell tos = vm.tos;
  const cell sp = vm.sp;
  evaluate(phrase.text);
  vm.tos = tos;
  vm.sp = sp;
}

// The prelude's created words whose cells the kernel reads or resets.
//
// The background colour: a fault's report that has lost the cursor blanks
// the top text line in it (read at every such report), and an edited
// keyboard line the cell of each character taken back.
inline constexpr std::string_view kBgColor = "bgColor";
// The run-time assembler's scratch pointer, and the cell holding where it
// rests: a fault puts the pointer back there, and definitions stay below
// it. Found once, after the core prelude.
inline constexpr std::string_view kOffset = "offset";
inline constexpr std::string_view kAsmbase = "asmbase";
// The software stack of `>r` and `r>`: a fault empties it. Found once,
// after the core prelude.
inline constexpr std::string_view kRsp = "rsp";

// The cells of the created word of that name (its data field), or null
// when there is no such word.
inline cell* cells_of(std::string_view name) {
  const cell h = find_header(*vm.forth_head, name);
  return h == 0 ? nullptr : ptr<cell>(data_field(header::code(h)));
}

// The value cell of the variable of that name, or null when the word of
// that name is no variable (a colon definition, say) or there is none.
inline cell* variable_cell(std::string_view name) {
  const cell h = find_header(*vm.forth_head, name);
  if (h == 0) return nullptr;
  const cell code = header::code(h);
  if (call_before(data_field(code)) != code || call_target(code) != code_addr(&do_var)) return nullptr;
  return ptr<cell>(data_field(code));
}

}  // namespace forth::late_bound
