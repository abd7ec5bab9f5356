// display.h: the framebuffer device and the virtual terminal the library
// opened at vga_init, with what they held then, shared by the framebuffer
// paths and the console's ownership.
#pragma once

#include <linux/fb.h>
#include <linux/vt.h>

#include <cstdint>

#include "device.h"

namespace vgalib {

struct Display {
  const Device* device = nullptr;  // set while the framebuffer device is in use
  int framebuffer_fd = -1;
  int console_fd = -1;
  char framebuffer_path[256] = "";
  fb_var_screeninfo saved{};  // the device's settings at vga_init
  // The device's colour map at vga_init, when it has one, and whether the
  // library has put its own palette there since.
  bool has_saved_colours = false;
  std::uint16_t saved_colours[3][256]{};
  bool colours_changed = false;
  vt_mode saved_switching{};  // the console's switching at vga_init
};

extern Display display;

// On a console where the device cannot show a mode the user would see
// nothing and not know why: the reason goes to standard error, as
// "program: device: reason" (the reason in one or two parts). Signal-safe.
void tell(const char* reason, const char* more = "");

}  // namespace vgalib
