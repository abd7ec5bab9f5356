// linux_device.cpp: the framebuffer device and the virtual terminal through
// the Linux system calls.
#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "device.h"

namespace vgalib {
namespace {

int open_framebuffer(const char* path) { return off_standard_streams(::open(path, O_RDWR | O_CLOEXEC)); }

// The controlling terminal, when it is a virtual terminal (KDGETMODE answers
// only there).  A pseudo-terminal, a serial line or no terminal at all fails.
int open_console() {
  int fd = off_standard_streams(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (fd < 0) return -1;
  int mode = 0;
  if (::ioctl(fd, KDGETMODE, &mode) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void close_fd(int fd) { ::close(fd); }

int result(int r) { return r < 0 ? -1 : 0; }

int get_screen_info(int fd, fb_var_screeninfo* var) { return result(::ioctl(fd, FBIOGET_VSCREENINFO, var)); }
int put_screen_info(int fd, fb_var_screeninfo* var) { return result(::ioctl(fd, FBIOPUT_VSCREENINFO, var)); }
int get_fixed_info(int fd, fb_fix_screeninfo* fix) { return result(::ioctl(fd, FBIOGET_FSCREENINFO, fix)); }
int get_colour_map(int fd, fb_cmap* cmap) { return result(::ioctl(fd, FBIOGETCMAP, cmap)); }
int put_colour_map(int fd, fb_cmap* cmap) { return result(::ioctl(fd, FBIOPUTCMAP, cmap)); }
int set_console_mode(int fd, int mode) { return result(::ioctl(fd, KDSETMODE, mode)); }
int get_switching(int fd, vt_mode* mode) { return result(::ioctl(fd, VT_GETMODE, mode)); }
int set_switching(int fd, const vt_mode* mode) { return result(::ioctl(fd, VT_SETMODE, mode)); }
int answer_switch(int fd, int answer) { return result(::ioctl(fd, VT_RELDISP, answer)); }

// The descriptor was opened through /dev/tty, so the terminal's own number
// comes from TIOCGDEV: virtual terminal N is minor N.
int is_active(int fd) {
  unsigned int device = 0;
  vt_stat state{};
  if (::ioctl(fd, TIOCGDEV, &device) < 0 || ::ioctl(fd, VT_GETSTATE, &state) < 0) return 0;
  return minor(device) == unsigned{state.v_active} ? 1 : 0;
}

int in_foreground(int fd) { return ::tcgetpgrp(fd) == ::getpgrp() ? 1 : 0; }

// By the terminal's own number, whatever name it was opened by (/dev/tty,
// /dev/console, /dev/ttyN): anything but a terminal has none.
int is_terminal(int console_fd, int fd) {
  unsigned int console = 0;
  unsigned int other = 0;
  if (::ioctl(console_fd, TIOCGDEV, &console) < 0 || ::ioctl(fd, TIOCGDEV, &other) < 0) return 0;
  return console == other ? 1 : 0;
}

void* map(int fd, std::size_t length, void* at) {
  const int fixed = at ? MAP_FIXED : 0;
  void* p = ::mmap(at, length, PROT_READ | PROT_WRITE, MAP_SHARED | fixed, fd, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void unmap(void* address, std::size_t length) { ::munmap(address, length); }

constexpr Device kLinuxDevice = {
    open_framebuffer,
    open_console,
    close_fd,
    get_screen_info,
    put_screen_info,
    get_fixed_info,
    get_colour_map,
    put_colour_map,
    set_console_mode,
    get_switching,
    set_switching,
    answer_switch,
    is_active,
    in_foreground,
    is_terminal,
    map,
    unmap,
};

}  // namespace

const Device& linux_device() { return kLinuxDevice; }

int off_standard_streams(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

}  // namespace vgalib
