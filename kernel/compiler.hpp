// The compile loop and the state it keeps between words.
#pragma once

#include "kernel/machine.hpp"

namespace forth::compiler {

// Forgets any definition in progress (start-up, and before each test).
void reset();

// Ends compile mode the way a compile error does, rolling back the
// definition that `:` or `create` began; used when an evaluated text ends
// inside one, and when a fault abandons what runs.
void abandon();

// Remembers the dictionary as it is, unless a definition in progress already
// did; true when this call did. keep_definition() then forgets it: the
// definition is complete.
bool remember_dictionary();
void keep_definition();

// A compile error's report: the word as typed and "?", and a new line.
void report_error(const byte* name, cell len);

// Whether n more bytes of code fit at `h`, below the code limit.
bool code_fits(cell n);

}  // namespace forth::compiler
