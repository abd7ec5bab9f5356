// linux_device.cpp: the framebuffer device and the virtual terminal through
// the Linux system calls.
#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "device.h"
#include "trace.h"

namespace vgalib {
namespace {

int open_framebuffer(const char* path) {
  const int fd = off_standard_streams(::open(path, O_RDWR | O_CLOEXEC));
  if (fd < 0) trace_failure("open", path);
  return fd;
}

// The controlling terminal, when it is a virtual terminal (KDGETMODE answers
// only there).  A pseudo-terminal, a serial line or no terminal at all fails.
int open_console() {
  int fd = off_standard_streams(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (fd < 0) {
    trace_failure("open", "/dev/tty");
    return -1;
  }
  int mode = 0;
  if (::ioctl(fd, KDGETMODE, &mode) < 0) {
    trace_failure("KDGETMODE");
    ::close(fd);
    return -1;
  }
  return fd;
}

void close_fd(int fd) { ::close(fd); }

// An ioctl's result as the device's calls give it, a failure traced by the
// request's name.
int result(int r, const char* request) {
  if (r >= 0) return 0;
  trace_failure(request);
  return -1;
}

int get_screen_info(int fd, fb_var_screeninfo* var) {
  return result(::ioctl(fd, FBIOGET_VSCREENINFO, var), "FBIOGET_VSCREENINFO");
}
int put_screen_info(int fd, fb_var_screeninfo* var) {
  return result(::ioctl(fd, FBIOPUT_VSCREENINFO, var), "FBIOPUT_VSCREENINFO");
}
int get_fixed_info(int fd, fb_fix_screeninfo* fix) {
  return result(::ioctl(fd, FBIOGET_FSCREENINFO, fix), "FBIOGET_FSCREENINFO");
}
int get_colour_map(int fd, fb_cmap* cmap) { return result(::ioctl(fd, FBIOGETCMAP, cmap), "FBIOGETCMAP"); }
int put_colour_map(int fd, fb_cmap* cmap) { return result(::ioctl(fd, FBIOPUTCMAP, cmap), "FBIOPUTCMAP"); }
int set_console_mode(int fd, int mode) { return result(::ioctl(fd, KDSETMODE, mode), "KDSETMODE"); }
int get_switching(int fd, vt_mode* mode) { return result(::ioctl(fd, VT_GETMODE, mode), "VT_GETMODE"); }
int set_switching(int fd, const vt_mode* mode) { return result(::ioctl(fd, VT_SETMODE, mode), "VT_SETMODE"); }
int answer_switch(int fd, int answer) { return result(::ioctl(fd, VT_RELDISP, answer), "VT_RELDISP"); }

// The descriptor was opened through /dev/tty, so the terminal's own number
// comes from TIOCGDEV: virtual terminal N is minor N.
int is_active(int fd) {
  unsigned int device = 0;
  vt_stat state{};
  if (result(::ioctl(fd, TIOCGDEV, &device), "TIOCGDEV") != 0 ||
      result(::ioctl(fd, VT_GETSTATE, &state), "VT_GETSTATE") != 0)
    return 0;
  return minor(device) == unsigned{state.v_active} ? 1 : 0;
}

int in_foreground(int fd) {
  const pid_t group = ::tcgetpgrp(fd);
  if (group < 0) trace_failure("tcgetpgrp");
  return group == ::getpgrp() ? 1 : 0;
}

// By the terminal's own number, whatever name it was opened by (/dev/tty,
// /dev/console, /dev/ttyN): anything but a terminal has none, which is no
// failure worth telling.
int is_terminal(int console_fd, int fd) {
  unsigned int console = 0;
  unsigned int other = 0;
  if (result(::ioctl(console_fd, TIOCGDEV, &console), "TIOCGDEV") != 0 || ::ioctl(fd, TIOCGDEV, &other) < 0) return 0;
  return console == other ? 1 : 0;
}

// KDGETMODE answers on a virtual terminal only; anything else is no failure
// worth telling.
int is_virtual_terminal(int fd) {
  int mode = 0;
  return ::ioctl(fd, KDGETMODE, &mode) == 0 ? 1 : 0;
}

void* map(int fd, std::size_t length, void* at) {
  const int fixed = at ? MAP_FIXED : 0;
  void* p = ::mmap(at, length, PROT_READ | PROT_WRITE, MAP_SHARED | fixed, fd, 0);
  if (p != MAP_FAILED) return p;
  trace_failure("mmap", "of the device");
  return nullptr;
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
    is_virtual_terminal,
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
