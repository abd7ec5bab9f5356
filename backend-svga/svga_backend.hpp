// forth-svga's back-end: a graphics mode of the Linux console, keys from
// standard input.
#pragma once

#include "kernel/late_bound.hpp"
#include "kernel/machine.hpp"

namespace forth::svga {

// Opens the video library in 320 x 200 with linear addressing and points
// `frame` at its graphics memory; the console variables keep their values
// until the driver prelude's setmode.
void display_init();

// Whether the descriptor fd is the console that shows the picture (a file,
// a pipe or another terminal is not).
bool shows_picture_on(int fd);

// Keyboard lines edited by the program itself on the console that shows the
// picture, where the terminal would otherwise edit each line unseen and
// hand it over only at Return: the terminal gives every key as it is
// pressed, and echoes none (the picture shows the line). Its own settings
// come back whenever the program ends or stops, and again in force when it
// goes on. Call once the display is open.
void take_keyboard_terminal();

// Switches to the video library's mode: its graphics memory and its size in
// pixels. The test back-end has one of its own.
struct Mode {
  byte* memory;
  cell width;
  cell height;
};
Mode set_mode(cell mode);

// What `setmode` runs once the mode is set ( -- ): clears the screen in the
// new mode and reports its size, `W x H`, with the prelude's `clear` and
// `.`, late-bound as the kernel's own phrases are.
inline constexpr late_bound::Phrase kSetmodeReport{"clear hp @ . \" x \" type vp @ . cr",
                                                   late_bound::Phrase::Stack::result};

}  // namespace forth::svga

namespace forth::words {
// `setmode`, forth-svga's own word.
void setmode();
}  // namespace forth::words
