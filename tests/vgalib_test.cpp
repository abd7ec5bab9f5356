// Tests of the video-mode library (backend-svga/vgalib): the modes, the
// memory it hands out, and the framebuffer paths through a fake device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/kd.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device.h"
#include "vga.h"

namespace {

// ---- The fake device -------------------------------------------------------
// Its state lives in a shared mapping, so what a forked child does to it is
// seen by the parent.

constexpr std::size_t kFakeMemorySize = 4u << 20;
constexpr int kFramebufferFd = 1000;
constexpr int kConsoleFd = 1001;

struct FakeDevice {
  bool present;            // the framebuffer device opens
  bool console;            // the process has a virtual terminal
  bool takes_8bit;         // FBIOPUT_VSCREENINFO accepts any size at 8 bits a pixel
  unsigned line_pad;       // bytes at the end of every line beyond xres_virtual
  fb_var_screeninfo boot;  // the settings it starts with
  fb_var_screeninfo var;   // its settings now
  char opened[64];
  int opens, maps;
  int kd_mode, kd_text_calls, kd_graphics_calls;
  bool cmap_set;
  std::uint16_t cmap[3][256];
  alignas(4096) unsigned char memory[kFakeMemorySize];
};

FakeDevice* fake = nullptr;

unsigned bytes_per_pixel(const fb_var_screeninfo& v) { return v.bits_per_pixel / 8; }
std::size_t line_length(const fb_var_screeninfo& v) {
  return std::size_t{v.xres_virtual} * bytes_per_pixel(v) + fake->line_pad;
}

bool same_mode(const fb_var_screeninfo& a, const fb_var_screeninfo& b) {
  return a.xres == b.xres && a.yres == b.yres && a.xres_virtual == b.xres_virtual && a.yres_virtual == b.yres_virtual &&
         a.xoffset == b.xoffset && a.yoffset == b.yoffset && a.bits_per_pixel == b.bits_per_pixel &&
         a.red.offset == b.red.offset && a.green.offset == b.green.offset && a.blue.offset == b.blue.offset &&
         a.transp.length == b.transp.length;
}

int fake_open_framebuffer(const char* path) {
  std::snprintf(fake->opened, sizeof fake->opened, "%s", path);
  ++fake->opens;
  return fake->present ? kFramebufferFd : -1;
}
int fake_open_console() { return fake->console ? kConsoleFd : -1; }
void fake_close(int) {}
int fake_get_screen_info(int fd, fb_var_screeninfo* var) {
  if (fd != kFramebufferFd) return -1;
  *var = fake->var;
  return 0;
}
// Like most drivers: its own settings always, 8 bits a pixel in any size if
// it can, nothing else.
int fake_put_screen_info(int fd, fb_var_screeninfo* var) {
  if (fd != kFramebufferFd) return -1;
  if (!same_mode(*var, fake->boot) && !(fake->takes_8bit && var->bits_per_pixel == 8)) return -1;
  fake->var = *var;
  return 0;
}
int fake_get_fixed_info(int fd, fb_fix_screeninfo* fix) {
  if (fd != kFramebufferFd) return -1;
  *fix = {};
  fix->smem_len = kFakeMemorySize;
  fix->type = FB_TYPE_PACKED_PIXELS;
  fix->visual = fake->var.bits_per_pixel == 8 ? FB_VISUAL_PSEUDOCOLOR : FB_VISUAL_TRUECOLOR;
  fix->line_length = static_cast<std::uint32_t>(line_length(fake->var));
  return 0;
}
int fake_put_colour_map(int fd, fb_cmap* cmap) {
  if (fd != kFramebufferFd || cmap->start != 0 || cmap->len != 256) return -1;
  std::memcpy(fake->cmap[0], cmap->red, sizeof fake->cmap[0]);
  std::memcpy(fake->cmap[1], cmap->green, sizeof fake->cmap[1]);
  std::memcpy(fake->cmap[2], cmap->blue, sizeof fake->cmap[2]);
  fake->cmap_set = true;
  return 0;
}
int fake_set_console_mode(int fd, int mode) {
  if (fd != kConsoleFd) return -1;
  fake->kd_mode = mode;
  ++(mode == KD_TEXT ? fake->kd_text_calls : fake->kd_graphics_calls);
  return 0;
}
void* fake_map(int fd, std::size_t length) {
  if (fd != kFramebufferFd || length > kFakeMemorySize) return nullptr;
  ++fake->maps;
  return fake->memory;
}
void fake_unmap(void*, std::size_t) {}

constexpr vgalib::Device kFake = {
    fake_open_framebuffer,
    fake_open_console,
    fake_close,
    fake_get_screen_info,
    fake_put_screen_info,
    fake_get_fixed_info,
    fake_put_colour_map,
    fake_set_console_mode,
    fake_map,
    fake_unmap,
};

// Device settings: a size, a depth and the colour fields.
fb_var_screeninfo settings(unsigned width, unsigned height, unsigned bits, fb_bitfield red, fb_bitfield green,
                           fb_bitfield blue, fb_bitfield transp = {0, 0, 0}) {
  fb_var_screeninfo v{};
  v.xres = v.xres_virtual = width;
  v.yres = v.yres_virtual = height;
  v.bits_per_pixel = bits;
  v.red = red, v.green = green, v.blue = blue, v.transp = transp;
  return v;
}

const fb_var_screeninfo kConsoleXrgb = settings(1024, 768, 32, {16, 8, 0}, {8, 8, 0}, {0, 8, 0});

void boot(const fb_var_screeninfo& v, bool takes_8bit, unsigned line_pad) {
  fake->present = fake->console = true;
  fake->takes_8bit = takes_8bit;
  fake->line_pad = line_pad;
  fake->boot = fake->var = v;
}

// ---- Helpers -----------------------------------------------------------------

struct Rgb {
  unsigned red, green, blue;
};

// Some colours of the standard VGA default palette.
struct PaletteEntry {
  unsigned char index;
  Rgb colour;
};
constexpr PaletteEntry kKnownColours[] = {
    {0, {0x00, 0x00, 0x00}},  {1, {0x00, 0x00, 0xAA}},  {4, {0xAA, 0x00, 0x00}},  {6, {0xAA, 0x55, 0x00}},
    {14, {0xFF, 0xFF, 0x55}}, {15, {0xFF, 0xFF, 0xFF}}, {40, {0xFF, 0x00, 0x00}}, {52, {0x00, 0xFF, 0xFF}},
};

std::uint32_t field(unsigned component, const fb_bitfield& f) {
  return f.length == 0 ? 0u : (component >> (8 - f.length)) << f.offset;
}

// The pixel a device with settings `v` shows for palette `index`.
std::uint32_t device_pixel(const fb_var_screeninfo& v, unsigned char index, Rgb c) {
  if (v.bits_per_pixel == 8) return index;
  std::uint32_t opaque = v.transp.length ? ((1u << v.transp.length) - 1) << v.transp.offset : 0;
  return field(c.red, v.red) | field(c.green, v.green) | field(c.blue, v.blue) | opaque;
}

// The pixel at (x, y) of the device's visible area.
std::uint32_t read_device(unsigned x, unsigned y) {
  const fb_var_screeninfo& v = fake->var;
  const unsigned char* p = fake->memory + (v.yoffset + y) * line_length(v) + (v.xoffset + x) * bytes_per_pixel(v);
  std::uint32_t value = 0;
  for (unsigned i = 0; i < bytes_per_pixel(v); ++i) value |= std::uint32_t{p[i]} << (8 * i);
  return value;
}

bool inside_fake_memory(const unsigned char* p) { return p >= fake->memory && p < fake->memory + kFakeMemorySize; }

bool timer_armed() {
  itimerval t{};
  getitimer(ITIMER_REAL, &t);
  return t.it_interval.tv_sec != 0 || t.it_interval.tv_usec != 0;
}

// The wait status of a child, which is killed if it has not ended within 10 s.
int wait_for(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 1000; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    usleep(10'000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return status;
}

void no_core_dumps() {
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

// Runs `body` in a child process; returns its wait status.
template <class Body>
int in_child(Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    no_core_dumps();
    _exit(body());
  }
  return wait_for(pid);
}

class VgaLib : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    void* p = mmap(nullptr, sizeof(FakeDevice), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    fake = static_cast<FakeDevice*>(p);
  }
  void SetUp() override {
    std::memset(fake, 0, offsetof(FakeDevice, memory));
    std::memset(fake->memory, 0x5A, kFakeMemorySize);
    fake->kd_mode = KD_TEXT;
    unsetenv("VGA_MEMORY_FILE");
    unsetenv("FRAMEBUFFER");
    vgalib::use_device(&kFake);
  }
  void TearDown() override {
    vga_setmode(TEXT);
    vgalib::use_device(&kFake);
    unsetenv("VGA_MEMORY_FILE");
    unsetenv("FRAMEBUFFER");
  }
};

// ---- Modes and the memory fallback ------------------------------------------

struct ModeSize {
  int mode;
  int width, height;
};
constexpr ModeSize kModeSizes[] = {
    {TEXT, 80, 25},           {G320x200x256, 320, 200},   {G640x480x256, 640, 480},
    {G800x600x256, 800, 600}, {G1024x768x256, 1024, 768},
};

TEST_F(VgaLib, EachModeHasItsSizeAndMemoryWithoutADevice) {
  ASSERT_EQ(vga_init(), 0);
  for (const ModeSize& m : kModeSizes) {
    SCOPED_TRACE(m.mode);
    ASSERT_EQ(vga_setmode(m.mode), 0);
    EXPECT_EQ(vga_getxdim(), m.width);
    EXPECT_EQ(vga_getydim(), m.height);
    EXPECT_EQ(vga_setlinearaddressing(), m.width * m.height);
    unsigned char* memory = vga_getgraphmem();
    ASSERT_NE(memory, nullptr);
    // A fresh mode is clear, and the whole of it can be drawn in.
    std::size_t last = static_cast<std::size_t>(m.width * m.height) - 1;
    EXPECT_EQ(memory[0], 0);
    EXPECT_EQ(memory[last], 0);
    memory[0] = 7;
    memory[last] = 9;
    EXPECT_EQ(memory[0] + memory[last], 16);
  }
  EXPECT_EQ(fake->maps, 0);
}

TEST_F(VgaLib, TextIsTheModeBeforeAnySetmode) {
  vga_init();
  EXPECT_EQ(vga_getxdim(), 80);
  EXPECT_EQ(vga_getydim(), 25);
  ASSERT_NE(vga_getgraphmem(), nullptr);
}

TEST_F(VgaLib, UnknownModeIsRefusedAndChangesNothing) {
  ASSERT_EQ(vga_setmode(G640x480x256), 0);
  unsigned char* memory = vga_getgraphmem();
  for (int mode : {1, 4, 9, 13, -1, 1000}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(vga_setmode(mode), -1);
    EXPECT_EQ(vga_getxdim(), 640);
    EXPECT_EQ(vga_getydim(), 480);
    EXPECT_EQ(vga_getgraphmem(), memory);
  }
}

// Without a framebuffer, or with one but no virtual terminal, the device is
// left alone and the memory is the library's own.
TEST_F(VgaLib, DeviceIsNotUsedWithoutBothFramebufferAndConsole) {
  struct Case {
    bool framebuffer, console;
  };
  for (Case c : {Case{false, false}, Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(std::to_string(c.framebuffer) + std::to_string(c.console));
    SetUp();
    boot(kConsoleXrgb, true, 0);
    fake->present = c.framebuffer;
    fake->console = c.console;
    ASSERT_EQ(vga_setmode(G640x480x256), 0);
    EXPECT_FALSE(inside_fake_memory(vga_getgraphmem()));
    EXPECT_EQ(fake->maps, 0);
    EXPECT_EQ(fake->kd_graphics_calls, 0);
    EXPECT_TRUE(same_mode(fake->var, fake->boot));
    EXPECT_FALSE(timer_armed());
    TearDown();
  }
}

TEST_F(VgaLib, FramebufferDeviceComesFromTheEnvironmentOrIsFb0) {
  struct Case {
    const char* setting;
    const char* opened;
  };
  for (Case c : {Case{nullptr, "/dev/fb0"}, Case{"", "/dev/fb0"}, Case{"/dev/fb3", "/dev/fb3"}}) {
    SetUp();
    if (c.setting) setenv("FRAMEBUFFER", c.setting, 1);
    vga_init();
    EXPECT_STREQ(fake->opened, c.opened);
    TearDown();
  }
}

// ---- VGA_MEMORY_FILE ---------------------------------------------------------

off_t file_size(int fd) {
  struct stat st {};
  fstat(fd, &st);
  return st.st_size;
}

unsigned char byte_at(int fd, std::size_t offset) {
  unsigned char b = 0xEE;
  pread(fd, &b, 1, static_cast<off_t>(offset));
  return b;
}

TEST_F(VgaLib, MemoryFileIsTheModeSizeAfterEveryModeChange) {
  char path[] = "/tmp/vgalib_test_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string junk(1 << 20, '\x33');  // larger than any mode: it must be cut
  ASSERT_EQ(write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
  setenv("VGA_MEMORY_FILE", path, 1);
  boot(kConsoleXrgb, true, 0);  // a device is there, but the file wins

  vga_init();
  EXPECT_EQ(file_size(fd), 80 * 25);
  for (int mode : {G640x480x256, G320x200x256, TEXT, G1024x768x256, G320x200x256}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(vga_setmode(mode), 0);
    const std::size_t size = static_cast<std::size_t>(vga_getxdim() * vga_getydim());
    EXPECT_EQ(file_size(fd), static_cast<off_t>(size));
    unsigned char* memory = vga_getgraphmem();
    EXPECT_EQ(byte_at(fd, size / 2), 0);  // cleared, no leftovers
    memory[0] = 0x41;
    memory[vga_getxdim() + 2] = 0x42;  // row 1, column 2
    memory[size - 1] = 0x43;
    EXPECT_EQ(byte_at(fd, 0), 0x41);
    EXPECT_EQ(byte_at(fd, static_cast<std::size_t>(vga_getxdim()) + 2), 0x42);
    EXPECT_EQ(byte_at(fd, size - 1), 0x43);
  }
  EXPECT_EQ(fake->opens, 0);
  close(fd);
  unlink(path);
}

// ---- The direct path: the device shows the mode at 8 bits a pixel ------------

TEST_F(VgaLib, DirectPathHandsOutTheDeviceMemoryItself) {
  boot(kConsoleXrgb, true, 0);
  for (int mode : {G640x480x256, G320x200x256}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(vga_setmode(mode), 0);
    const auto w = static_cast<unsigned>(vga_getxdim()), h = static_cast<unsigned>(vga_getydim());
    EXPECT_EQ(fake->var.xres, w);
    EXPECT_EQ(fake->var.yres, h);
    EXPECT_EQ(fake->var.bits_per_pixel, 8u);
    EXPECT_EQ(fake->kd_mode, KD_GRAPHICS);
    EXPECT_EQ(vga_getgraphmem(), fake->memory);  // no copy
    EXPECT_EQ(fake->memory[0], 0);               // cleared
    EXPECT_EQ(fake->memory[w * h - 1], 0);
    EXPECT_FALSE(timer_armed());
    ASSERT_TRUE(fake->cmap_set);
    for (const PaletteEntry& e : kKnownColours) {
      SCOPED_TRACE(int{e.index});
      EXPECT_EQ(fake->cmap[0][e.index], e.colour.red * 257);
      EXPECT_EQ(fake->cmap[1][e.index], e.colour.green * 257);
      EXPECT_EQ(fake->cmap[2][e.index], e.colour.blue * 257);
    }
  }
  ASSERT_EQ(vga_setmode(TEXT), 0);
  EXPECT_EQ(fake->kd_mode, KD_TEXT);
  EXPECT_TRUE(same_mode(fake->var, fake->boot));
  EXPECT_FALSE(inside_fake_memory(vga_getgraphmem()));
}

// ---- The converted path: the device keeps its own format ---------------------

struct Format {
  const char* name;
  fb_var_screeninfo var;
  unsigned line_pad;
};

// 800 x 600 visible in a larger virtual screen, panned away from its corner.
fb_var_screeninfo panned(fb_var_screeninfo v) {
  v.xres = 800, v.yres = 600;
  v.xres_virtual = 816, v.yres_virtual = 620;
  v.xoffset = 8, v.yoffset = 10;
  return v;
}

const Format kFormats[] = {
    {"xrgb8888", panned(settings(0, 0, 32, {16, 8, 0}, {8, 8, 0}, {0, 8, 0})), 64},
    {"xbgr8888", panned(settings(0, 0, 32, {0, 8, 0}, {8, 8, 0}, {16, 8, 0})), 0},
    {"argb8888", panned(settings(0, 0, 32, {16, 8, 0}, {8, 8, 0}, {0, 8, 0}, {24, 8, 0})), 0},
    {"rgb888", panned(settings(0, 0, 24, {16, 8, 0}, {8, 8, 0}, {0, 8, 0})), 12},
    {"rgb565", panned(settings(0, 0, 16, {11, 5, 0}, {5, 6, 0}, {0, 5, 0})), 32},
    {"indexed8 with padded lines", panned(settings(0, 0, 8, {0, 8, 0}, {0, 8, 0}, {0, 8, 0})), 16},
};

struct Dot {
  unsigned x, y;
  PaletteEntry entry;
};

TEST_F(VgaLib, ConvertedPathShowsTheCopyInTheDeviceFormat) {
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    SetUp();
    // An 8-bit device that cannot drop its line padding is converted too.
    boot(f.var, f.var.bits_per_pixel == 8, f.line_pad);
    ASSERT_EQ(vga_setmode(G640x480x256), 0);
    EXPECT_EQ(fake->kd_mode, KD_GRAPHICS);
    EXPECT_TRUE(same_mode(fake->var, fake->boot));
    unsigned char* memory = vga_getgraphmem();
    ASSERT_NE(memory, nullptr);
    EXPECT_FALSE(inside_fake_memory(memory));

    const unsigned left = (800 - 640) / 2, top = (600 - 480) / 2;
    const Dot dots[] = {
        {0, 0, kKnownColours[7]},     {639, 479, kKnownColours[2]}, {100, 50, kKnownColours[6]},
        {5, 7, kKnownColours[4]},     {320, 240, kKnownColours[3]}, {1, 0, kKnownColours[1]},
        {638, 479, kKnownColours[5]},
    };
    for (const Dot& d : dots) memory[d.y * 640 + d.x] = d.entry.index;
    vga_present();
    for (const Dot& d : dots) {
      SCOPED_TRACE(std::to_string(d.x) + "," + std::to_string(d.y));
      EXPECT_EQ(read_device(left + d.x, top + d.y), device_pixel(fake->var, d.entry.index, d.entry.colour));
    }
    // Outside the picture and where nothing was drawn: black.
    const std::uint32_t black = device_pixel(fake->var, 0, {0, 0, 0});
    for (auto [x, y] : {std::pair{0u, 0u}, {799u, 599u}, {left - 1, top}, {left + 2, top + 2}})
      EXPECT_EQ(read_device(x, y), black) << x << "," << y;
    if (f.var.bits_per_pixel == 8) {
      EXPECT_TRUE(fake->cmap_set);
    }
    TearDown();
  }
}

TEST_F(VgaLib, ConvertedPathShowsTheTopLeftOfAModeLargerThanTheScreen) {
  boot(panned(kConsoleXrgb), false, 0);
  ASSERT_EQ(vga_setmode(G1024x768x256), 0);
  unsigned char* memory = vga_getgraphmem();
  memory[599 * 1024 + 799] = 15;
  memory[0] = 4;
  vga_present();
  EXPECT_EQ(read_device(799, 599), device_pixel(fake->var, 15, {0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(read_device(0, 0), device_pixel(fake->var, 4, {0xAA, 0, 0}));
}

TEST_F(VgaLib, ConvertedPathIsPresentedByTheTimerUntilTextMode) {
  boot(panned(kConsoleXrgb), false, 0);
  ASSERT_EQ(vga_setmode(G320x200x256), 0);
  EXPECT_TRUE(timer_armed());
  const unsigned left = (800 - 320) / 2, top = (600 - 200) / 2;
  const std::uint32_t white = device_pixel(fake->var, 15, {0xFF, 0xFF, 0xFF});
  vga_getgraphmem()[10 * 320 + 20] = 15;
  // No vga_present: the timer brings it within a few ticks.
  for (int i = 0; i < 200 && read_device(left + 20, top + 10) != white; ++i) usleep(10'000);
  EXPECT_EQ(read_device(left + 20, top + 10), white);

  ASSERT_EQ(vga_setmode(TEXT), 0);
  EXPECT_FALSE(timer_armed());
  EXPECT_EQ(fake->kd_mode, KD_TEXT);
  EXPECT_TRUE(same_mode(fake->var, fake->boot));
}

// ---- Giving the console back ----------------------------------------------------

TEST_F(VgaLib, RestoreGivesBackTextModeOnceHoweverOftenCalled) {
  boot(kConsoleXrgb, true, 0);
  ASSERT_EQ(vga_setmode(G640x480x256), 0);
  ASSERT_FALSE(same_mode(fake->var, fake->boot));
  vga_restore();
  vga_restore();
  EXPECT_EQ(fake->kd_mode, KD_TEXT);
  EXPECT_EQ(fake->kd_text_calls, 1);
  EXPECT_TRUE(same_mode(fake->var, fake->boot));
  // A later mode change takes the console again.
  ASSERT_EQ(vga_setmode(G320x200x256), 0);
  EXPECT_EQ(fake->kd_mode, KD_GRAPHICS);
}

TEST_F(VgaLib, ExitGivesBackTextMode) {
  boot(kConsoleXrgb, true, 0);
  int status = in_child([] {
    vga_setmode(G640x480x256);
    if (fake->kd_mode != KD_GRAPHICS) return 2;
    std::exit(0);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(fake->kd_mode, KD_TEXT);
  EXPECT_TRUE(same_mode(fake->var, fake->boot));
}

TEST_F(VgaLib, SignalGivesBackTextModeAndEndsTheProcessAsTheSignalWould) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    SCOPED_TRACE(strsignal(sig));
    SetUp();
    for (bool converted : {false, true}) {
      boot(kConsoleXrgb, !converted, 0);
      fake->kd_mode = KD_TEXT;
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      pid_t pid = fork();
      if (pid == 0) {
        no_core_dumps();
        signal(sig, SIG_DFL);  // no handler of anyone else's (a sanitizer's, say)
        vga_setmode(G640x480x256);
        char c = 'r';
        (void)!write(ready[1], &c, 1);
        for (;;) pause();
      }
      close(ready[1]);
      char c = 0;
      bool child_ready = read(ready[0], &c, 1) == 1;
      close(ready[0]);
      EXPECT_TRUE(child_ready);
      EXPECT_EQ(fake->kd_mode, KD_GRAPHICS);
      kill(pid, sig);
      int status = wait_for(pid);
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), sig);
      EXPECT_EQ(fake->kd_mode, KD_TEXT);
      EXPECT_TRUE(same_mode(fake->var, fake->boot));
    }
    TearDown();
  }
}

extern "C" void programs_own_handler(int) {}

// A handler the program installed first, and an ignored signal, stay.
TEST_F(VgaLib, InstalledHandlersAndIgnoredSignalsAreLeftAlone) {
  int status = in_child([] {
    signal(SIGSEGV, programs_own_handler);
    signal(SIGINT, programs_own_handler);
    signal(SIGBUS, SIG_DFL);
    signal(SIGHUP, SIG_IGN);
    signal(SIGTERM, SIG_DFL);
    vga_init();
    struct sigaction segv = {}, intr = {}, bus = {}, hup = {}, term = {};
    sigaction(SIGSEGV, nullptr, &segv);
    sigaction(SIGINT, nullptr, &intr);
    sigaction(SIGBUS, nullptr, &bus);
    sigaction(SIGHUP, nullptr, &hup);
    sigaction(SIGTERM, nullptr, &term);
    int failures = 0;
    failures += segv.sa_handler != programs_own_handler;
    failures += intr.sa_handler != programs_own_handler;
    failures += bus.sa_handler == SIG_DFL;  // none there: the library's own
    failures += hup.sa_handler != SIG_IGN;
    failures += term.sa_handler == SIG_DFL;
    return failures;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
