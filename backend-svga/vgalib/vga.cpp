// vga.cpp: the modes, where their graphics memory comes from, and the
// switching of the console between text and graphics.
#include "vga.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "device.h"
#include "modes.h"
#include "palette.h"
#include "pixel_conversion.h"
#include "signal_handlers.h"

namespace vgalib {
namespace {

enum class Source {
  memory,       // ordinary memory that no one sees
  file,         // the file VGA_MEMORY_FILE names
  framebuffer,  // the framebuffer device on a virtual terminal
};

struct Region {
  unsigned char* base = nullptr;
  std::size_t length = 0;
};

struct State {
  const Device* next_device = nullptr;  // what the next vga_init probes
  bool initialised = false;
  Source source = Source::memory;
  const Device* device = nullptr;  // set when source is framebuffer
  int file_fd = -1;
  int framebuffer_fd = -1;
  int console_fd = -1;
  fb_var_screeninfo saved{};  // the device's settings at vga_init

  const Mode* mode = &kModes[0];
  unsigned char* graphics_memory = nullptr;
  Region own;     // anonymous or file mapping: the memory itself, or the 8-bit copy
  Region mapped;  // the device's memory

  // When the memory is a copy: where and how it goes on the device.
  PixelTable table{};
  Surface target{};
  unsigned copy_width = 0, copy_height = 0;
};

State state;
// Read by the signal handlers.
volatile std::sig_atomic_t console_in_graphics = 0;
volatile std::sig_atomic_t presenting = 0;

// Graphics memory is written all over at once (a cleared screen), so its
// pages are made present in one go rather than one fault at a time.
Region map_anonymous(std::size_t length) {
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (p == MAP_FAILED) return {};
  return {static_cast<unsigned char*>(p), length};
}

// The file, cut or grown to the mode's size and cleared, as the memory.
Region map_file(int fd, std::size_t length) {
  if (ftruncate(fd, static_cast<off_t>(length)) != 0) return {};
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return {};
  std::memset(p, 0, length);
  return {static_cast<unsigned char*>(p), length};
}

void release_memory() {
  if (state.own.base) munmap(state.own.base, state.own.length);
  if (state.mapped.base) state.device->unmap(state.mapped.base, state.mapped.length);
  state.own = {};
  state.mapped = {};
  state.graphics_memory = nullptr;
}

void stop_presenting() {
  presenting = 0;
  stop_present_timer();
}

// Back to text mode with the saved settings.  Signal-safe.
void restore_console() {
  stop_presenting();
  if (!console_in_graphics || !state.device) return;
  console_in_graphics = 0;
  fb_var_screeninfo var = state.saved;
  var.activate = FB_ACTIVATE_NOW;
  state.device->put_screen_info(state.framebuffer_fd, &var);
  state.device->set_console_mode(state.console_fd, KD_TEXT);
}

// The whole of the device's memory.  fbdev maps from the page holding the
// first byte, so the memory starts `smem_start` modulo the page size in.
struct DeviceMemory {
  Region region;
  std::size_t start;
};

DeviceMemory map_device(const fb_fix_screeninfo& fix) {
  if (fix.smem_len == 0) return {};
  auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::size_t start = static_cast<std::size_t>(fix.smem_start % page);
  std::size_t length = (start + fix.smem_len + page - 1) / page * page;
  void* p = state.device->map(state.framebuffer_fd, length);
  if (!p) return {};
  return {{static_cast<unsigned char*>(p), length}, start};
}

void put_default_palette() {
  const auto& palette = default_palette();
  std::uint16_t red[256], green[256], blue[256];
  for (std::size_t i = 0; i < 256; ++i) {
    red[i] = static_cast<std::uint16_t>(palette[i].red * 257);
    green[i] = static_cast<std::uint16_t>(palette[i].green * 257);
    blue[i] = static_cast<std::uint16_t>(palette[i].blue * 257);
  }
  fb_cmap cmap = {0, 256, red, green, blue, nullptr};
  state.device->put_colour_map(state.framebuffer_fd, &cmap);
}

bool read_settings(fb_var_screeninfo& var, fb_fix_screeninfo& fix) {
  return state.device->get_screen_info(state.framebuffer_fd, &var) == 0 &&
         state.device->get_fixed_info(state.framebuffer_fd, &fix) == 0 && fix.type == FB_TYPE_PACKED_PIXELS;
}

// The device in the mode's own size at 8 bits a pixel, pseudocolour, rows
// exactly the width apart: its memory is the graphics memory.
bool show_directly(const Mode& m) {
  fb_var_screeninfo want = state.saved;
  want.xres = want.xres_virtual = m.width;
  want.yres = want.yres_virtual = m.height;
  want.xoffset = want.yoffset = 0;
  want.bits_per_pixel = 8;
  want.grayscale = 0;
  want.red = want.green = want.blue = {0, 8, 0};
  want.transp = {0, 0, 0};
  want.nonstd = 0;
  want.activate = FB_ACTIVATE_NOW;
  if (state.device->put_screen_info(state.framebuffer_fd, &want) != 0) return false;

  fb_var_screeninfo var{};
  fb_fix_screeninfo fix{};
  if (!read_settings(var, fix)) return false;
  if (var.xres != m.width || var.yres != m.height || var.bits_per_pixel != 8 || fix.visual != FB_VISUAL_PSEUDOCOLOR ||
      fix.line_length != m.width)
    return false;

  DeviceMemory device = map_device(fix);
  if (!device.region.base) return false;
  std::size_t first = device.start + std::size_t{var.yoffset} * fix.line_length + var.xoffset;
  if (first + size_of(m) > device.region.length) {
    state.device->unmap(device.region.base, device.region.length);
    return false;
  }
  put_default_palette();
  state.mapped = device.region;
  state.graphics_memory = device.region.base + first;
  std::memset(state.graphics_memory, 0, size_of(m));
  return true;
}

// The device as it was at vga_init; an 8-bit copy of the mode's size is
// converted into its format and shown in the middle of its visible area
// (its top left part when the mode is larger).
bool show_converted(const Mode& m) {
  fb_var_screeninfo var = state.saved;
  var.activate = FB_ACTIVATE_NOW;
  state.device->put_screen_info(state.framebuffer_fd, &var);

  fb_fix_screeninfo fix{};
  if (!read_settings(var, fix)) return false;
  PixelFormat format{var.bits_per_pixel / 8, false, var.red, var.green, var.blue, var.transp};
  if (fix.visual == FB_VISUAL_PSEUDOCOLOR && var.bits_per_pixel == 8)
    format.indexed = true;
  else if (fix.visual != FB_VISUAL_TRUECOLOR ||
           (var.bits_per_pixel != 16 && var.bits_per_pixel != 24 && var.bits_per_pixel != 32))
    return false;
  const unsigned bytes = format.bytes_per_pixel;
  const std::size_t pitch = fix.line_length ? fix.line_length : std::size_t{var.xres_virtual} * bytes;
  if (var.xres == 0 || var.yres == 0 || std::size_t{var.xres} * bytes > pitch) return false;

  DeviceMemory device = map_device(fix);
  if (!device.region.base) return false;
  std::size_t visible = device.start + std::size_t{var.yoffset} * pitch + std::size_t{var.xoffset} * bytes;
  std::size_t end = visible + (var.yres - 1) * pitch + std::size_t{var.xres} * bytes;
  Region copy = end <= device.region.length ? map_anonymous(size_of(m)) : Region{};
  if (!copy.base) {
    state.device->unmap(device.region.base, device.region.length);
    return false;
  }

  if (format.indexed) put_default_palette();
  state.table = make_pixel_table(format, default_palette());
  Surface screen{device.region.base + visible, pitch, bytes};
  fill_rows(screen, var.xres, var.yres, state.table[0]);

  state.copy_width = std::min(m.width, var.xres);
  state.copy_height = std::min(m.height, var.yres);
  std::size_t left = (var.xres - state.copy_width) / 2, top = (var.yres - state.copy_height) / 2;
  state.target = {screen.pixels + top * pitch + left * bytes, pitch, bytes};
  state.mapped = device.region;
  state.own = copy;
  state.graphics_memory = copy.base;
  presenting = 1;
  start_present_timer();
  return true;
}

bool enter_graphics(const Mode& m) {
  if (!console_in_graphics) {
    console_in_graphics = 1;
    if (state.device->set_console_mode(state.console_fd, KD_GRAPHICS) != 0) {
      console_in_graphics = 0;
      return false;
    }
  }
  return show_directly(m) || show_converted(m);
}

// Gives the current mode its memory; the caller holds off the signals.
bool set_up_mode(const Mode& m) {
  stop_presenting();
  release_memory();
  state.mode = &m;
  if (state.source == Source::framebuffer && m.number != TEXT && enter_graphics(m)) return true;
  restore_console();
  if (state.source == Source::file) state.own = map_file(state.file_fd, size_of(m));
  if (!state.own.base) state.own = map_anonymous(size_of(m));
  state.graphics_memory = state.own.base;
  return state.graphics_memory != nullptr;
}

// Opens the framebuffer device and the console; both or neither.
void probe_framebuffer(const Device& device) {
  const char* path = std::getenv("FRAMEBUFFER");
  if (!path || !*path) path = "/dev/fb0";
  int fb = device.open_framebuffer(path);
  if (fb < 0) return;
  fb_var_screeninfo saved{};
  int console = device.get_screen_info(fb, &saved) == 0 ? device.open_console() : -1;
  if (console < 0) {
    device.close(fb);
    return;
  }
  state.source = Source::framebuffer;
  state.device = &device;
  state.framebuffer_fd = fb;
  state.console_fd = console;
  state.saved = saved;
}

}  // namespace

void use_device(const Device* device) {
  if (state.initialised) {
    SignalBlock block;
    restore_console();
    release_memory();
    if (state.file_fd >= 0) close(state.file_fd);
    if (state.framebuffer_fd >= 0) state.device->close(state.framebuffer_fd);
    if (state.console_fd >= 0) state.device->close(state.console_fd);
    state = State{};
    console_in_graphics = 0;
    presenting = 0;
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
  vgalib::install_console_guards();
  if (const char* file = std::getenv("VGA_MEMORY_FILE"); file && *file) {
    state.file_fd = open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (state.file_fd >= 0) state.source = vgalib::Source::file;
  } else {
    vgalib::probe_framebuffer(state.next_device ? *state.next_device : vgalib::linux_device());
  }
  vgalib::set_up_mode(vgalib::kModes[0]);
  return 0;
}

int vga_setmode(int mode) {
  const vgalib::Mode* m = vgalib::find_mode(mode);
  if (!m) return -1;
  vga_init();
  vgalib::SignalBlock block;
  return vgalib::set_up_mode(*m) ? 0 : -1;
}

int vga_setlinearaddressing(void) {
  vga_init();
  return static_cast<int>(vgalib::size_of(*state.mode));
}

unsigned char* vga_getgraphmem(void) {
  vga_init();
  return state.graphics_memory;
}

int vga_getxdim(void) { return static_cast<int>(state.mode->width); }

int vga_getydim(void) { return static_cast<int>(state.mode->height); }

void vga_present(void) {
  if (!vgalib::presenting) return;
  vgalib::convert_rows(state.graphics_memory, state.mode->width, state.copy_width, state.copy_height, state.table,
                       state.target);
}

void vga_restore(void) {
  vgalib::SignalBlock block;
  vgalib::restore_console();
}

}  // extern "C"
