// framebuffer_paths.cpp: the direct and the converted path, and presenting
// the converted copy.
#include "framebuffer_paths.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "display.h"
#include "memory.h"
#include "palette.h"
#include "pixel_conversion.h"
#include "signal_handlers.h"
#include "trace.h"
#include "vga.h"

namespace vgalib {

volatile Path path = Path::none;
volatile std::sig_atomic_t presenting = 0;

namespace {

struct Picture {
  const Mode* mode = nullptr;       // the mode the device shows (or showed)
  unsigned char* memory = nullptr;  // its first byte
  Region copy;                      // the converted path's 8-bit copy
  Region mapped;                    // the device's memory, or (direct_aside) ordinary memory in its place

  // The direct path: the settings the device was given and where in
  // `mapped` the picture starts.
  fb_var_screeninfo direct_settings{};
  std::size_t picture_start = 0;

  // The converted path: where and how the copy goes on the device.
  bool indexed = false;  // the device's pixels index a colour map that the library loads
  PixelTable table{};
  Surface target{};
  Surface screen{};
  unsigned screen_width = 0, screen_height = 0;
  unsigned copy_width = 0, copy_height = 0;
  unsigned scale = 1;  // each of the copy's pixels a square of scale x scale on the device
  // The copy as last presented, just after it in `copy`: only the rows that
  // differ from it are converted again, unless all of them must be.
  unsigned char* presented = nullptr;
  bool present_all = true;
};

Picture picture;

const Device& device() { return *display.device; }

void put_default_palette() {
  const auto& palette = default_palette();
  std::uint16_t red[256], green[256], blue[256];
  for (std::size_t i = 0; i < 256; ++i) {
    red[i] = static_cast<std::uint16_t>(palette[i].red * 257);
    green[i] = static_cast<std::uint16_t>(palette[i].green * 257);
    blue[i] = static_cast<std::uint16_t>(palette[i].blue * 257);
  }
  fb_cmap cmap = {0, 256, red, green, blue, nullptr};
  display.colours_changed = true;
  device().put_colour_map(display.framebuffer_fd, &cmap);
}

// On the direct path the program draws into the device's memory at any
// moment.  When the console goes, ordinary memory holding the same picture
// takes the place of that mapping, at the same address, in one step; when it
// comes back, the device is mapped there again and the picture copied in.
// Whatever a drawing interrupted by the switch writes lands in one of the two
// and is never lost.
void keep_picture_off_device() {
  if (path != Path::direct) return;
  void* copy = mmap(nullptr, picture.mapped.length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (copy == MAP_FAILED) {
    trace_failure("mmap", "of memory");
    return;
  }
  auto* bytes = static_cast<unsigned char*>(copy);
  std::memcpy(bytes + picture.picture_start, picture.memory, size_of(*picture.mode));
  if (mremap(copy, picture.mapped.length, picture.mapped.length, MREMAP_MAYMOVE | MREMAP_FIXED, picture.mapped.base) ==
      MAP_FAILED) {
    trace_failure("mremap", "over the device");
    munmap(copy, picture.mapped.length);
    return;
  }
  path = Path::direct_aside;
}

bool put_picture_on_device() {
  if (path != Path::direct_aside) return true;
  const std::size_t size = size_of(*picture.mode);
  void* keep = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (keep == MAP_FAILED) {
    trace_failure("mmap", "of memory");
    return false;
  }
  std::memcpy(keep, picture.memory, size);
  const bool mapped = device().map(display.framebuffer_fd, picture.mapped.length, picture.mapped.base) != nullptr;
  if (mapped) {
    path = Path::direct;
    std::memcpy(picture.memory, keep, size);
  }
  munmap(keep, size);
  return mapped;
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
  void* p = device().map(display.framebuffer_fd, length, nullptr);
  if (!p) return {};
  return {{static_cast<unsigned char*>(p), length}, start};
}

// The device's settings, when it has packed pixels to draw in: nullptr once
// read, else why they cannot serve.
const char* read_settings(fb_var_screeninfo& var, fb_fix_screeninfo& fix) {
  if (device().get_screen_info(display.framebuffer_fd, &var) != 0 ||
      device().get_fixed_info(display.framebuffer_fd, &fix) != 0)
    return "its settings cannot be read";
  if (fix.type != FB_TYPE_PACKED_PIXELS) return "its pixels are not packed (planes or text)";
  return nullptr;
}

// Puts `want` on the device and tells whether it now shows `m` at 8 bits a
// pixel, pseudocolour, rows exactly the width apart.
bool shows_directly(fb_var_screeninfo want, const Mode& m, fb_var_screeninfo& var, fb_fix_screeninfo& fix) {
  if (device().put_screen_info(display.framebuffer_fd, &want) != 0 || read_settings(var, fix) != nullptr) return false;
  return var.xres == m.width && var.yres == m.height && var.bits_per_pixel == 8 &&
         fix.visual == FB_VISUAL_PSEUDOCOLOR && fix.line_length == m.width;
}

// The device in the mode's own size: its memory is the graphics memory.
bool show_directly(const Mode& m) {
  fb_var_screeninfo want = display.saved;
  want.xres = want.xres_virtual = m.width;
  want.yres = want.yres_virtual = m.height;
  want.xoffset = want.yoffset = 0;
  want.bits_per_pixel = 8;
  want.grayscale = 0;
  want.red = want.green = want.blue = {0, 8, 0};
  want.transp = {0, 0, 0};
  want.nonstd = 0;
  want.activate = FB_ACTIVATE_NOW;
  fb_var_screeninfo var{};
  fb_fix_screeninfo fix{};
  if (!shows_directly(want, m, var, fix)) return false;

  DeviceMemory memory = map_device(fix);
  if (!memory.region.base) return false;
  std::size_t first = memory.start + std::size_t{var.yoffset} * fix.line_length + var.xoffset;
  if (first + size_of(m) > memory.region.length) {
    device().unmap(memory.region.base, memory.region.length);
    return false;
  }
  put_default_palette();
  picture.mapped = memory.region;
  path = Path::direct;
  picture.direct_settings = want;
  picture.picture_start = first;
  picture.memory = memory.region.base + first;
  std::memset(picture.memory, 0, size_of(m));
  return true;
}

// The converted copy's screen: black all over, then the picture.
void start_presenting() {
  fill_rows(picture.screen, picture.screen_width, picture.screen_height, picture.table[0]);
  picture.present_all = true;
  presenting = 1;
  vga_present();
  start_present_timer();
}

// The device's colour map, 8 bits a component, where it cannot be changed.
bool read_fixed_colours(std::array<Rgb, 256>& colours) {
  std::uint16_t red[256], green[256], blue[256];
  fb_cmap cmap = {0, 256, red, green, blue, nullptr};
  if (device().get_colour_map(display.framebuffer_fd, &cmap) != 0) return false;
  for (std::size_t i = 0; i < 256; ++i)
    colours[i] = {static_cast<std::uint8_t>(red[i] >> 8),
                  static_cast<std::uint8_t>(green[i] >> 8),
                  static_cast<std::uint8_t>(blue[i] >> 8)};
  return true;
}

// The device as it was at vga_init; an 8-bit copy of the mode's size is
// converted into its format and shown in the middle of its visible area,
// scaled by the largest whole factor that fits (its top left part when the
// mode is larger). A device whose colour map is
// fixed shows each palette colour as the nearest one it has. nullptr once it
// shows, else why it cannot.
const char* show_converted(const Mode& m) {
  fb_var_screeninfo var = display.saved;
  var.activate = FB_ACTIVATE_NOW;
  device().put_screen_info(display.framebuffer_fd, &var);

  fb_fix_screeninfo fix{};
  if (const char* reason = read_settings(var, fix)) return reason;
  PixelFormat format{var.bits_per_pixel / 8, false, var.red, var.green, var.blue, var.transp};
  bool fixed_colours = false;
  std::array<Rgb, 256> device_colours{};
  if (fix.visual == FB_VISUAL_PSEUDOCOLOR && var.bits_per_pixel == 8) {
    format.indexed = true;
  } else if (fix.visual == FB_VISUAL_STATIC_PSEUDOCOLOR && var.bits_per_pixel == 8) {
    if (!read_fixed_colours(device_colours)) return "its colour map is fixed and cannot be read";
    format.indexed = fixed_colours = true;
  } else if (fix.visual != FB_VISUAL_TRUECOLOR ||
             (var.bits_per_pixel != 16 && var.bits_per_pixel != 24 && var.bits_per_pixel != 32)) {
    static char kind[96];
    std::snprintf(kind,
                  sizeof kind,
                  "its pixels (%u bits, visual %u) are of a kind this library cannot draw in",
                  var.bits_per_pixel,
                  fix.visual);
    return kind;
  }
  const unsigned bytes = format.bytes_per_pixel;
  const std::size_t pitch = fix.line_length ? fix.line_length : std::size_t{var.xres_virtual} * bytes;
  if (var.xres == 0 || var.yres == 0 || std::size_t{var.xres} * bytes > pitch)
    return "its visible area is empty or wider than its lines";

  DeviceMemory memory = map_device(fix);
  if (!memory.region.base) return "its memory cannot be mapped";
  std::size_t visible = memory.start + std::size_t{var.yoffset} * pitch + std::size_t{var.xoffset} * bytes;
  std::size_t end = visible + (var.yres - 1) * pitch + std::size_t{var.xres} * bytes;
  const bool fits = end <= memory.region.length;
  Region copy = fits ? map_anonymous(2 * size_of(m)) : Region{};
  if (!copy.base) {
    device().unmap(memory.region.base, memory.region.length);
    return fits ? "no memory for the picture's copy" : "its visible area lies beyond its memory";
  }

  picture.indexed = format.indexed && !fixed_colours;
  if (picture.indexed) put_default_palette();
  picture.table =
      fixed_colours ? nearest_colours(device_colours, default_palette()) : make_pixel_table(format, default_palette());
  picture.screen = {memory.region.base + visible, pitch, bytes};
  picture.screen_width = var.xres;
  picture.screen_height = var.yres;
  picture.copy_width = std::min(m.width, var.xres);
  picture.copy_height = std::min(m.height, var.yres);
  // Where the screen has room, every pixel is shown as a square block of the
  // largest whole size that fits: the picture grows without changing shape
  // or blurring, and the program still draws into the mode's own size.
  picture.scale = std::max(1u, std::min(var.xres / m.width, var.yres / m.height));
  const std::size_t shown_width = std::size_t{picture.copy_width} * picture.scale;
  const std::size_t shown_height = std::size_t{picture.copy_height} * picture.scale;
  std::size_t left = (var.xres - shown_width) / 2, top = (var.yres - shown_height) / 2;
  picture.target = {picture.screen.pixels + top * pitch + left * bytes, pitch, bytes};
  picture.mapped = memory.region;
  path = Path::converted;
  picture.copy = copy;
  picture.memory = copy.base;
  picture.presented = copy.base + size_of(m);
  start_presenting();
  return nullptr;
}

}  // namespace

const char* show_on_device(const Mode& m) {
  picture.mode = &m;
  return show_directly(m) ? nullptr : show_converted(m);
}

bool show_again() {
  if (path == Path::direct || path == Path::direct_aside) {
    fb_var_screeninfo var{};
    fb_fix_screeninfo fix{};
    if (!shows_directly(picture.direct_settings, *picture.mode, var, fix) || !put_picture_on_device()) return false;
    put_default_palette();
    return true;
  }
  put_saved_settings();
  if (picture.indexed) put_default_palette();
  start_presenting();
  return true;
}

void take_picture_off_device() {
  stop_presenting();
  keep_picture_off_device();
  put_saved_settings();
}

void put_saved_settings() {
  fb_var_screeninfo var = display.saved;
  var.activate = FB_ACTIVATE_NOW;
  device().put_screen_info(display.framebuffer_fd, &var);
  if (display.colours_changed && display.has_saved_colours) {
    fb_cmap cmap = {0, 256, display.saved_colours[0], display.saved_colours[1], display.saved_colours[2], nullptr};
    if (device().put_colour_map(display.framebuffer_fd, &cmap) == 0) display.colours_changed = false;
  }
}

unsigned char* picture_memory() { return path == Path::none ? nullptr : picture.memory; }

void release_device_memory() {
  if (picture.copy.base) munmap(picture.copy.base, picture.copy.length);
  if (picture.mapped.base) {
    if (path == Path::direct_aside)
      munmap(picture.mapped.base, picture.mapped.length);
    else
      device().unmap(picture.mapped.base, picture.mapped.length);
  }
  picture.copy = {};
  picture.mapped = {};
  picture.memory = nullptr;
  picture.presented = nullptr;
  path = Path::none;
}

}  // namespace vgalib

using vgalib::picture;

extern "C" void vga_present(void) {
  // Held off, a switch cannot give the device away in the middle of a copy.
  vgalib::SignalBlock block;
  if (!vgalib::presenting) return;
  // A row that has not changed since it was last presented is on the device
  // already: a program that computes without drawing costs the timer a
  // comparison of the picture, not a conversion of the whole screen.
  const std::size_t width = picture.mode->width;
  const vgalib::Surface& target = picture.target;
  for (unsigned y = 0; y < picture.copy_height; ++y) {
    const unsigned char* row = picture.memory + y * width;
    unsigned char* presented = picture.presented + y * width;
    if (!picture.present_all && std::memcmp(row, presented, picture.copy_width) == 0) continue;
    std::memcpy(presented, row, picture.copy_width);
    const vgalib::Surface at{
        target.pixels + std::size_t{y} * picture.scale * target.pitch, target.pitch, target.bytes_per_pixel};
    vgalib::convert_rows(row, width, picture.copy_width, 1, picture.table, at, picture.scale);
  }
  picture.present_all = false;
}
