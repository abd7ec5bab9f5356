// vga.cpp: the library's calls, the modes, and where their graphics memory
// comes from: the memory file, the framebuffer device (framebuffer_paths.h,
// on a console the library holds: console_ownership.h), or ordinary memory.
#include "vga.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console_ownership.h"
#include "device.h"
#include "display.h"
#include "framebuffer_paths.h"
#include "memory.h"
#include "modes.h"
#include "signal_handlers.h"
#include "trace.h"

namespace vgalib {

// Graphics memory is written all over at once (a cleared screen), so its
// pages are made present in one go rather than one fault at a time.
Region map_anonymous(std::size_t length) {
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (p == MAP_FAILED) {
    trace_failure("mmap", "of memory");
    return {};
  }
  return {static_cast<unsigned char*>(p), length};
}

namespace {

// Sizes the file.  Growing it past the process's file size limit fails
// instead of ending the process with SIGXFSZ.
bool resize_file(int fd, std::size_t length) {
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &previous);
  const bool resized = ftruncate(fd, static_cast<off_t>(length)) == 0;
  if (!resized) trace_failure("ftruncate", "of the memory file");
  sigaction(SIGXFSZ, &previous, nullptr);
  return resized;
}

// The file, cut or grown to the mode's size and cleared, as the memory.
Region map_file(int fd, std::size_t length) {
  if (!resize_file(fd, length)) return {};
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    trace_failure("mmap", "of the memory file");
    return {};
  }
  std::memset(p, 0, length);
  return {static_cast<unsigned char*>(p), length};
}

struct State {
  const Device* next_device = nullptr;  // what the next vga_init probes
  bool initialised = false;
  int file_fd = -1;  // the file VGA_MEMORY_FILE names, when it is in use
  const Mode* mode = &kModes[0];
  unsigned char* graphics_memory = nullptr;
  Region own;  // the graphics memory when no device shows it: ordinary memory or the file
};

State state;

// Where the graphics memory is: on the framebuffer device of a virtual
// terminal, in the memory file, or else in ordinary memory that no one sees.
bool on_framebuffer() { return display.device != nullptr; }
bool on_file() { return state.file_fd >= 0; }

void release_memory() {
  if (state.own.base) munmap(state.own.base, state.own.length);
  state.own = {};
  if (path != Path::none) release_device_memory();
  state.graphics_memory = nullptr;
}

// The memory file as TEXT leaves it, whatever ends the program (a signal
// too): its 80 x 25 bytes, cleared. Drawing may go on at the same address,
// in ordinary memory that takes the file's place. Only calls a signal
// handler may make.
void leave_file_in_text_mode() {
  if (!on_file()) return;
  const std::size_t text = size_of(kModes[0]);
  if (state.own.base && state.own.length != text) {
    void* p =
        mmap(state.own.base, state.own.length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (p == MAP_FAILED) trace_failure("mmap", "of memory");
  }
  if (state.own.length != text && resize_file(state.file_fd, 0)) resize_file(state.file_fd, text);
}

// Gives the current mode its memory; the caller holds off the signals.
bool set_up_mode(const Mode& m, const SignalBlock& block) {
  const bool graphics = on_framebuffer() && m.number != TEXT;
  if (graphics) wait_for_console(block);
  stop_presenting();
  release_memory();
  state.mode = &m;
  if (graphics) {
    const char* reason = show_mode(m);
    if (!reason) {
      state.graphics_memory = picture_memory();
      return true;
    }
    char what[48];
    std::snprintf(what, sizeof what, "cannot show %ux%u: ", m.width, m.height);
    tell(what, reason);
  }
  give_console_back();
  if (on_file()) state.own = map_file(state.file_fd, size_of(m));
  if (!state.own.base) state.own = map_anonymous(size_of(m));
  state.graphics_memory = state.own.base;
  return state.graphics_memory != nullptr;
}

// Opens the framebuffer device and the console; both or neither. A device
// that is there but cannot be used is reported.
void probe_framebuffer(const Device& device) {
  const char* path = std::getenv("FRAMEBUFFER");
  if (!path || !*path) path = "/dev/fb0";
  std::snprintf(display.framebuffer_path, sizeof display.framebuffer_path, "%s", path);
  int fb = device.open_framebuffer(path);
  if (fb < 0) {
    const int error = errno;
    if (error != ENOENT && error != ENODEV && error != ENXIO) {
      tell(std::strerror(error));
    } else if (device.is_virtual_terminal(STDIN_FILENO)) {
      // Typed at a console that has no framebuffer (text mode, nomodeset):
      // the user would see only the terminal's echo and not know why. With
      // no terminal the memory is drawn into on purpose, for no one to see.
      write_line({program_invocation_short_name, ": no framebuffer device: ", path, ": ", std::strerror(error)});
    }
    return;
  }
  fb_var_screeninfo saved{};
  if (device.get_screen_info(fb, &saved) != 0) {
    tell("not a framebuffer device");
    device.close(fb);
    return;
  }
  int console = device.open_console();
  vt_mode own_switching{};
  if (console >= 0 && device.get_switching(console, &own_switching) != 0) {
    device.close(console);
    console = -1;
  }
  if (console < 0) {
    tell("cannot show graphics: the program is not on a virtual terminal");
    device.close(fb);
    return;
  }
  display.device = &device;
  display.framebuffer_fd = fb;
  display.console_fd = console;
  display.saved = saved;
  display.saved_switching = own_switching;
  fb_cmap cmap = {0, 256, display.saved_colours[0], display.saved_colours[1], display.saved_colours[2], nullptr};
  display.has_saved_colours = device.get_colour_map(fb, &cmap) == 0;
  follow_console();
}

}  // namespace

void use_device(const Device* device) {
  if (state.initialised) {
    SignalBlock block;
    give_console_back();
    release_memory();
    if (state.file_fd >= 0) close(state.file_fd);
    if (display.framebuffer_fd >= 0) display.device->close(display.framebuffer_fd);
    if (display.console_fd >= 0) display.device->close(display.console_fd);
    state = State{};
    display = Display{};
    ownership = Ownership::none;
  }
  state.next_device = device;
}

}  // namespace vgalib

using vgalib::state;

extern "C" {

int vga_init(void) {
  if (state.initialised) return 0;
  vgalib::SignalBlock block;
  state.initialised = true;
  vgalib::start_tracing();
  vgalib::install_console_guards();
  if (const char* file = std::getenv("VGA_MEMORY_FILE"); file && *file) {
    state.file_fd = vgalib::off_standard_streams(open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!vgalib::on_file()) vgalib::trace_failure("open", file);
  } else {
    vgalib::probe_framebuffer(state.next_device ? *state.next_device : vgalib::linux_device());
  }
  if (!vgalib::on_framebuffer()) vgalib::ignore_console_switching();
  vgalib::set_up_mode(vgalib::kModes[0], block);
  return 0;
}

int vga_setmode(int mode) {
  const vgalib::Mode* m = vgalib::find_mode(mode);
  if (!m) return -1;
  vga_init();
  vgalib::SignalBlock block;
  return vgalib::set_up_mode(*m, block) ? 0 : -1;
}

int vga_setlinearaddressing(void) {
  vga_init();
  return static_cast<int>(vgalib::size_of(*state.mode));
}

unsigned char* vga_getgraphmem(void) {
  vga_init();
  return state.graphics_memory;
}

// vga_present is the framebuffer paths' (framebuffer_paths.cpp).

int vga_getxdim(void) { return static_cast<int>(state.mode->width); }

int vga_getydim(void) { return static_cast<int>(state.mode->height); }

int vga_shows_on(int fd) {
  vga_init();
  if (!vgalib::on_framebuffer()) return 0;
  return vgalib::display.device->is_terminal(vgalib::display.console_fd, fd);
}

void vga_restore(void) {
  vgalib::SignalBlock block;
  vgalib::give_console_back();
  vgalib::leave_file_in_text_mode();
}

}  // extern "C"
