// console_ownership.h: who holds the virtual terminal.  The library takes
// it for a graphics mode: the console in graphics mode (KD_GRAPHICS) and its
// switching under the library's control (VT_PROCESS).  It gives the console
// back when it is switched away (release) and takes it again when it comes
// back (acquire), gives it back before the process stops and takes it again
// once the process goes on in the foreground (job control), and gives it
// back for good on vga_restore.
#pragma once

#include <csignal>

#include "display.h"
#include "framebuffer_paths.h"
#include "modes.h"
#include "signal_handlers.h"

namespace vgalib {

// What the library holds of the console.  Read and changed by the signal
// handlers.
enum class Ownership : std::sig_atomic_t {
  none,                          // nothing: the console in text mode, with the terminal's own switching
  switching,                     // its switching only, while a mode change waits for the console to be on the screen
  shown,                         // all of it: the picture on the screen, the switching the library's
  shown_on_terminals_switching,  // the picture on the screen, but the terminal kept its switching
  away,     // the switching: a mode is wanted, but the console is switched away (or could not take it back)
  stopped,  // nothing, but a mode is wanted: the process stopped, or goes on in the background
};

// What happens to the console.
enum class ConsoleEvent {
  switching_taken,       // VT_SETMODE to VT_PROCESS
  switching_given_back,  // VT_SETMODE to what the console had at vga_init
  picture_shown,         // KD_GRAPHICS, the mode wanted
  picture_handed_back,   // KD_TEXT, the mode still wanted
  mode_dropped,          // the mode no longer wanted (TEXT, a failed mode, vga_restore)
};

// The ownership after an event.
constexpr Ownership after(Ownership now, ConsoleEvent event) {
  using enum Ownership;
  switch (event) {
    case ConsoleEvent::switching_taken:
      return now == none ? switching : now == stopped ? away : now == shown_on_terminals_switching ? shown : now;
    case ConsoleEvent::switching_given_back:
      return now == switching ? none : now == away ? stopped : now == shown ? shown_on_terminals_switching : now;
    case ConsoleEvent::picture_shown:
      return now == none || now == stopped     ? shown_on_terminals_switching
             : now == switching || now == away ? shown
                                               : now;
    case ConsoleEvent::picture_handed_back:
      return now == shown ? away : now == shown_on_terminals_switching ? stopped : now;
    case ConsoleEvent::mode_dropped:
      return now == away ? switching : now == stopped ? none : now;
  }
  return now;
}

constexpr bool picture_on_screen(Ownership o) {
  return o == Ownership::shown || o == Ownership::shown_on_terminals_switching;
}
constexpr bool mode_wanted(Ownership o) {
  return picture_on_screen(o) || o == Ownership::away || o == Ownership::stopped;
}
constexpr bool holds_switching(Ownership o) {
  return o == Ownership::switching || o == Ownership::shown || o == Ownership::away;
}

extern volatile Ownership ownership;

// Waits, with the signals held off by the caller (`block`), until the
// console is the foreground process's and on the screen, taking its
// switching as soon as the process is in the foreground: only then may a
// picture be shown, and the terminal tells the library when that is.
void wait_for_console(const SignalBlock& block);

// Puts the console in graphics mode for `m` and shows it there; nullptr
// once it shows, else why it cannot (and the console is given back).
const char* show_mode(const Mode& m);

// Gives the console back its text mode, its settings at vga_init and its own
// switching, for good: nothing takes it again before the next mode change.
// Signal-safe.  Every mode change comes here, with a device or without one
// (then only the presenting of a converted copy stops).
void give_console_back();

// Follows the console through the signal handlers (signal_handlers.h).
void follow_console();

}  // namespace vgalib
