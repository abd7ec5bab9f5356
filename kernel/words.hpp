// The kernel's built-in words written in C++. Each takes and leaves its
// arguments on the data stack (forth_machine); the stack effect is given in
// the table of built-in words.
#pragma once

#include <string_view>

#include "kernel/machine.hpp"

namespace forth {

// Prints len bytes at addr, one glyph each.
void type(const byte* addr, cell len);
inline void type(std::string_view s) { type(reinterpret_cast<const byte*>(s.data()), static_cast<cell>(s.size())); }

namespace words {
// dictionary and interpreter
void word();
void create();
void find();
void colon();
void right_bracket();
void x_comma();
// primitives
void cmove();
void type();
void s();
void depth();
void dot_s();
void dot();
void words();
// back-end
void key();
void bye();
// compiler macros
void semicolon();
void exit();
void left_bracket();
void does();
void then();
void if_();
}  // namespace words

}  // namespace forth
