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
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "console_ownership.h"
#include "device.h"
#include "tests/files.hpp"
#include "tests/glossary.hpp"
#include "tests/process.hpp"
#include "vga.h"

namespace {

// ---- The fake device -------------------------------------------------------
// Its state lives in a shared mapping, so what a forked child does to it is
// seen by the parent.

constexpr std::size_t kFakeMemorySize = 34u << 20;  // room for 3840 x 2160 at 32 bits
constexpr int kFramebufferFd = 1000;
constexpr int kConsoleFd = 1001;

struct FakeDevice {
  bool present;            // the framebuffer device opens
  bool console;            // the process has a virtual terminal
  bool input_on_console;   // standard input is a virtual terminal
  bool takes_8bit;         // FBIOPUT_VSCREENINFO accepts any size at 8 bits a pixel
  unsigned line_pad;       // bytes at the end of every line beyond xres_virtual
  fb_var_screeninfo boot;  // the settings it starts with
  fb_var_screeninfo var;   // its settings now
  char opened[64];
  int opens, maps;
  int kd_mode, kd_text_calls, kd_graphics_calls;
  bool cmap_set;
  std::uint16_t cmap[3][256];
  std::uint16_t boot_cmap[3][256];  // the text console's colours
  vt_mode switching;                // VT_SETMODE's last word
  int releases, acquires;           // VT_RELDISP answers
  int active;                       // the console is on the screen
  bool fault_in_answer;             // the next VT_RELDISP faults, as a bad address would
  int foreground;                   // the process is in its foreground process group
  int open_error;                   // errno of an open that fails (0: ENOENT)
  bool fixed_colours;               // at 8 bits its colour map is fixed (static pseudocolour)
  bool no_colour_map;               // FBIOGETCMAP fails
  bool no_graphics;                 // KDSETMODE to KD_GRAPHICS fails
  int console_alias;                // a descriptor of the process that is that terminal too
  bool keeps_switching;             // VT_SETMODE to VT_PROCESS fails: the terminal keeps its own switching
  int switching_changes;            // VT_SETMODE calls that succeeded
};

FakeDevice* fake = nullptr;
// The device's memory: a memory file, so that every mapping of it, in this
// process or a forked one, shows the same bytes.
int memory_fd = -1;
unsigned char* device_bytes = nullptr;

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
  if (fake->present) return kFramebufferFd;
  errno = fake->open_error ? fake->open_error : ENOENT;
  return -1;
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
  fix->visual = fake->var.bits_per_pixel != 8 ? FB_VISUAL_TRUECOLOR
                : fake->fixed_colours         ? FB_VISUAL_STATIC_PSEUDOCOLOR
                                              : FB_VISUAL_PSEUDOCOLOR;
  fix->line_length = static_cast<std::uint32_t>(line_length(fake->var));
  return 0;
}
int fake_get_colour_map(int fd, fb_cmap* cmap) {
  if (fd != kFramebufferFd || fake->no_colour_map || cmap->start != 0 || cmap->len != 256) return -1;
  std::memcpy(cmap->red, fake->cmap[0], sizeof fake->cmap[0]);
  std::memcpy(cmap->green, fake->cmap[1], sizeof fake->cmap[1]);
  std::memcpy(cmap->blue, fake->cmap[2], sizeof fake->cmap[2]);
  return 0;
}
int fake_put_colour_map(int fd, fb_cmap* cmap) {
  if (fd != kFramebufferFd || fake->fixed_colours || cmap->start != 0 || cmap->len != 256) return -1;
  std::memcpy(fake->cmap[0], cmap->red, sizeof fake->cmap[0]);
  std::memcpy(fake->cmap[1], cmap->green, sizeof fake->cmap[1]);
  std::memcpy(fake->cmap[2], cmap->blue, sizeof fake->cmap[2]);
  fake->cmap_set = true;
  return 0;
}
int fake_set_console_mode(int fd, int mode) {
  if (fd != kConsoleFd || (fake->no_graphics && mode == KD_GRAPHICS)) return -1;
  fake->kd_mode = mode;
  ++(mode == KD_TEXT ? fake->kd_text_calls : fake->kd_graphics_calls);
  return 0;
}
int fake_get_switching(int fd, vt_mode* mode) {
  if (fd != kConsoleFd) return -1;
  *mode = fake->switching;
  return 0;
}
int fake_set_switching(int fd, const vt_mode* mode) {
  if (fd != kConsoleFd || (fake->keeps_switching && mode->mode == VT_PROCESS)) return -1;
  fake->switching = *mode;
  ++fake->switching_changes;
  return 0;
}
// A switch away is done once the process lets it go.
// A page no one may touch.
volatile int* const kNowhere =
    static_cast<volatile int*>(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));

int fake_answer_switch(int fd, int answer) {
  if (fake->fault_in_answer) {
    fake->fault_in_answer = false;
    *kNowhere = answer;
  }
  if (fd != kConsoleFd || fake->switching.mode != VT_PROCESS) return -1;
  if (answer == 1) {
    ++fake->releases;
    fake->active = 0;
  } else if (answer == VT_ACKACQ) {
    ++fake->acquires;
  }
  return 0;
}
int fake_is_active(int fd) { return fd == kConsoleFd && fake->active; }
int fake_in_foreground(int fd) { return fd == kConsoleFd && fake->foreground; }
int fake_is_terminal(int console_fd, int fd) { return console_fd == kConsoleFd && fd == fake->console_alias; }
int fake_is_virtual_terminal(int fd) { return fd == STDIN_FILENO && fake->input_on_console; }
void* fake_map(int fd, std::size_t length, void* at) {
  if (fd != kFramebufferFd || length > kFakeMemorySize) return nullptr;
  ++fake->maps;
  void* p = mmap(at, length, PROT_READ | PROT_WRITE, MAP_SHARED | (at ? MAP_FIXED : 0), memory_fd, 0);
  return p == MAP_FAILED ? nullptr : p;
}
void fake_unmap(void* address, std::size_t length) { munmap(address, length); }

constexpr vgalib::Device kFake = {
    fake_open_framebuffer,
    fake_open_console,
    fake_close,
    fake_get_screen_info,
    fake_put_screen_info,
    fake_get_fixed_info,
    fake_get_colour_map,
    fake_put_colour_map,
    fake_set_console_mode,
    fake_get_switching,
    fake_set_switching,
    fake_answer_switch,
    fake_is_active,
    fake_in_foreground,
    fake_is_terminal,
    fake_is_virtual_terminal,
    fake_map,
    fake_unmap,
};

// The terminal switches to another console: it asks the process that
// controls switching, which answers from its release signal handler.
void switch_away() {
  if (fake->switching.mode == VT_PROCESS)
    raise(fake->switching.relsig);
  else
    fake->active = 0;
}

// The terminal switches back to the process's console.
void switch_back() {
  fake->active = 1;
  if (fake->switching.mode == VT_PROCESS) raise(fake->switching.acqsig);
}

// Device settings: a size, a depth and the colour fields.
fb_var_screeninfo settings(unsigned width,
                           unsigned height,
                           unsigned bits,
                           fb_bitfield red,
                           fb_bitfield green,
                           fb_bitfield blue,
                           fb_bitfield transp = {0, 0, 0}) {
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
  fake->active = fake->foreground = 1;
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) fake->boot_cmap[c][i] = static_cast<std::uint16_t>(i * 251 + c * 17);
  std::memcpy(fake->cmap, fake->boot_cmap, sizeof fake->cmap);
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
    {0, {0x00, 0x00, 0x00}},
    {1, {0x00, 0x00, 0xAA}},
    {4, {0xAA, 0x00, 0x00}},
    {6, {0xAA, 0x55, 0x00}},
    {14, {0xFF, 0xFF, 0x55}},
    {15, {0xFF, 0xFF, 0xFF}},
    {40, {0xFF, 0x00, 0x00}},
    {52, {0x00, 0xFF, 0xFF}},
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
  const unsigned char* p = device_bytes + (v.yoffset + y) * line_length(v) + (v.xoffset + x) * bytes_per_pixel(v);
  std::uint32_t value = 0;
  for (unsigned i = 0; i < bytes_per_pixel(v); ++i) value |= std::uint32_t{p[i]} << (8 * i);
  return value;
}

// Whether a write at `p` changes the device's memory (`p` is written back).
bool reaches_device(unsigned char* p) {
  std::vector<unsigned char> before(device_bytes, device_bytes + kFakeMemorySize);
  const unsigned char old = *p;
  *p = static_cast<unsigned char>(old ^ 0xA5);
  const bool reached = std::memcmp(before.data(), device_bytes, kFakeMemorySize) != 0;
  *p = old;
  return reached;
}

bool colours_as_at_boot() { return std::memcmp(fake->cmap, fake->boot_cmap, sizeof fake->cmap) == 0; }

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
    memory_fd = memfd_create("fake framebuffer", MFD_CLOEXEC);
    ASSERT_GE(memory_fd, 0);
    ASSERT_EQ(ftruncate(memory_fd, kFakeMemorySize), 0);
    p = mmap(nullptr, kFakeMemorySize, PROT_READ | PROT_WRITE, MAP_SHARED, memory_fd, 0);
    ASSERT_NE(p, MAP_FAILED);
    device_bytes = static_cast<unsigned char*>(p);
  }
  void SetUp() override {
    std::memset(fake, 0, sizeof *fake);
    std::memset(device_bytes, 0x5A, kFakeMemorySize);
    fake->kd_mode = KD_TEXT;
    fake->switching.mode = VT_AUTO;
    fake->console_alias = -1;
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
    {TEXT, 80, 25},
    {G320x200x256, 320, 200},
    {G640x480x256, 640, 480},
    {G800x600x256, 800, 600},
    {G1024x768x256, 1024, 768},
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
    EXPECT_FALSE(reaches_device(vga_getgraphmem()));
    EXPECT_EQ(fake->maps, 0);
    EXPECT_EQ(fake->kd_graphics_calls, 0);
    EXPECT_TRUE(same_mode(fake->var, fake->boot));
    EXPECT_FALSE(timer_armed());
    TearDown();
  }
}

// A program asks whether a descriptor of its own (standard error, say) is the
// console that shows the picture, before it writes there.
TEST_F(VgaLib, ShowsOnOnlyTheConsoleItTook) {
  struct Case {
    const char* what;
    bool framebuffer, console;
    int alias;  // the descriptor that is the console too
    int asked;
    int shows;
  };
  const Case cases[] = {
      {"the console itself", true, true, 2, 2, 1},
      {"another descriptor", true, true, 2, 1, 0},
      {"no descriptor is the console", true, true, -1, 2, 0},
      {"no framebuffer: memory seen by no one", false, true, 2, 2, 0},
      {"no virtual terminal", true, false, 2, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    boot(kConsoleXrgb, true, 0);
    fake->present = c.framebuffer;
    fake->console = c.console;
    fake->console_alias = c.alias;
    ASSERT_EQ(vga_setmode(G640x480x256), 0);
    EXPECT_EQ(vga_shows_on(c.asked), c.shows);
    TearDown();
  }
  // A memory file is no console either.
  SetUp();
  boot(kConsoleXrgb, true, 0);
  fake->console_alias = 2;
  char name[] = "/tmp/vgalib-shows-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("VGA_MEMORY_FILE", name, 1);
  ASSERT_EQ(vga_setmode(G640x480x256), 0);
  EXPECT_EQ(vga_shows_on(2), 0);
  TearDown();
  unlink(name);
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

// With VGA_DEBUG set (not empty), each failed system call of the library's
// is told on standard error, by its name and errno's, before what the
// failure means; otherwise only what it means is told. These go through the
// Linux system calls themselves, at paths that fail the same everywhere.
TEST_F(VgaLib, VgaDebugTellsEachFailedSystemCall) {
  struct Case {
    const char* what;
    const char* framebuffer;
    const char* memory_file;
    const char* debug;  // VGA_DEBUG, or nullptr when unset
    std::string message;
  };
  const std::string program = program_invocation_short_name;
  const Case cases[] = {
      {"no device", "/nonexistent/fb0", nullptr, nullptr, ""},
      {"no device, VGA_DEBUG empty", "/nonexistent/fb0", nullptr, "", ""},
      {"no device, traced",
       "/nonexistent/fb0",
       nullptr,
       "1",
       program + ": vgalib: open /nonexistent/fb0 failed: ENOENT (2)\n"},
      {"not a framebuffer", "/dev/null", nullptr, nullptr, program + ": /dev/null: not a framebuffer device\n"},
      {"not a framebuffer, traced",
       "/dev/null",
       nullptr,
       "yes",
       program + ": vgalib: FBIOGET_VSCREENINFO failed: ENOTTY (25)\n" + program +
           ": /dev/null: not a framebuffer device\n"},
      {"a memory file that cannot be made", nullptr, "/nonexistent/screen", nullptr, ""},
      {"a memory file that cannot be made, traced",
       nullptr,
       "/nonexistent/screen",
       "1",
       program + ": vgalib: open /nonexistent/screen failed: ENOENT (2)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    if (c.framebuffer) setenv("FRAMEBUFFER", c.framebuffer, 1);
    if (c.memory_file) setenv("VGA_MEMORY_FILE", c.memory_file, 1);
    if (c.debug) setenv("VGA_DEBUG", c.debug, 1);
    vgalib::use_device(nullptr);  // the real device, through the system calls
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(vga_setmode(G320x200x256), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    EXPECT_NE(vga_getgraphmem(), nullptr);  // the memory is the library's own
    unsetenv("VGA_DEBUG");
    TearDown();
  }
}

// ---- VGA_MEMORY_FILE ---------------------------------------------------------

off_t file_size(int fd) {
  struct stat st = {};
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
    EXPECT_TRUE(reaches_device(vga_getgraphmem()));  // no copy
    EXPECT_EQ(device_bytes[0], 0);                   // cleared
    EXPECT_EQ(device_bytes[w * h - 1], 0);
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
  EXPECT_TRUE(colours_as_at_boot());
  EXPECT_FALSE(reaches_device(vga_getgraphmem()));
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
    EXPECT_FALSE(reaches_device(memory));

    const unsigned left = (800 - 640) / 2, top = (600 - 480) / 2;
    const Dot dots[] = {
        {0, 0, kKnownColours[7]},
        {639, 479, kKnownColours[2]},
        {100, 50, kKnownColours[6]},
        {5, 7, kKnownColours[4]},
        {320, 240, kKnownColours[3]},
        {1, 0, kKnownColours[1]},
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

// The text console's 16 colours and black for the rest, as vesafb reports
// its map where the hardware palette cannot be changed.
void boot_with_fixed_colours() {
  boot(settings(640, 480, 8, {0, 8, 0}, {0, 8, 0}, {0, 8, 0}), true, 0);
  fake->fixed_colours = true;
  constexpr Rgb kConsole[16] = {{0x00, 0x00, 0x00},
                                {0x00, 0x00, 0xAA},
                                {0x00, 0xAA, 0x00},
                                {0x00, 0xAA, 0xAA},
                                {0xAA, 0x00, 0x00},
                                {0xAA, 0x00, 0xAA},
                                {0xAA, 0x55, 0x00},
                                {0xAA, 0xAA, 0xAA},
                                {0x55, 0x55, 0x55},
                                {0x55, 0x55, 0xFF},
                                {0x55, 0xFF, 0x55},
                                {0x55, 0xFF, 0xFF},
                                {0xFF, 0x55, 0x55},
                                {0xFF, 0x55, 0xFF},
                                {0xFF, 0xFF, 0x55},
                                {0xFF, 0xFF, 0xFF}};
  std::memset(fake->boot_cmap, 0, sizeof fake->boot_cmap);
  for (int i = 0; i < 16; ++i) {
    fake->boot_cmap[0][i] = static_cast<std::uint16_t>(kConsole[i].red * 257);
    fake->boot_cmap[1][i] = static_cast<std::uint16_t>(kConsole[i].green * 257);
    fake->boot_cmap[2][i] = static_cast<std::uint16_t>(kConsole[i].blue * 257);
  }
  std::memcpy(fake->cmap, fake->boot_cmap, sizeof fake->cmap);
}

const fb_var_screeninfo kRgb555 = settings(800, 600, 15, {10, 5, 0}, {5, 5, 0}, {0, 5, 0});

// A device whose colour map cannot be changed shows the picture through it:
// a converted copy, each palette colour as the device's nearest one.
TEST_F(VgaLib, FixedColourMapShowsEachColourAsTheNearestOneItHas) {
  boot_with_fixed_colours();
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(vga_setmode(G640x480x256), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // it shows: nothing to report
  EXPECT_EQ(fake->kd_mode, KD_GRAPHICS);
  unsigned char* memory = vga_getgraphmem();
  ASSERT_NE(memory, nullptr);
  EXPECT_FALSE(reaches_device(memory));
  EXPECT_TRUE(timer_armed());
  struct Case {
    unsigned char index;  // in the VGA palette
    std::uint32_t shown;  // the device's index
  };
  const Case cases[] = {
      {0, 0},    // black, the first of many
      {1, 1},    // the 16 console colours are the device's own
      {6, 6},    // brown
      {15, 15},  // white
      {40, 4},   // FF0000: AA0000 is nearer than FF5555
      {52, 11},  // 00FFFF: 55FFFF
      {20, 8},   // 383838 of the grey ramp: 555555 is nearer than black
      {31, 15},  // FFFFFF, the ramp's top
      {248, 0},  // the blacks at the end
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) memory[i] = cases[i].index;
  vga_present();
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(read_device(static_cast<unsigned>(i), 0), cases[i].shown) << int{cases[i].index};
  EXPECT_FALSE(fake->cmap_set);
  EXPECT_TRUE(colours_as_at_boot());
  ASSERT_EQ(vga_setmode(TEXT), 0);
  EXPECT_EQ(fake->kd_mode, KD_TEXT);
  EXPECT_TRUE(colours_as_at_boot());
}

// A device that is there but cannot show the mode says why on standard
// error, once for each mode change that meets it, and the memory is the
// library's own; so does no device at all for a program typed at a virtual
// terminal. No device with input from anything else, or one that shows the
// mode, says nothing.
TEST_F(VgaLib, ADeviceThatCannotShowTheModeSaysWhy) {
  struct Case {
    const char* what;
    void (*set_up)();
    std::string message;
  };
  const std::string device = std::string(program_invocation_short_name) + ": /dev/fb0: ";
  const Case cases[] = {
      {"no device", [] { fake->present = false; }, ""},
      {"no device, input from a virtual terminal",
       [] {
         fake->present = false;
         fake->input_on_console = true;
       },
       std::string(program_invocation_short_name) + ": no framebuffer device: /dev/fb0: No such file or directory\n"},
      {"a device file without its driver, input from a virtual terminal",
       [] {
         fake->present = false;
         fake->open_error = ENODEV;
         fake->input_on_console = true;
       },
       std::string(program_invocation_short_name) + ": no framebuffer device: /dev/fb0: No such device\n"},
      {"a device number no driver answers for, input from a virtual terminal",
       [] {
         fake->present = false;
         fake->open_error = ENXIO;
         fake->input_on_console = true;
       },
       std::string(program_invocation_short_name) + ": no framebuffer device: /dev/fb0: No such device or address\n"},
      {"a device that may not be opened, input from a virtual terminal",
       [] {
         fake->present = false;
         fake->open_error = EACCES;
         fake->input_on_console = true;
       },
       device + "Permission denied\n"},
      {"a device that shows it", [] {}, ""},
      {"a device that may not be opened",
       [] {
         fake->present = false;
         fake->open_error = EACCES;
       },
       device + "Permission denied\n"},
      {"no virtual terminal",
       [] { fake->console = false; },
       device + "cannot show graphics: the program is not on a virtual terminal\n"},
      {"a console that stays in text mode",
       [] { fake->no_graphics = true; },
       device + "cannot show 640x480: the console cannot be put in graphics mode\n"},
      {"pixels of 15 bits",
       [] { fake->boot = fake->var = kRgb555; },
       device + "cannot show 640x480: its pixels (15 bits, visual 2) are of a kind this library cannot draw in\n"},
      {"a fixed colour map that cannot be read",
       [] {
         boot_with_fixed_colours();
         fake->no_colour_map = true;
       },
       device + "cannot show 640x480: its colour map is fixed and cannot be read\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    boot(kConsoleXrgb, false, 0);
    c.set_up();
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(vga_setmode(G640x480x256), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    if (!c.message.empty()) {
      EXPECT_FALSE(reaches_device(vga_getgraphmem()));
      EXPECT_EQ(fake->kd_mode, KD_TEXT);
      EXPECT_TRUE(same_mode(fake->var, fake->boot));
    }
    TearDown();
  }
}

// The colours the glossary gives forth-svga's first 16 indexes are the ones
// a true-colour console shows for them.
TEST_F(VgaLib, ConvertedPathShowsTheGlossarysColours) {
  const auto colours = forth::testing::glossary_colours(forth::testing::file_text(FORTH_GLOSSARY));
  ASSERT_EQ(colours.size(), 16u) << "no table of colours in " FORTH_GLOSSARY;
  boot(panned(kConsoleXrgb), false, 0);
  ASSERT_EQ(vga_setmode(G640x480x256), 0);
  unsigned char* memory = vga_getgraphmem();
  for (const auto& c : colours) memory[c.index] = static_cast<unsigned char>(c.index);
  vga_present();
  const unsigned left = (800 - 640) / 2, top = (600 - 480) / 2;
  for (const auto& c : colours) {
    const Rgb rgb{unsigned(c.svga[0]), unsigned(c.svga[1]), unsigned(c.svga[2])};
    EXPECT_EQ(read_device(left + unsigned(c.index), top), device_pixel(fake->var, 0, rgb)) << "colour " << c.index;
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

// A screen with room for it shows the picture centred, every pixel a square
// block of the largest whole size that fits; the program draws into the
// mode's own size all the same.
struct Scaling {
  unsigned screen_width, screen_height;
  int mode;
  unsigned width, height, scale;
};
constexpr Scaling kScalings[] = {
    {1024, 768, G640x480x256, 640, 480, 1},
    {1280, 960, G640x480x256, 640, 480, 2},
    {1920, 1080, G640x480x256, 640, 480, 2},
    {3840, 2160, G640x480x256, 640, 480, 4},
    {1920, 1080, G320x200x256, 320, 200, 5},
    {1920, 1080, G1024x768x256, 1024, 768, 1},
    {1919, 1080, G640x480x256, 640, 480, 2},
    {1279, 959, G640x480x256, 640, 480, 1},
};

TEST_F(VgaLib, ConvertedPathScalesByTheLargestWholeFactorThatFits) {
  for (const Scaling& c : kScalings) {
    SCOPED_TRACE(std::to_string(c.screen_width) + "x" + std::to_string(c.screen_height) + ", mode " +
                 std::to_string(c.width) + "x" + std::to_string(c.height));
    SetUp();
    boot(settings(c.screen_width, c.screen_height, 32, {16, 8, 0}, {8, 8, 0}, {0, 8, 0}), false, 0);
    ASSERT_EQ(vga_setmode(c.mode), 0);
    EXPECT_EQ(vga_getxdim(), int(c.width));
    EXPECT_EQ(vga_getydim(), int(c.height));
    unsigned char* memory = vga_getgraphmem();
    ASSERT_NE(memory, nullptr);
    const Dot dots[] = {
        {0, 0, kKnownColours[7]},
        {c.width - 1, c.height - 1, kKnownColours[2]},
        {c.width - 1, 0, kKnownColours[6]},
        {0, c.height - 1, kKnownColours[4]},
        {c.width / 2, c.height / 2, kKnownColours[3]},
        {c.width / 2 + 1, c.height / 2, kKnownColours[5]},
    };
    for (const Dot& d : dots) memory[d.y * c.width + d.x] = d.entry.index;
    vga_present();
    const unsigned s = c.scale;
    const unsigned left = (c.screen_width - c.width * s) / 2, top = (c.screen_height - c.height * s) / 2;
    for (const Dot& d : dots) {
      SCOPED_TRACE(std::to_string(d.x) + "," + std::to_string(d.y));
      const std::uint32_t want = device_pixel(fake->var, d.entry.index, d.entry.colour);
      unsigned wrong = 0;
      for (unsigned j = 0; j < s; ++j)
        for (unsigned i = 0; i < s; ++i) wrong += read_device(left + d.x * s + i, top + d.y * s + j) != want;
      EXPECT_EQ(wrong, 0u) << "of the block of " << s << " x " << s;
    }
    // Beside each dot's block, the black of a pixel where nothing was drawn,
    // and outside the picture the black of the screen around it.
    const std::uint32_t black = device_pixel(fake->var, 0, {0, 0, 0});
    EXPECT_EQ(read_device(left + s, top), black);
    EXPECT_EQ(read_device(left, top + s), black);
    if (left > 0) {
      EXPECT_EQ(read_device(left - 1, top), black);
    }
    if (top > 0) {
      EXPECT_EQ(read_device(left, top - 1), black);
    }
    if (left + c.width * s < c.screen_width) {
      EXPECT_EQ(read_device(left + c.width * s, top + c.height * s - 1), black);
    }
    if (top + c.height * s < c.screen_height) {
      EXPECT_EQ(read_device(left + c.width * s - 1, top + c.height * s), black);
    }
    TearDown();
  }
}

// Presenting converts again only the rows that changed since they were last
// presented: a row left alone keeps what the device holds.
TEST_F(VgaLib, ConvertedPathPresentsOnlyTheRowsThatChanged) {
  boot(panned(kConsoleXrgb), false, 0);
  ASSERT_EQ(vga_setmode(G640x480x256), 0);
  const unsigned left = (800 - 640) / 2, top = (600 - 480) / 2;
  auto scribble = [](unsigned x, unsigned y) {
    const fb_var_screeninfo& v = fake->var;
    std::memset(device_bytes + (v.yoffset + y) * line_length(v) + (v.xoffset + x) * bytes_per_pixel(v), 0x77, 4);
  };
  vga_present();
  scribble(left + 1, top);
  scribble(left + 1, top + 1);
  vga_getgraphmem()[640 + 5] = 4;
  vga_present();
  EXPECT_EQ(read_device(left + 1, top), 0x77777777u) << "the unchanged row was converted again";
  EXPECT_EQ(read_device(left + 1, top + 1), device_pixel(fake->var, 0, {0, 0, 0}));
  EXPECT_EQ(read_device(left + 5, top + 1), device_pixel(fake->var, 4, {0xAA, 0, 0}));
}

TEST_F(VgaLib, ConvertedPathIsPresentedByTheTimerUntilTextMode) {
  boot(panned(kConsoleXrgb), false, 0);
  ASSERT_EQ(vga_setmode(G320x200x256), 0);
  EXPECT_TRUE(timer_armed());
  // 320 x 200 on 800 x 600: twice its size.
  const unsigned left = (800 - 2 * 320) / 2, top = (600 - 2 * 200) / 2;
  const std::uint32_t white = device_pixel(fake->var, 15, {0xFF, 0xFF, 0xFF});
  vga_getgraphmem()[10 * 320 + 20] = 15;
  // No vga_present: the timer brings it within a few ticks.
  for (int i = 0; i < 200 && read_device(left + 41, top + 21) != white; ++i) usleep(10'000);
  EXPECT_EQ(read_device(left + 41, top + 21), white);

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
      EXPECT_TRUE(colours_as_at_boot());
    }
    TearDown();
  }
}

// ---- Following the console: switched away and back, stopped and continued ---

// What another console draws on the device while this one is away.
constexpr unsigned char kOtherConsole = 0x77;

struct Path {
  const char* name;
  fb_var_screeninfo var;
  bool takes_8bit;
};
const Path kPaths[] = {
    {"direct", kConsoleXrgb, true},
    {"converted", panned(kConsoleXrgb), false},
};

// A picture in the known colours, with one more stripe each time `stripe`
// goes up.
void draw(unsigned char* picture, int stripe) {
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const auto& entry = kKnownColours[static_cast<std::size_t>(x / 64 + y % 7) % std::size(kKnownColours)];
      picture[y * 640 + x] = x / 64 <= stripe ? entry.index : 15;
    }
}

// Whether the device shows the 640 x 480 picture (the converted path centres
// it on its 800 x 600 screen).
bool device_shows(const unsigned char* picture) {
  const bool converted = fake->var.bits_per_pixel != 8;
  const unsigned left = converted ? 80 : 0, top = converted ? 60 : 0;
  for (unsigned y = 0; y < 480; y += 3)
    for (unsigned x = 0; x < 640; x += 5) {
      const unsigned char index = picture[y * 640 + x];
      for (const PaletteEntry& e : kKnownColours)
        if (e.index == index && read_device(left + x, top + y) != device_pixel(fake->var, index, e.colour))
          return false;
    }
  return true;
}

// A console that cannot take the picture back when it returns says why,
// stays in text mode, and the program draws on unseen.
TEST_F(VgaLib, ConsoleThatCannotShowThePictureAgainSaysWhy) {
  struct Case {
    const char* what;
    void (*meanwhile)();
    std::string message;
  };
  const std::string device = std::string(program_invocation_short_name) + ": /dev/fb0: ";
  const Case cases[] = {
      {"it shows it again", [] {}, ""},
      {"the console stays in text mode",
       [] { fake->no_graphics = true; },
       device + "cannot show the picture again: the console cannot be put in graphics mode\n"},
      {"the device no longer takes the mode",
       [] { fake->takes_8bit = false; },
       device + "cannot show the picture again: the device no longer takes the mode\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    boot(kConsoleXrgb, true, 0);  // the direct path
    ASSERT_EQ(vga_setmode(G640x480x256), 0);
    switch_away();
    c.meanwhile();
    ::testing::internal::CaptureStderr();
    switch_back();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(fake->kd_mode, c.message.empty() ? KD_GRAPHICS : KD_TEXT);
    EXPECT_EQ(reaches_device(vga_getgraphmem()), c.message.empty());
    TearDown();
  }
}

TEST_F(VgaLib, ConsoleSwitchedAwayIsGivenBackAndItsPictureComesBack) {
  for (const Path& path : kPaths) {
    SCOPED_TRACE(path.name);
    SetUp();
    boot(path.var, path.takes_8bit, 0);
    ASSERT_EQ(vga_setmode(G640x480x256), 0);
    EXPECT_EQ(fake->switching.mode, VT_PROCESS);
    EXPECT_EQ(fake->switching.relsig, SIGUSR1);
    EXPECT_EQ(fake->switching.acqsig, SIGUSR2);
    const fb_var_screeninfo shown = fake->var;
    unsigned char* picture = vga_getgraphmem();
    draw(picture, 3);
    vga_present();
    EXPECT_TRUE(device_shows(picture));
    std::vector<unsigned char> expected(picture, picture + 640 * 480);

    switch_away();
    EXPECT_EQ(fake->releases, 1);
    EXPECT_EQ(fake->active, 0);
    EXPECT_EQ(fake->kd_mode, KD_TEXT);
    EXPECT_TRUE(same_mode(fake->var, fake->boot));
    EXPECT_TRUE(colours_as_at_boot());
    EXPECT_FALSE(timer_armed());
    EXPECT_EQ(vga_getgraphmem(), picture);  // the program keeps drawing where it did
    EXPECT_EQ(std::memcmp(picture, expected.data(), expected.size()), 0);
    // The other console has the device now, and nothing drawn reaches it.
    std::memset(device_bytes, kOtherConsole, kFakeMemorySize);
    fake->cmap_set = false;
    draw(picture, 6);
    vga_present();
    EXPECT_FALSE(reaches_device(picture));
    EXPECT_FALSE(fake->cmap_set);
    EXPECT_EQ(device_bytes[0], kOtherConsole);
    EXPECT_EQ(device_bytes[kFakeMemorySize / 2], kOtherConsole);
    expected.assign(picture, picture + 640 * 480);

    switch_back();
    EXPECT_EQ(fake->acquires, 1);
    EXPECT_EQ(fake->kd_mode, KD_GRAPHICS);
    EXPECT_TRUE(same_mode(fake->var, shown));
    EXPECT_EQ(fake->cmap_set, path.takes_8bit);
    EXPECT_EQ(vga_getgraphmem(), picture);
    EXPECT_EQ(std::memcmp(picture, expected.data(), expected.size()), 0);
    EXPECT_TRUE(device_shows(picture));
    EXPECT_EQ(reaches_device(picture), path.takes_8bit);
    EXPECT_EQ(timer_armed(), !path.takes_8bit);

    ASSERT_EQ(vga_setmode(TEXT), 0);
    EXPECT_EQ(fake->switching.mode, VT_AUTO);
    EXPECT_EQ(fake->kd_mode, KD_TEXT);
    TearDown();
  }
}

// A program that recovers from faults the way forth-svga does: a handler on
// the alternate signal stack that jumps back to where the work started.
sigjmp_buf recovery;
alignas(16) unsigned char alternate_stack[64 * 1024];
extern "C" void jump_back(int) { siglongjmp(recovery, 1); }

// A fault inside one of the library's handlers reaches the program's fault
// handling, and the library goes on working afterwards.
TEST_F(VgaLib, FaultInsideAHandlerIsTheProgramsToRecoverFrom) {
  boot(kConsoleXrgb, true, 0);
  int status = in_child([] {
    stack_t ss{};
    ss.ss_sp = alternate_stack;
    ss.ss_size = sizeof alternate_stack;
    sigaltstack(&ss, nullptr);
    struct sigaction fault = {};
    fault.sa_handler = jump_back;
    fault.sa_flags = SA_ONSTACK;
    sigemptyset(&fault.sa_mask);
    sigaction(SIGSEGV, &fault, nullptr);

    vga_setmode(G640x480x256);
    unsigned char* picture = vga_getgraphmem();
    draw(picture, 5);
    fake->fault_in_answer = true;
    if (sigsetjmp(recovery, 1) == 0) {
      switch_away();
      return 10;  // the fault never came
    }
    // Back from the fault: no signal of the library's is left held off.
    sigset_t held;
    sigprocmask(SIG_BLOCK, nullptr, &held);
    if (sigismember(&held, SIGUSR1) || sigismember(&held, SIGUSR2) || sigismember(&held, SIGTSTP)) return 11;
    // The terminal asks again, and this time the switch goes ahead.
    switch_away();
    if (fake->releases != 1 || fake->kd_mode != KD_TEXT || !same_mode(fake->var, fake->boot)) return 12;
    draw(picture, 9);
    if (reaches_device(picture)) return 13;
    switch_back();
    if (fake->kd_mode != KD_GRAPHICS || !device_shows(picture)) return 14;
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The wait status of a child once it has stopped or ended (killed if neither
// happens within 10 s).
int wait_for_stop(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 1000; ++i) {
    if (waitpid(pid, &status, WNOHANG | WUNTRACED) == pid) return status;
    usleep(10'000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return status;
}

// The child's state letter in /proc (S: waiting, T: stopped).
char process_state(pid_t pid) {
  const std::optional<forth::testing::ProcessStat> s = forth::testing::process_stat(pid);
  return s ? s->state : '?';
}

bool settles_in(pid_t pid, char state) {
  for (int i = 0; i < 1000; ++i) {
    if (process_state(pid) == state) return true;
    usleep(10'000);
  }
  return false;
}

// Ctrl-Z: the console goes back to text mode and the terminal's own
// switching before the process stops; it comes back when the process goes on
// in the foreground, not while it runs in the background.
TEST_F(VgaLib, StoppedProcessGivesTheConsoleBackUntilItGoesOnInTheForeground) {
  for (const Path& path : kPaths) {
    SCOPED_TRACE(path.name);
    SetUp();
    boot(path.var, path.takes_8bit, 0);
    pid_t pid = fork();
    if (pid == 0) {
      no_core_dumps();
      // A process group of its own, with its parent outside it: one that
      // the stop signal really stops.
      setpgid(0, 0);
      signal(SIGTSTP, SIG_DFL);
      vga_setmode(G640x480x256);
      unsigned char* picture = vga_getgraphmem();
      draw(picture, 4);
      vga_present();
      raise(SIGTSTP);  // returns once continued, in the background
      draw(picture, 8);
      while (fake->kd_mode != KD_GRAPHICS) pause();  // until continued in the foreground
      vga_present();
      std::exit(device_shows(picture) ? 0 : 3);
    }
    int status = wait_for_stop(pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_EQ(fake->kd_mode, KD_TEXT);
    EXPECT_TRUE(same_mode(fake->var, fake->boot));
    EXPECT_EQ(fake->switching.mode, VT_AUTO);

    fake->foreground = 0;  // `bg`
    const int graphics_calls = fake->kd_graphics_calls;
    kill(pid, SIGCONT);
    EXPECT_TRUE(settles_in(pid, 'S'));
    EXPECT_EQ(fake->kd_graphics_calls, graphics_calls);
    EXPECT_EQ(fake->switching.mode, VT_AUTO);

    fake->foreground = 1;  // `fg`
    kill(pid, SIGCONT);
    status = wait_for(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(fake->kd_mode, KD_TEXT);  // given back at exit
    TearDown();
  }
}

// A mode change waits until the console is the process's own and on the
// screen. A switch away meanwhile goes ahead at once, with nothing to give
// back, and the mode still comes when the console does.
TEST_F(VgaLib, ModeChangeWaitsForTheConsole) {
  for (bool switched_away_meanwhile : {false, true}) {
    SCOPED_TRACE(switched_away_meanwhile ? "switched away meanwhile" : "waiting only");
    SetUp();
    boot(kConsoleXrgb, true, 0);
    fake->active = 0;
    pid_t pid = fork();
    if (pid == 0) {
      no_core_dumps();
      vga_setmode(G640x480x256);
      _exit(fake->kd_mode == KD_GRAPHICS && fake->var.xres == 640 ? 0 : 3);
    }
    ASSERT_TRUE(settles_in(pid, 'S'));
    EXPECT_EQ(fake->kd_graphics_calls, 0);
    EXPECT_TRUE(same_mode(fake->var, fake->boot));
    EXPECT_EQ(fake->switching.mode, VT_PROCESS);
    if (switched_away_meanwhile) {
      kill(pid, fake->switching.relsig);
      for (int i = 0; i < 1000 && fake->releases == 0; ++i) usleep(10'000);
      EXPECT_EQ(fake->releases, 1);
      EXPECT_EQ(fake->kd_text_calls, 0);  // it never left text mode
      EXPECT_EQ(fake->kd_graphics_calls, 0);
    }
    fake->active = 1;
    kill(pid, fake->switching.acqsig);
    int status = wait_for(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    TearDown();
  }
}

// A terminal that will not hand over its switching still gets the picture;
// the library then leaves the switching alone, and takes it at a later mode
// change once the terminal lets it.
TEST_F(VgaLib, TerminalThatKeepsItsSwitchingStillShowsThePicture) {
  boot(kConsoleXrgb, true, 0);
  fake->keeps_switching = true;
  ASSERT_EQ(vga_setmode(G640x480x256), 0);
  EXPECT_EQ(fake->kd_mode, KD_GRAPHICS);
  EXPECT_EQ(fake->switching.mode, VT_AUTO);
  unsigned char* picture = vga_getgraphmem();
  draw(picture, 2);
  EXPECT_TRUE(device_shows(picture));
  vga_restore();
  EXPECT_EQ(fake->kd_mode, KD_TEXT);
  EXPECT_TRUE(same_mode(fake->var, fake->boot));
  EXPECT_EQ(fake->switching_changes, 0);  // nothing of the terminal's to give back

  fake->keeps_switching = false;
  ASSERT_EQ(vga_setmode(G640x480x256), 0);
  EXPECT_EQ(fake->kd_mode, KD_GRAPHICS);
  EXPECT_EQ(fake->switching.mode, VT_PROCESS);
  switch_away();
  EXPECT_EQ(fake->kd_mode, KD_TEXT);
  switch_back();
  EXPECT_EQ(fake->kd_mode, KD_GRAPHICS);
}

// What the library holds of the console changes by events, each of which
// changes one thing and keeps the rest: taking or giving back the switching,
// showing the picture (a mode is then wanted) or handing it back, and
// dropping the mode (once the picture is off the screen).
TEST(ConsoleOwnership, EachEventChangesItsOwnPartAndKeepsTheRest) {
  using vgalib::ConsoleEvent;
  using vgalib::Ownership;
  struct Holding {
    bool switching, on_screen, wanted;
  };
  auto holding = [](Ownership o) {
    return Holding{vgalib::holds_switching(o), vgalib::picture_on_screen(o), vgalib::mode_wanted(o)};
  };
  struct Case {
    const char* name;
    ConsoleEvent event;
    Holding (*expected)(Holding before);
  };
  // What each event makes of what was held before it.
  const auto take_switching = [](Holding h) { return Holding{true, h.on_screen, h.wanted}; };
  const auto give_switching_back = [](Holding h) { return Holding{false, h.on_screen, h.wanted}; };
  const auto show_picture = [](Holding h) { return Holding{h.switching, true, true}; };
  const auto hand_picture_back = [](Holding h) { return Holding{h.switching, false, h.wanted}; };
  const auto drop_mode = [](Holding h) { return h.on_screen ? h : Holding{h.switching, false, false}; };
  const Case cases[] = {
      {"switching taken", ConsoleEvent::switching_taken, take_switching},
      {"switching given back", ConsoleEvent::switching_given_back, give_switching_back},
      {"picture shown", ConsoleEvent::picture_shown, show_picture},
      {"picture handed back", ConsoleEvent::picture_handed_back, hand_picture_back},
      {"mode dropped", ConsoleEvent::mode_dropped, drop_mode},
  };
  const Ownership states[] = {Ownership::none,
                              Ownership::switching,
                              Ownership::shown,
                              Ownership::shown_on_terminals_switching,
                              Ownership::away,
                              Ownership::stopped};
  // Every combination that can be held has a state of its own.
  for (Ownership a : states)
    for (Ownership b : states) {
      const Holding x = holding(a), y = holding(b);
      EXPECT_TRUE(a == b || x.switching != y.switching || x.on_screen != y.on_screen || x.wanted != y.wanted);
    }
  for (const Case& c : cases)
    for (Ownership from : states) {
      SCOPED_TRACE(std::string(c.name) + " from state " + std::to_string(static_cast<int>(from)));
      const Holding want = c.expected(holding(from));
      const Holding got = holding(vgalib::after(from, c.event));
      EXPECT_EQ(got.switching, want.switching);
      EXPECT_EQ(got.on_screen, want.on_screen);
      EXPECT_EQ(got.wanted, want.wanted);
    }
}

extern "C" void programs_own_handler(int) {}

// The library catches a signal only where it still has its default action: a
// handler the program installed first (its own fault or interrupt handling)
// and an ignored signal stay as they are.
TEST_F(VgaLib, SignalsWithAHandlerOrIgnoredAreLeftAlone) {
  struct Case {
    int signal;
    void (*before)(int);  // the disposition at vga_init
    bool library_catches;
  };
  const Case kCases[] = {
      {SIGSEGV, programs_own_handler, false},
      {SIGINT, programs_own_handler, false},
      {SIGHUP, SIG_IGN, false},
      {SIGTSTP, SIG_IGN, false},
      {SIGBUS, SIG_DFL, true},
      {SIGTERM, SIG_DFL, true},
      {SIGINT, SIG_DFL, true},
      {SIGTSTP, SIG_DFL, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(strsignal(c.signal));
    boot(kConsoleXrgb, true, 0);  // the stop signal is followed on a console only
    int status = in_child([&c] {
      signal(c.signal, c.before);
      vga_init();
      struct sigaction now = {};
      sigaction(c.signal, nullptr, &now);
      const bool kept = now.sa_handler == c.before;
      return kept == !c.library_catches ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// Without a console of its own the library has no use for the console-switch
// signals: they must not end the process, as their default action would.
TEST_F(VgaLib, ConsoleSwitchSignalsChangeNothingWithoutAConsole) {
  for (bool framebuffer : {false, true}) {
    SCOPED_TRACE(framebuffer ? "a framebuffer, no console" : "no device");
    boot(kConsoleXrgb, true, 0);
    fake->present = framebuffer;
    fake->console = false;
    int status = in_child([] {
      signal(SIGUSR1, SIG_DFL);
      signal(SIGUSR2, programs_own_handler);
      vga_setmode(G640x480x256);
      raise(SIGUSR1);
      raise(SIGUSR2);
      struct sigaction now = {};
      sigaction(SIGUSR2, nullptr, &now);
      return now.sa_handler == programs_own_handler ? 0 : 1;  // a handler of the program's stays
    });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// No descriptor of the library's takes the number of a standard stream, even
// where the program started with those closed.
TEST_F(VgaLib, DescriptorsStayOffTheStandardStreams) {
  char path[] = "/tmp/vgalib_test_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  int status = in_child([&path] {
    for (int i = 0; i < 3; ++i) close(i);
    setenv("VGA_MEMORY_FILE", path, 1);
    vga_setmode(G320x200x256);
    int failures = 0;
    for (int i = 0; i < 3; ++i) failures += fcntl(i, F_GETFD) != -1;  // still closed
    // The same for a descriptor handed over directly.
    int moved = vgalib::off_standard_streams(open("/dev/null", O_RDONLY));
    failures += moved < 3 || (fcntl(moved, F_GETFD) & FD_CLOEXEC) == 0 || fcntl(0, F_GETFD) != -1;
    return failures;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  struct stat st = {};
  stat(path, &st);
  EXPECT_EQ(st.st_size, 320 * 200);  // the memory file was the graphics memory
  unlink(path);
}

}  // namespace
