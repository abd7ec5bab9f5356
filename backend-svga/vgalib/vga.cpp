// vga.cpp: the modes, where their graphics memory comes from, and the
// switching of the console between text and graphics.
#include "vga.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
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
  char framebuffer_path[256] = "";
  fb_var_screeninfo saved{};  // the device's settings at vga_init
  // The device's colour map at vga_init, when it has one, and whether the
  // library has put its own palette there since.
  bool has_saved_colours = false;
  std::uint16_t saved_colours[3][256]{};
  bool colours_changed = false;
  vt_mode saved_switching{};  // the console's switching at vga_init

  const Mode* mode = &kModes[0];
  unsigned char* graphics_memory = nullptr;
  Region own;     // anonymous or file mapping: the memory itself, or the 8-bit copy
  Region mapped;  // the device's memory, or (direct, console away) ordinary memory in its place
  bool mapped_is_device = false;

  // When the device shows the mode at 8 bits a pixel: the settings it was
  // given and where in `mapped` the picture starts.
  bool direct = false;
  fb_var_screeninfo direct_settings{};
  std::size_t picture_start = 0;

  // When the memory is a copy: where and how it goes on the device.
  bool indexed = false;  // the device's pixels index a colour map that the library loads
  PixelTable table{};
  Surface target{};
  Surface screen{};
  unsigned screen_width = 0, screen_height = 0;
  unsigned copy_width = 0, copy_height = 0;
};

State state;
// Read and changed by the signal handlers.
volatile std::sig_atomic_t wanted = 0;  // a graphics mode of the device is current: show it while the console is ours
volatile std::sig_atomic_t shown = 0;   // the device shows it, the console in KD_GRAPHICS
volatile std::sig_atomic_t switching = 0;  // the library decides when the console switches (VT_PROCESS)
volatile std::sig_atomic_t presenting = 0;

// Graphics memory is written all over at once (a cleared screen), so its
// pages are made present in one go rather than one fault at a time.
Region map_anonymous(std::size_t length) {
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (p == MAP_FAILED) return {};
  return {static_cast<unsigned char*>(p), length};
}

// Sizes the file.  Growing it past the process's file size limit fails
// instead of ending the process with SIGXFSZ.
bool resize_file(int fd, std::size_t length) {
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &previous);
  const bool resized = ftruncate(fd, static_cast<off_t>(length)) == 0;
  sigaction(SIGXFSZ, &previous, nullptr);
  return resized;
}

// The file, cut or grown to the mode's size and cleared, as the memory.
Region map_file(int fd, std::size_t length) {
  if (!resize_file(fd, length)) return {};
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return {};
  std::memset(p, 0, length);
  return {static_cast<unsigned char*>(p), length};
}

void release_memory() {
  if (state.own.base) munmap(state.own.base, state.own.length);
  if (state.mapped.base) {
    if (state.mapped_is_device)
      state.device->unmap(state.mapped.base, state.mapped.length);
    else
      munmap(state.mapped.base, state.mapped.length);
  }
  state.own = {};
  state.mapped = {};
  state.mapped_is_device = false;
  state.direct = false;
  state.graphics_memory = nullptr;
}

void stop_presenting() {
  presenting = 0;
  stop_present_timer();
}

// The device's settings, and its colour map where the library changed it, as
// they were at vga_init.
void put_saved_settings() {
  fb_var_screeninfo var = state.saved;
  var.activate = FB_ACTIVATE_NOW;
  state.device->put_screen_info(state.framebuffer_fd, &var);
  if (state.colours_changed && state.has_saved_colours) {
    fb_cmap cmap = {0, 256, state.saved_colours[0], state.saved_colours[1], state.saved_colours[2], nullptr};
    if (state.device->put_colour_map(state.framebuffer_fd, &cmap) == 0) state.colours_changed = false;
  }
}

// On the direct path the program draws into the device's memory at any
// moment.  When the console goes, ordinary memory holding the same picture
// takes the place of that mapping, at the same address, in one step; when it
// comes back, the device is mapped there again and the picture copied in.
// Whatever a drawing interrupted by the switch writes lands in one of the two
// and is never lost.
void keep_picture_off_device() {
  if (!state.direct || !state.mapped_is_device) return;
  void* copy = mmap(nullptr, state.mapped.length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (copy == MAP_FAILED) return;
  auto* bytes = static_cast<unsigned char*>(copy);
  std::memcpy(bytes + state.picture_start, state.graphics_memory, size_of(*state.mode));
  if (mremap(copy, state.mapped.length, state.mapped.length, MREMAP_MAYMOVE | MREMAP_FIXED, state.mapped.base) ==
      MAP_FAILED) {
    munmap(copy, state.mapped.length);
    return;
  }
  state.mapped_is_device = false;
}

bool put_picture_on_device() {
  if (state.mapped_is_device) return true;
  const std::size_t size = size_of(*state.mode);
  void* keep = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (keep == MAP_FAILED) return false;
  std::memcpy(keep, state.graphics_memory, size);
  const bool mapped = state.device->map(state.framebuffer_fd, state.mapped.length, state.mapped.base) != nullptr;
  if (mapped) {
    state.mapped_is_device = true;
    std::memcpy(state.graphics_memory, keep, size);
  }
  munmap(keep, size);
  return mapped;
}

// Back to text mode with the saved settings; the picture stays in the
// library's memory and drawing goes on there, unseen.  Signal-safe.  Each
// step can be taken again, so a handover cut short by a fault is finished by
// the next one.
void hand_back() {
  if (!shown) return;
  stop_presenting();
  keep_picture_off_device();
  put_saved_settings();
  state.device->set_console_mode(state.console_fd, KD_TEXT);
  shown = 0;
}

void take_switching() {
  if (switching) return;
  vt_mode mode{};
  mode.mode = VT_PROCESS;
  mode.relsig = static_cast<short>(kReleaseSignal);
  mode.acqsig = static_cast<short>(kAcquireSignal);
  if (state.device->set_switching(state.console_fd, &mode) == 0) switching = 1;
}

void give_back_switching() {
  if (!switching) return;
  switching = 0;
  state.device->set_switching(state.console_fd, &state.saved_switching);
}

bool console_is_ours() {
  return state.device->in_foreground(state.console_fd) == 1 && state.device->is_active(state.console_fd) == 1;
}

// Text mode with the saved settings and the terminal's own switching, for good:
// nothing takes the console again before the next vga_setmode.  Signal-safe.
void restore_console() {
  stop_presenting();
  if (!state.device) return;
  wanted = 0;
  hand_back();
  give_back_switching();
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
  void* p = state.device->map(state.framebuffer_fd, length, nullptr);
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
  state.colours_changed = true;
  state.device->put_colour_map(state.framebuffer_fd, &cmap);
}

// The device's settings, when it has packed pixels to draw in: nullptr once
// read, else why they cannot serve.
const char* read_settings(fb_var_screeninfo& var, fb_fix_screeninfo& fix) {
  if (state.device->get_screen_info(state.framebuffer_fd, &var) != 0 ||
      state.device->get_fixed_info(state.framebuffer_fd, &fix) != 0)
    return "its settings cannot be read";
  if (fix.type != FB_TYPE_PACKED_PIXELS) return "its pixels are not packed (planes or text)";
  return nullptr;
}

// Puts `want` on the device and tells whether it now shows `m` at 8 bits a
// pixel, pseudocolour, rows exactly the width apart.
bool shows_directly(fb_var_screeninfo want, const Mode& m, fb_var_screeninfo& var, fb_fix_screeninfo& fix) {
  if (state.device->put_screen_info(state.framebuffer_fd, &want) != 0 || read_settings(var, fix) != nullptr)
    return false;
  return var.xres == m.width && var.yres == m.height && var.bits_per_pixel == 8 &&
         fix.visual == FB_VISUAL_PSEUDOCOLOR && fix.line_length == m.width;
}

// The device in the mode's own size: its memory is the graphics memory.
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
  fb_var_screeninfo var{};
  fb_fix_screeninfo fix{};
  if (!shows_directly(want, m, var, fix)) return false;

  DeviceMemory device = map_device(fix);
  if (!device.region.base) return false;
  std::size_t first = device.start + std::size_t{var.yoffset} * fix.line_length + var.xoffset;
  if (first + size_of(m) > device.region.length) {
    state.device->unmap(device.region.base, device.region.length);
    return false;
  }
  put_default_palette();
  state.mapped = device.region;
  state.mapped_is_device = true;
  state.direct = true;
  state.direct_settings = want;
  state.picture_start = first;
  state.graphics_memory = device.region.base + first;
  std::memset(state.graphics_memory, 0, size_of(m));
  return true;
}

// On a console where the device cannot show the mode the user would see
// nothing and not know why: the reason goes to standard error, as
// "program: device: reason" (the reason in one or two parts), before the
// mode falls back to memory that no one sees. Signal-safe.
void tell(const char* reason, const char* more = "") {
  char line[512];
  std::size_t used = 0;
  for (const char* part : {static_cast<const char*>(program_invocation_short_name),
                           ": ",
                           static_cast<const char*>(state.framebuffer_path),
                           ": ",
                           reason,
                           more})
    for (; *part && used < sizeof line - 1; ++part) line[used++] = *part;
  line[used++] = '\n';
  [[maybe_unused]] ssize_t written = write(2, line, used);
}

// The converted copy's screen: black all over, then the picture.
void start_presenting() {
  fill_rows(state.screen, state.screen_width, state.screen_height, state.table[0]);
  presenting = 1;
  vga_present();
  start_present_timer();
}

// The device's colour map, 8 bits a component, where it cannot be changed.
bool read_fixed_colours(std::array<Rgb, 256>& colours) {
  std::uint16_t red[256], green[256], blue[256];
  fb_cmap cmap = {0, 256, red, green, blue, nullptr};
  if (state.device->get_colour_map(state.framebuffer_fd, &cmap) != 0) return false;
  for (std::size_t i = 0; i < 256; ++i)
    colours[i] = {static_cast<std::uint8_t>(red[i] >> 8),
                  static_cast<std::uint8_t>(green[i] >> 8),
                  static_cast<std::uint8_t>(blue[i] >> 8)};
  return true;
}

// The device as it was at vga_init; an 8-bit copy of the mode's size is
// converted into its format and shown in the middle of its visible area
// (its top left part when the mode is larger). A device whose colour map is
// fixed shows each palette colour as the nearest one it has. nullptr once it
// shows, else why it cannot.
const char* show_converted(const Mode& m) {
  fb_var_screeninfo var = state.saved;
  var.activate = FB_ACTIVATE_NOW;
  state.device->put_screen_info(state.framebuffer_fd, &var);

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

  DeviceMemory device = map_device(fix);
  if (!device.region.base) return "its memory cannot be mapped";
  std::size_t visible = device.start + std::size_t{var.yoffset} * pitch + std::size_t{var.xoffset} * bytes;
  std::size_t end = visible + (var.yres - 1) * pitch + std::size_t{var.xres} * bytes;
  const bool fits = end <= device.region.length;
  Region copy = fits ? map_anonymous(size_of(m)) : Region{};
  if (!copy.base) {
    state.device->unmap(device.region.base, device.region.length);
    return fits ? "no memory for the picture's copy" : "its visible area lies beyond its memory";
  }

  state.indexed = format.indexed && !fixed_colours;
  if (state.indexed) put_default_palette();
  state.table =
      fixed_colours ? nearest_colours(device_colours, default_palette()) : make_pixel_table(format, default_palette());
  state.screen = {device.region.base + visible, pitch, bytes};
  state.screen_width = var.xres;
  state.screen_height = var.yres;
  state.copy_width = std::min(m.width, var.xres);
  state.copy_height = std::min(m.height, var.yres);
  std::size_t left = (var.xres - state.copy_width) / 2, top = (var.yres - state.copy_height) / 2;
  state.target = {state.screen.pixels + top * pitch + left * bytes, pitch, bytes};
  state.mapped = device.region;
  state.mapped_is_device = true;
  state.own = copy;
  state.graphics_memory = copy.base;
  start_presenting();
  return nullptr;
}

// The current mode on the device again, as it was set up, with its palette
// and picture.  Signal-safe.
bool show_again() {
  if (state.direct) {
    fb_var_screeninfo var{};
    fb_fix_screeninfo fix{};
    if (!shows_directly(state.direct_settings, *state.mode, var, fix) || !put_picture_on_device()) return false;
    put_default_palette();
    return true;
  }
  put_saved_settings();
  if (state.indexed) put_default_palette();
  start_presenting();
  return true;
}

// nullptr once the device shows the mode, else why it cannot.
const char* enter_graphics(const Mode& m) {
  if (state.device->set_console_mode(state.console_fd, KD_GRAPHICS) != 0)
    return "the console cannot be put in graphics mode";
  shown = 1;
  return show_directly(m) ? nullptr : show_converted(m);
}

// The console in graphics mode once more, when the current mode wants it and
// the console is ours.  Where the device no longer takes the mode, the
// console stays in text mode and drawing goes on unseen.  Signal-safe.
void take_console_back() {
  if (!wanted || shown || !console_is_ours()) return;
  if (state.device->set_console_mode(state.console_fd, KD_GRAPHICS) != 0) {
    tell("cannot show the picture again: the console cannot be put in graphics mode");
    return;
  }
  shown = 1;
  if (!show_again()) {
    tell("cannot show the picture again: the device no longer takes the mode");
    stop_presenting();
    put_saved_settings();
    state.device->set_console_mode(state.console_fd, KD_TEXT);
    shown = 0;
  }
}

// Gives the current mode its memory; the caller holds off the signals.
bool set_up_mode(const Mode& m, const SignalBlock& block) {
  const bool graphics = state.source == Source::framebuffer && m.number != TEXT;
  if (graphics) {
    // Only the foreground process of the console on the screen may show a
    // picture; until then the mode change waits, and the terminal tells the
    // library when its console comes back.
    for (;;) {
      if (state.device->in_foreground(state.console_fd) == 1) take_switching();
      if (console_is_ours()) break;
      block.wait();
    }
  }
  stop_presenting();
  release_memory();
  state.mode = &m;
  if (graphics) {
    const char* reason = enter_graphics(m);
    if (!reason) {
      wanted = 1;
      return true;
    }
    char what[48];
    std::snprintf(what, sizeof what, "cannot show %ux%u: ", m.width, m.height);
    tell(what, reason);
  }
  restore_console();
  if (state.source == Source::file) state.own = map_file(state.file_fd, size_of(m));
  if (!state.own.base) state.own = map_anonymous(size_of(m));
  state.graphics_memory = state.own.base;
  return state.graphics_memory != nullptr;
}

// Opens the framebuffer device and the console; both or neither. A device
// that is there but cannot be used is reported.
void probe_framebuffer(const Device& device) {
  const char* path = std::getenv("FRAMEBUFFER");
  if (!path || !*path) path = "/dev/fb0";
  std::snprintf(state.framebuffer_path, sizeof state.framebuffer_path, "%s", path);
  int fb = device.open_framebuffer(path);
  if (fb < 0) {
    // No device at all is no fault: the memory is simply no one's to see.
    if (errno != ENOENT && errno != ENODEV && errno != ENXIO) tell(std::strerror(errno));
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
  state.source = Source::framebuffer;
  state.device = &device;
  state.framebuffer_fd = fb;
  state.console_fd = console;
  state.saved = saved;
  state.saved_switching = own_switching;
  fb_cmap cmap = {0, 256, state.saved_colours[0], state.saved_colours[1], state.saved_colours[2], nullptr};
  state.has_saved_colours = device.get_colour_map(fb, &cmap) == 0;
  install_console_followers();
}

}  // namespace

void on_release() {
  if (!state.device) return;
  hand_back();
  state.device->answer_switch(state.console_fd, 1);
}

void on_acquire() {
  if (!state.device) return;
  state.device->answer_switch(state.console_fd, VT_ACKACQ);
  take_console_back();
}

void before_stop() {
  if (!state.device) return;
  hand_back();
  give_back_switching();
}

void after_continue() {
  if (!wanted || shown || !state.device || state.device->in_foreground(state.console_fd) != 1) return;
  take_switching();
  take_console_back();
}

void use_device(const Device* device) {
  if (state.initialised) {
    SignalBlock block;
    restore_console();
    release_memory();
    if (state.file_fd >= 0) close(state.file_fd);
    if (state.framebuffer_fd >= 0) state.device->close(state.framebuffer_fd);
    if (state.console_fd >= 0) state.device->close(state.console_fd);
    state = State{};
    wanted = 0;
    shown = 0;
    switching = 0;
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
    state.file_fd = vgalib::off_standard_streams(open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (state.file_fd >= 0) state.source = vgalib::Source::file;
  } else {
    vgalib::probe_framebuffer(state.next_device ? *state.next_device : vgalib::linux_device());
  }
  if (state.source != vgalib::Source::framebuffer) vgalib::ignore_console_switching();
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

int vga_getxdim(void) { return static_cast<int>(state.mode->width); }

int vga_getydim(void) { return static_cast<int>(state.mode->height); }

void vga_present(void) {
  // Held off, a switch cannot give the device away in the middle of a copy.
  vgalib::SignalBlock block;
  if (!vgalib::presenting) return;
  vgalib::convert_rows(
      state.graphics_memory, state.mode->width, state.copy_width, state.copy_height, state.table, state.target);
}

int vga_shows_on(int fd) {
  vga_init();
  if (state.source != vgalib::Source::framebuffer) return 0;
  return state.device->is_terminal(state.console_fd, fd);
}

void vga_restore(void) {
  vgalib::SignalBlock block;
  vgalib::restore_console();
}

}  // extern "C"
