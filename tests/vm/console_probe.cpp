// console-probe: the test machine's look at its framebuffer and consoles, for
// the console tests' driver on the host.
//
//   console-probe state       one line: the framebuffer's settings and colour
//                             map, tty1's KD mode and switching, the active VT
//   console-probe text N      what virtual terminal N shows, one line a row
//   console-probe screen N    the same whole: "ROWS COLUMNS X Y" (the cursor's
//                             cell), then each row's character codes in hex
//   console-probe font N      the font virtual terminal N draws in: "WIDTH
//                             HEIGHT COUNT", then each glyph's pixel rows in
//                             hex, (WIDTH + 7) / 8 bytes a row
//   console-probe type N TEXT TEXT into terminal N's input, as if typed ahead
//                             (\n in TEXT stands for a line feed)
//   console-probe pending N   how many bytes terminal N holds for its reader
//   console-probe colours     the framebuffer's colour map, one line an entry:
//                             red green blue, 8 bits each
#include <fcntl.h>
#include <linux/fb.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* visual_name(std::uint32_t visual) {
  switch (visual) {
    case FB_VISUAL_TRUECOLOR:
      return "truecolor";
    case FB_VISUAL_PSEUDOCOLOR:
      return "pseudocolor";
    case FB_VISUAL_STATIC_PSEUDOCOLOR:
      return "staticpseudocolor";
    case FB_VISUAL_DIRECTCOLOR:
      return "directcolor";
    default:
      return "other";
  }
}

// FNV-1a of the colour map's 256 entries, or "none" where the device has none.
std::string colour_map(int fb) {
  std::uint16_t red[256], green[256], blue[256];
  fb_cmap cmap = {0, 256, red, green, blue, nullptr};
  if (ioctl(fb, FBIOGETCMAP, &cmap) != 0) return "none";
  std::uint32_t hash = 2166136261u;
  for (const std::uint16_t* part : {red, green, blue})
    for (int i = 0; i < 256; ++i) hash = (hash ^ part[i]) * 16777619u;
  char text[16];
  std::snprintf(text, sizeof text, "%08x", hash);
  return text;
}

int state() {
  int fb = open("/dev/fb0", O_RDWR);
  fb_var_screeninfo var{};
  fb_fix_screeninfo fix{};
  if (fb < 0 || ioctl(fb, FBIOGET_VSCREENINFO, &var) != 0 || ioctl(fb, FBIOGET_FSCREENINFO, &fix) != 0) {
    std::perror("/dev/fb0");
    return 1;
  }
  std::printf("fb=%ux%u virtual=%ux%u offset=%u,%u bpp=%u rgb=%u/%u,%u/%u,%u/%u visual=%s line=%u cmap=%s",
              var.xres,
              var.yres,
              var.xres_virtual,
              var.yres_virtual,
              var.xoffset,
              var.yoffset,
              var.bits_per_pixel,
              var.red.offset,
              var.red.length,
              var.green.offset,
              var.green.length,
              var.blue.offset,
              var.blue.length,
              visual_name(fix.visual),
              fix.line_length,
              colour_map(fb).c_str());
  int tty = open("/dev/tty1", O_RDONLY | O_NOCTTY);
  int kd = -1;
  vt_mode switching{};
  vt_stat vts{};
  if (tty < 0 || ioctl(tty, KDGETMODE, &kd) != 0 || ioctl(tty, VT_GETMODE, &switching) != 0 ||
      ioctl(tty, VT_GETSTATE, &vts) != 0) {
    std::perror("/dev/tty1");
    return 1;
  }
  std::printf(" kd=%s switching=%s active=%u\n",
              kd == KD_TEXT       ? "text"
              : kd == KD_GRAPHICS ? "graphics"
                                  : "other",
              switching.mode == VT_AUTO      ? "auto"
              : switching.mode == VT_PROCESS ? "process"
                                             : "other",
              vts.v_active);
  return 0;
}

int colours() {
  int fb = open("/dev/fb0", O_RDWR);
  std::uint16_t red[256], green[256], blue[256];
  fb_cmap cmap = {0, 256, red, green, blue, nullptr};
  if (fb < 0 || ioctl(fb, FBIOGETCMAP, &cmap) != 0) {
    std::perror("/dev/fb0");
    return 1;
  }
  for (int i = 0; i < 256; ++i) std::printf("%u %u %u\n", red[i] >> 8, green[i] >> 8, blue[i] >> 8);
  return 0;
}

// A virtual terminal's screen as /dev/vcsaN holds it: its header (rows,
// columns, the cursor's column and row), then a character and an attribute
// byte a cell; false, told on standard error, when it cannot be read.
struct Cells {
  unsigned char header[4];
  std::vector<unsigned char> cells;
  unsigned rows() const { return header[0]; }
  unsigned columns() const { return header[1]; }
  unsigned char at(unsigned r, unsigned c) const { return cells[2 * (r * columns() + c)]; }
};

bool read_cells(const char* vt, Cells& screen) {
  const std::string path = std::string("/dev/vcsa") + vt;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0 || read(fd, screen.header, 4) != 4) {
    std::perror(path.c_str());
    return false;
  }
  screen.cells.resize(2 * screen.rows() * screen.columns());
  return read(fd, screen.cells.data(), screen.cells.size()) == static_cast<ssize_t>(screen.cells.size());
}

int text(const char* vt) {
  Cells vcsa;
  if (!read_cells(vt, vcsa)) return 1;
  for (unsigned r = 0; r < vcsa.rows(); ++r) {
    std::string line;
    for (unsigned c = 0; c < vcsa.columns(); ++c) line += static_cast<char>(vcsa.at(r, c));
    line.erase(line.find_last_not_of(' ') + 1);
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

int screen(const char* vt) {
  Cells vcsa;
  if (!read_cells(vt, vcsa)) return 1;
  std::printf("%u %u %u %u\n", vcsa.rows(), vcsa.columns(), vcsa.header[2], vcsa.header[3]);
  for (unsigned r = 0; r < vcsa.rows(); ++r) {
    for (unsigned c = 0; c < vcsa.columns(); ++c) std::printf("%02x", vcsa.at(r, c));
    std::printf("\n");
  }
  return 0;
}

int font(const char* vt) {
  const std::string path = std::string("/dev/tty") + vt;
  int fd = open(path.c_str(), O_RDONLY | O_NOCTTY);
  // The kernel hands each glyph over in 32 rows, whatever its height.
  constexpr unsigned kMaxWidth = 32, kMaxCount = 512, kRows = 32;
  std::vector<unsigned char> data(kMaxWidth / 8 * kRows * kMaxCount);
  console_font_op op{KD_FONT_OP_GET, 0, kMaxWidth, kRows, kMaxCount, data.data()};
  if (fd < 0 || ioctl(fd, KDFONTOP, &op) != 0) {
    std::perror(path.c_str());
    return 1;
  }
  const unsigned row_bytes = (op.width + 7) / 8;
  std::printf("%u %u %u\n", op.width, op.height, op.charcount);
  for (unsigned g = 0; g < op.charcount; ++g) {
    const unsigned char* glyph = data.data() + g * row_bytes * kRows;
    for (unsigned i = 0; i < row_bytes * op.height; ++i) std::printf("%02x", glyph[i]);
    std::printf("\n");
  }
  return 0;
}

int type(const char* vt, const char* bytes) {
  const std::string path = std::string("/dev/tty") + vt;
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) {
    std::perror(path.c_str());
    return 1;
  }
  for (const char* p = bytes; *p; ++p) {
    char c = *p;
    if (c == '\\' && p[1] == 'n') c = '\n', ++p;
    if (ioctl(fd, TIOCSTI, &c) != 0) {
      std::perror("TIOCSTI");
      return 1;
    }
  }
  return 0;
}

int pending(const char* vt) {
  const std::string path = std::string("/dev/tty") + vt;
  int fd = open(path.c_str(), O_RDONLY | O_NOCTTY);
  int count = 0;
  if (fd < 0 || ioctl(fd, FIONREAD, &count) != 0) {
    std::perror(path.c_str());
    return 1;
  }
  std::printf("%d\n", count);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "state") == 0) return state();
  if (argc == 3 && std::strcmp(argv[1], "text") == 0) return text(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "screen") == 0) return screen(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "font") == 0) return font(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "type") == 0) return type(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "pending") == 0) return pending(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "colours") == 0) return colours();
  std::fprintf(stderr, "usage: console-probe state | text N | screen N | font N | type N TEXT | pending N | colours\n");
  return 2;
}
