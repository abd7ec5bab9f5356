// forth-svga's back-end: a graphics mode of the Linux console, keys from
// standard input.
#pragma once

namespace forth::svga {

// Opens the video library in 320 x 200 with linear addressing and points
// `frame` at its graphics memory; the console variables keep their values
// until the driver prelude's setmode.
void display_init();

}  // namespace forth::svga
