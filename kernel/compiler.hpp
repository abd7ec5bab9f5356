// The compile loop and the state it keeps between words.
#pragma once

#include "kernel/machine.hpp"

namespace forth::compiler {

// Forgets any definition in progress (start-up, and before each test).
void reset();

// Ends compile mode the way a compile error does, rolling back the
// definition that `:` began; used when an evaluated text ends inside one.
void abandon();

}  // namespace forth::compiler
