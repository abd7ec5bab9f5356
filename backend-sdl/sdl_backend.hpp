// forth-sdl's back-end: a 640 x 480, 8-bit SDL 1.2 window.
#pragma once

#include <SDL.h>

#include "kernel/machine.hpp"

namespace forth::sdl {

// Initialises SDL video, opens the window at hp x vp times `scale`, checks
// its surface and points `frame` at its pixels (scale 1) or at a picture of
// hp x vp that present() shows as blocks of scale x scale. Ends the program
// with a message on failure.
void video_init(int scale = 1);

// Brings everything drawn since the last time to the screen, in one update.
void present();

// The window rectangles that hold the bytes a drawing touched: rows of w bytes
// from `offset` (from the surface's first pixel), `stride` bytes apart, h of
// them, on a surface of `pitch` bytes a row and width x height pixels. At
// most three, clipped to the window, none empty. Returns how many.
int update_rects(std::int64_t offset, cell w, cell h, cell stride, int pitch, int width, int height, SDL_Rect out[3]);

// Ends the program with exit status 1 after writing message to standard
// output, and SDL's own reason (SDL_GetError) to standard error when it has
// one, when the condition holds.
void fail_if_set(long value, const char* message, std::size_t length);

}  // namespace forth::sdl
