// console_ownership.cpp: taking the console, giving it back, and following
// it through switches and job control.
#include "console_ownership.h"

#include <linux/kd.h>

#include "display.h"
#include "framebuffer_paths.h"

namespace vgalib {

volatile Ownership ownership = Ownership::none;

namespace {

const Device& device() { return *display.device; }

void happened(ConsoleEvent event) { ownership = after(ownership, event); }

// Back to text mode with the saved settings; the picture stays in the
// library's memory and drawing goes on there, unseen.  Signal-safe.  Each
// step can be taken again, so a handover cut short by a fault is finished by
// the next one.
void hand_back() {
  if (!picture_on_screen(ownership)) return;
  take_picture_off_device();
  device().set_console_mode(display.console_fd, KD_TEXT);
  happened(ConsoleEvent::picture_handed_back);
}

void take_switching() {
  if (holds_switching(ownership)) return;
  vt_mode mode{};
  mode.mode = VT_PROCESS;
  mode.relsig = static_cast<short>(kReleaseSignal);
  mode.acqsig = static_cast<short>(kAcquireSignal);
  if (device().set_switching(display.console_fd, &mode) == 0) happened(ConsoleEvent::switching_taken);
}

void give_back_switching() {
  if (!holds_switching(ownership)) return;
  happened(ConsoleEvent::switching_given_back);
  device().set_switching(display.console_fd, &display.saved_switching);
}

bool console_is_ours() {
  return device().in_foreground(display.console_fd) == 1 && device().is_active(display.console_fd) == 1;
}

// The console in graphics mode once more, when a mode is wanted and the
// console is ours.  Where the device no longer takes the mode, the console
// stays in text mode and drawing goes on unseen.  Signal-safe.
void take_console_back() {
  if (!mode_wanted(ownership) || picture_on_screen(ownership) || !console_is_ours()) return;
  if (device().set_console_mode(display.console_fd, KD_GRAPHICS) != 0) {
    tell("cannot show the picture again: the console cannot be put in graphics mode");
    return;
  }
  happened(ConsoleEvent::picture_shown);
  if (!show_again()) {
    tell("cannot show the picture again: the device no longer takes the mode");
    hand_back();
  }
}

// The handlers' side (signal_handlers.h); each runs with the library's
// signals held off.

void on_release() {
  if (!display.device) return;
  hand_back();
  device().answer_switch(display.console_fd, 1);
}

void on_acquire() {
  if (!display.device) return;
  device().answer_switch(display.console_fd, VT_ACKACQ);
  take_console_back();
}

void before_stop() {
  if (!display.device) return;
  hand_back();
  give_back_switching();
}

void after_continue() {
  if (!mode_wanted(ownership) || picture_on_screen(ownership) || !display.device ||
      device().in_foreground(display.console_fd) != 1)
    return;
  take_switching();
  take_console_back();
}

}  // namespace

void wait_for_console(const SignalBlock& block) {
  for (;;) {
    if (device().in_foreground(display.console_fd) == 1) take_switching();
    if (console_is_ours()) return;
    block.wait();
  }
}

const char* show_mode(const Mode& m) {
  if (device().set_console_mode(display.console_fd, KD_GRAPHICS) != 0)
    return "the console cannot be put in graphics mode";
  happened(ConsoleEvent::picture_shown);
  return show_on_device(m);
}

void give_console_back() {
  stop_presenting();
  if (!display.device) return;
  hand_back();
  give_back_switching();
  happened(ConsoleEvent::mode_dropped);
}

void follow_console() { install_console_followers({on_release, on_acquire, before_stop, after_continue}); }

}  // namespace vgalib
