#include "backend-svga/svga_backend.hpp"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "kernel/backend.hpp"
#include "kernel/diagnostics.hpp"
#include "kernel/input.hpp"
#include "kernel/output_copy.hpp"
#include "vga.h"

namespace forth::svga {

namespace {

// The mode set last: the one to go back to when another cannot be set up.
int current_mode = G320x200x256;

// The keyboard terminal's settings as the program found them, and whether
// the program's own are in force (take_keyboard_terminal).
termios found_settings;
volatile sig_atomic_t own_settings = 0;

// Safe in a signal handler, as tcsetattr is.
void put_back_settings() {
  if (own_settings == 0) return;
  tcsetattr(0, TCSANOW, &found_settings);
  own_settings = 0;
}

void put_own_settings() {
  termios own = found_settings;
  // Keys one by one, unechoed; Ctrl-C, Ctrl-Z and Ctrl-\ still signal, and
  // Return still comes as a line feed.
  own.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  own.c_cc[VMIN] = 1;
  own.c_cc[VTIME] = 0;
  if (tcsetattr(0, TCSANOW, &own) == 0) own_settings = 1;
}

// The video library's handlers for the signals that end or stop the
// program, run after the terminal's settings are back.
struct sigaction library_action[NSIG];

void run_library_action(int signal_number) {
  const struct sigaction& a = library_action[signal_number];
  if (a.sa_handler != SIG_DFL) return a.sa_handler(signal_number);
  // The default action, once this handler has returned.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

extern "C" void end_with_settings_back(int signal_number) {
  put_back_settings();
  run_library_action(signal_number);
}

// The library gives the console back and stops in its handler; once the
// program goes on, its own settings are in force again.
extern "C" void stop_with_settings_back(int signal_number) {
  const int saved_errno = errno;
  put_back_settings();
  run_library_action(signal_number);
  put_own_settings();
  errno = saved_errno;
}

extern "C" void put_back_settings_at_exit() { put_back_settings(); }

// In front of the library's handler for the signal (or its default action),
// with the same signals held off; a signal that is ignored stays so, and one
// with a handler of SA_SIGINFO's kind is no library's.
void guard_settings(int signal_number, void (*handler)(int)) {
  struct sigaction& before = library_action[signal_number];
  sigaction(signal_number, nullptr, &before);
  if (before.sa_handler == SIG_IGN || (before.sa_flags & SA_SIGINFO)) return;
  struct sigaction guard = before;
  guard.sa_handler = handler;
  guard.sa_flags |= SA_RESTART | SA_ONSTACK;
  sigaction(signal_number, &guard, nullptr);
}

[[noreturn]] void leave(int status) {
  put_back_settings();
  vga_setmode(TEXT);
  _exit(status);
}

// Whether vga_setmode(mode) set the mode up. A known mode fails only where
// there is no memory for its picture, and then the mode before it is gone
// too (a mode number the library does not know changes nothing).
bool set_up(int mode) { return vga_setmode(mode) == 0 && vga_getgraphmem() != nullptr; }

// "forth-svga: mode N (WxH): no memory for the picture", then what became
// of the mode before, between `before` and `after`: its number and the size
// vgalib reports now. Made on the stack, with nothing taken from the heap,
// which may be as short of memory as the mode was; dropped where a full
// standard error would stop the session.
void tell_no_memory(int mode, int width, int height, const char* before, const char* after) {
  char line[160];
  const int n = std::snprintf(line,
                              sizeof line,
                              "forth-svga: mode %d (%dx%d): no memory for the picture%s%d (%dx%d)%s\n",
                              mode,
                              width,
                              height,
                              before,
                              current_mode,
                              vga_getxdim(),
                              vga_getydim(),
                              after);
  if (n > 0) diagnostics::write_now({line, std::min(static_cast<std::size_t>(n), sizeof line - 1)});
}

}  // namespace

Mode set_mode(cell mode) {
  const int wanted = static_cast<int>(mode);
  if (set_up(wanted)) {
    current_mode = wanted;
  } else if (!vga_getgraphmem()) {
    // No memory for the new mode's picture: the session goes on in the mode
    // it had, or, where even that cannot be had again, ends as a failed
    // start does, the console back in text mode.
    const int width = vga_getxdim(), height = vga_getydim();
    if (!set_up(current_mode)) {
      tell_no_memory(wanted, width, height, ", nor for mode ", " again");
      leave(1);
    }
    // Nothing may be written under the picture.
    if (!shows_picture_on(2)) tell_no_memory(wanted, width, height, "; mode ", " kept");
  }
  vga_setlinearaddressing();
  return {vga_getgraphmem(), static_cast<cell>(vga_getxdim()), static_cast<cell>(vga_getydim())};
}

void display_init() {
  vga_init();
  // Nothing could be drawn: the program ends before it starts, as forth-sdl
  // does when SDL fails it.
  if (!set_up(G320x200x256)) {
    char line[96];
    const int n = std::snprintf(line,
                                sizeof line,
                                "forth-svga: mode %d (%dx%d): no memory for the picture\n",
                                G320x200x256,
                                vga_getxdim(),
                                vga_getydim());
    if (n > 0) diagnostics::write_now({line, std::min(static_cast<std::size_t>(n), sizeof line - 1)});
    leave(1);
  }
  vga_setlinearaddressing();
  *vm.frame = addr_of(vga_getgraphmem());
}

bool shows_picture_on(int fd) { return vga_shows_on(fd) == 1; }

void take_keyboard_terminal() {
  if (tcgetattr(0, &found_settings) != 0) return;
  for (int s : {SIGTERM, SIGHUP, SIGQUIT}) guard_settings(s, end_with_settings_back);
  guard_settings(SIGTSTP, stop_with_settings_back);
  std::atexit(put_back_settings_at_exit);
  put_own_settings();
}

}  // namespace forth::svga

namespace forth::backend {

cell key() {
  // Whatever was drawn is on the screen while the program waits.
  vga_present();
  for (;;) {
    // A read that found nothing would block where an interrupt cannot end it.
    const input::Wait wait = input::wait_for_input(0, -1);
    if (wait == input::Wait::failed) {
      const std::string line =
          std::string("forth-svga: cannot wait for standard input: ") + std::strerror(errno) + "\n";
      diagnostics::write_now(line);
      svga::leave(1);
    }
    if (wait != input::Wait::ready) continue;
    byte c;
    const ssize_t n = ::read(0, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    // The end of the input ends the session as bye does; a failed read is
    // no success.
    if (n == 0) output_copy::end_session();
    svga::leave(n == 0 ? 0 : 1);
  }
}

bool key_ready() {
  vga_present();
  return input::wait_for_input(0, 0) == input::Wait::ready;
}

void bye() { svga::leave(0); }

Framebuffer framebuffer() {
  return {vga_getgraphmem(), static_cast<std::size_t>(vga_getxdim()) * static_cast<std::size_t>(vga_getydim())};
}

void after_fault() {}

void fatal_fault() {
  svga::put_back_settings();
  vga_restore();
}

// What is drawn into the graphics memory is on the screen (or copied there by
// vga_present when the program next waits for a key).
void draw_begin(byte*, cell, cell, cell) {}

void draw_end() {}

}  // namespace forth::backend
