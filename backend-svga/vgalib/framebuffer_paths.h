// framebuffer_paths.h: how a mode reaches the framebuffer device.  Either
// the device shows it at 8 bits a pixel and its memory is the graphics
// memory (direct), or an 8-bit copy is converted into the device's own
// pixels and presented (converted).  The console is the ownership's to give
// and take (console_ownership.h); these put the picture on the device once
// it is ours and take it off when it goes.  vga_present, which presents the
// converted copy, is defined with them.
#pragma once

#include <csignal>

#include "modes.h"
#include "signal_handlers.h"

namespace vgalib {

// Where the picture is.  Read by the signal handlers.
enum class Path : std::sig_atomic_t {
  none,          // on no device: the graphics memory is the library's own
  direct,        // the device's memory is the graphics memory
  direct_aside,  // direct, but while the console is away ordinary memory holding the picture is mapped in its place
  converted,     // a copy, converted onto the device
};

extern volatile Path path;
// Whether the converted copy is presented now (by vga_present and the timer):
// while the console shows it.  Set apart from the path, so that stopping is
// one store, as a signal handler may do at any moment.
extern volatile std::sig_atomic_t presenting;

// Puts `m` on the device, whose console is in graphics mode: directly where
// the device takes the mode, else as a converted copy.  nullptr once it
// shows, the picture cleared at picture_memory(); else why it cannot, with
// nothing of the device's kept.
const char* show_on_device(const Mode& m);

// The mode that was shown on the device once more, as it was set up, with
// its palette and picture.  Signal-safe.
bool show_again();

// No more presenting, ordinary memory holding the picture in the device's
// place on the direct path, and the device's settings, and its colour map
// where the library changed it, as they were at vga_init: the picture stays
// where it is drawn, unseen.  Signal-safe.  Each step can be taken again, so a handover cut short by a
// fault is finished by the next one.
void take_picture_off_device();

// The device's settings and colour map as they were at vga_init.  Signal-safe.
void put_saved_settings();

// No more presenting of a converted copy.  Signal-safe.
inline void stop_presenting() {
  presenting = 0;
  stop_present_timer();
}

// The first byte of the picture the device shows (or showed), or nullptr
// when the path is none.
unsigned char* picture_memory();

// Unmaps all the paths mapped; the path is none afterwards.
void release_device_memory();

}  // namespace vgalib
