// Keyboard lines edited as they are typed, as users of standard Forth
// systems expect: Backspace takes back the last character, on the screen
// too, and the arrows recall the lines entered before (Up goes back, Down
// forward again, past the newest to the line that was being typed). Off
// when the program starts: then every byte but the line feed is part of the
// line, as typed.
//
// The keys: Backspace is 8 or 127; the arrows are a terminal's sequences
// (ESC [ A and ESC [ B, or ESC O A and ESC O B), or the key codes kKeyUp
// and kKeyDown of a back-end that has no terminal (kernel/backend.hpp).
// Any other escape sequence is passed over. Ctrl-D (4) on an empty line
// ends the program as the end of the input does; later in a line it means
// nothing.
#pragma once

#include "kernel/machine.hpp"

namespace forth::line_editing {

void set_line_editing(bool on);
bool editing();

// Reads one line into tib up to vm.line_end, echoing and editing it as it
// is typed; false when more was typed than tib holds (what it holds then is
// not the line typed). A line of its own is remembered for recall.
bool read_edited_line();

// Forgets every line remembered: a fresh system.
void forget_lines();

}  // namespace forth::line_editing
