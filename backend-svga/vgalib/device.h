// device.h: the library's only way to reach the framebuffer device and the
// virtual terminal.  The real implementation (linux_device.cpp) makes the
// system calls; a test can hand the library another one.
#pragma once

#include <linux/fb.h>
#include <linux/vt.h>

#include <cstddef>

namespace vgalib {

// Every call returns 0 (or a descriptor / an address) on success and -1 (or
// nullptr) on failure.  All but the two opens are made from signal handlers
// too, so they must be safe there.
struct Device {
  // Opens the framebuffer device at `path` for reading and writing.
  int (*open_framebuffer)(const char* path);
  // Opens the process's virtual terminal; fails when it has none.
  int (*open_console)();
  void (*close)(int fd);

  // FBIOGET_VSCREENINFO, FBIOPUT_VSCREENINFO, FBIOGET_FSCREENINFO,
  // FBIOGETCMAP, FBIOPUTCMAP.
  int (*get_screen_info)(int fd, fb_var_screeninfo* var);
  int (*put_screen_info)(int fd, fb_var_screeninfo* var);
  int (*get_fixed_info)(int fd, fb_fix_screeninfo* fix);
  int (*get_colour_map)(int fd, fb_cmap* cmap);
  int (*put_colour_map)(int fd, fb_cmap* cmap);

  // KDSETMODE with KD_TEXT or KD_GRAPHICS on the console.
  int (*set_console_mode)(int fd, int mode);
  // VT_GETMODE and VT_SETMODE: who decides when the console is switched.
  int (*get_switching)(int fd, vt_mode* mode);
  int (*set_switching)(int fd, const vt_mode* mode);
  // VT_RELDISP: 1 lets a switch away go ahead, VT_ACKACQ acknowledges one back.
  int (*answer_switch)(int fd, int answer);
  // 1 when the console is the one on the screen, else 0.
  int (*is_active)(int fd);
  // 1 when the process is in the console's foreground process group, else 0.
  int (*in_foreground)(int fd);
  // 1 when the descriptor fd is the same terminal as the console, else 0.
  int (*is_terminal)(int console_fd, int fd);
  // 1 when the descriptor fd is a virtual terminal, else 0.
  int (*is_virtual_terminal)(int fd);

  // Maps `length` bytes of the device from offset 0, shared and writable: at
  // `at` in place of what was mapped there, or anywhere when it is nullptr.
  void* (*map)(int fd, std::size_t length, void* at);
  void (*unmap)(void* address, std::size_t length);
};

// The device reached through the Linux system calls.
const Device& linux_device();

// Ends the library's use of its current device (back to TEXT and its saved
// settings, descriptors closed, memory released) and makes the next vga_init
// look for the display through `device`, or through linux_device() when it is
// nullptr.  For tests; the library itself only ever uses linux_device().
void use_device(const Device* device);

// `fd` itself, or a close-on-exec copy of it at 3 or above when it is one of
// the standard streams' numbers (which a program started without them would
// hand out first); -1 stays -1.
int off_standard_streams(int fd);

}  // namespace vgalib
