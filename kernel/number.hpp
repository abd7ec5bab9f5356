// Text to number in the radix of `base` (or of a prefix), and `.`.
#pragma once

#include "kernel/machine.hpp"

namespace forth {

// Converts the len bytes at text; reads nothing beyond them. False when the
// text is not a number; `base` is as it was either way.
bool to_number(const byte* text, cell len, cell& value);

// Prints n signed in the radix of `base`, then a space.
void print_number(cell n);

}  // namespace forth
