// forth-sdl's back-end in-process, on SDL's dummy video driver: key
// translation, the update rectangles (computed and really issued), and the
// fatal checks (each in a child process, as they end the program).
//
// The SDL calls the back-end makes are wrapped at link time (--wrap): the
// wrappers log them, pass them on, and can be told to fail.
#include "backend-sdl/sdl_backend.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "backend-sdl/sdl_words.hpp"
#include "kernel/backend.hpp"
#include "kernel/interpreter.hpp"
#include "kernel/machine.hpp"
#include "kernel/runtime.hpp"
#include "kernel/startup.hpp"

bool operator==(const SDL_Rect& a, const SDL_Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }
void PrintTo(const SDL_Rect& r, std::ostream* os) {
  *os << "{" << r.x << "," << r.y << " " << r.w << "x" << r.h << "}";
}

namespace {

// What the wrappers saw, and how they are to misbehave.
struct SdlLog {
  std::vector<std::string> calls;  // "lock", "unlock", "update"
  std::vector<SDL_Rect> rects;     // of every update, in order
  bool fail_lock = false;
  bool fail_video_mode = false;
  const char* lock_error = "";  // what SDL_GetError says after a failed lock
  int add_to_width = 0;
  int add_to_height = 0;
  volatile int pumped = 0;  // SDL_PumpEvents calls
} sdl_log;

}  // namespace

extern "C" {
SDL_Surface* __real_SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags);
int __real_SDL_LockSurface(SDL_Surface* surface);
void __real_SDL_UnlockSurface(SDL_Surface* surface);
void __real_SDL_UpdateRect(SDL_Surface* screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h);
void __real_SDL_UpdateRects(SDL_Surface* screen, int n, SDL_Rect* rects);
void __real_SDL_PumpEvents();

void __wrap_SDL_PumpEvents() {
  sdl_log.pumped = sdl_log.pumped + 1;
  __real_SDL_PumpEvents();
}

SDL_Surface* __wrap_SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags) {
  if (sdl_log.fail_video_mode) return nullptr;
  SDL_Surface* s = __real_SDL_SetVideoMode(width, height, bpp, flags);
  if (s != nullptr) {
    s->w += sdl_log.add_to_width;
    s->h += sdl_log.add_to_height;
  }
  return s;
}
int __wrap_SDL_LockSurface(SDL_Surface* surface) {
  sdl_log.calls.push_back("lock");
  if (sdl_log.fail_lock) {
    SDL_SetError("%s", sdl_log.lock_error);
    return -1;
  }
  return __real_SDL_LockSurface(surface);
}
void __wrap_SDL_UnlockSurface(SDL_Surface* surface) {
  sdl_log.calls.push_back("unlock");
  __real_SDL_UnlockSurface(surface);
}
void __wrap_SDL_UpdateRect(SDL_Surface* screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h) {
  sdl_log.calls.push_back("update");
  sdl_log.rects.push_back(
      SDL_Rect{static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(w), static_cast<Uint16>(h)});
  __real_SDL_UpdateRect(screen, x, y, w, h);
}
void __wrap_SDL_UpdateRects(SDL_Surface* screen, int n, SDL_Rect* rects) {
  sdl_log.calls.push_back("update");
  sdl_log.rects.insert(sdl_log.rects.end(), rects, rects + n);
  __real_SDL_UpdateRects(screen, n, rects);
}
}

namespace forth {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// One kernel and one window for the whole process, as in forth-sdl.
void start_once() {
  static bool started = false;
  if (started) return;
  started = true;
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  init(sdl::kWords);
  sdl::video_init();
}

byte* pixels() { return ptr(*vm.frame); }

// What may end the program runs in a child process of its own.
struct Outcome {
  int status;  // exit status, or -1 when the child did not exit normally
  std::string out;
  std::string err;
};

std::string read_to_end(int fd) {
  std::string s;
  char buf[256];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return s;
}

// Runs fn in a child process with standard output captured; fn stands for
// the rest of the program, so the child ends with status 0 when it returns.
Outcome in_child(const std::function<void()>& fn) {
  int fds[2];
  int errs[2];
  if (pipe(fds) != 0) return {-2, "pipe failed", ""};
  if (pipe(errs) != 0) return {-2, "pipe failed", ""};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    close(errs[0]);
    dup2(fds[1], 1);
    dup2(errs[1], 2);
    close(fds[1]);
    close(errs[1]);
    SDL_Quit();  // a fresh SDL in the child, whatever the parent has started
    fn();
    _exit(0);
  }
  close(fds[1]);
  close(errs[1]);
  // Little is written: neither pipe fills up while the other is read.
  Outcome o{-1, read_to_end(fds[0]), read_to_end(errs[0])};
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
  return o;
}

void fresh_system(const char* driver = "dummy") {
  setenv("SDL_VIDEODRIVER", driver, 1);
  init(sdl::kWords);
}

// ---------------------------------------------------------------- key

SDL_Event key_event(Uint8 type, Uint16 unicode, SDLKey sym) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = type;
  e.key.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = sym;
  e.key.keysym.unicode = unicode;
  return e;
}
SDL_Event press(Uint16 unicode, SDLKey sym = SDLK_UNKNOWN) { return key_event(SDL_KEYDOWN, unicode, sym); }

class Key : public ::testing::Test {
 protected:
  void SetUp() override {
    start_once();
    drain();
  }
  void TearDown() override { drain(); }
  static void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 0); }
  static int pending() {
    SDL_PumpEvents();
    SDL_Event events[64];
    return SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_ALLEVENTS);
  }
  static void drain() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
  }
};

TEST_F(Key, TranslatesTheTypedCharacter) {
  struct Case {
    Uint16 unicode;
    SDLKey sym;
    cell expected;
  };
  const Case cases[] = {
      {13, SDLK_RETURN, 10},  // Return ends a line
      {'a', SDLK_a, 'a'},
      {'A', SDLK_a, 'A'},
      {10, SDLK_UNKNOWN, 10},
      {1, SDLK_a, 1},  // ctrl-A
      {255, SDLK_WORLD_95, 255},
  };
  for (const Case& c : cases) {
    push(press(c.unicode, c.sym));
    EXPECT_EQ(backend::key(), c.expected) << "unicode " << c.unicode;
    EXPECT_EQ(pending(), 0);
  }
}

TEST_F(Key, PassesOverEventsThatTypeNoCharacter) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 10;
  SDL_Event focus{};
  focus.type = SDL_ACTIVEEVENT;
  focus.active.gain = 0;
  focus.active.state = SDL_APPINPUTFOCUS;
  struct Case {
    const char* what;
    SDL_Event event;
  };
  const Case cases[] = {
      {"Shift", press(0, SDLK_LSHIFT)},
      {"cursor left", press(0, SDLK_LEFT)},
      {"F1", press(0, SDLK_F1)},
      {"character 256", press(256, SDLK_UNKNOWN)},
      {"euro sign", press(0x20AC, SDLK_UNKNOWN)},
      {"key release", key_event(SDL_KEYUP, 'x', SDLK_x)},
      {"quit request", quit},
      {"mouse motion", motion},
      {"focus change", focus},
  };
  for (const Case& c : cases) {
    // In a child: key must neither end the program nor take the event as a
    // character, and must stop at the next character typed.
    const Outcome o = in_child([&c] {
      fresh_system();
      sdl::video_init();
      push(c.event);
      push(press('z', SDLK_z));
      const char report[2] = {static_cast<char>(backend::key()), static_cast<char>('0' + pending())};
      [[maybe_unused]] ssize_t n = write(1, report, 2);
    });
    EXPECT_EQ(o.status, 0) << c.what;
    EXPECT_EQ(o.out, "z0") << c.what;
  }
}

// Ctrl-C is the interrupt, as the classic library gives it (the character 3)
// and as the compatibility layer does (c, with Control held), and so is the
// key in C's place where the layout has no Latin letter there; it is never a
// character. c alone, and other keys with Control, are characters.
TEST_F(Key, CtrlCInterruptsAndIsNoCharacter) {
  auto with = [](SDL_Event e, SDLMod mod) {
    e.key.keysym.mod = mod;
    return e;
  };
  auto in_place_of_c = [](SDL_Event e) {
    e.key.keysym.scancode = 54;
    return e;
  };
  struct Case {
    const char* what;
    SDL_Event event;
    cell first;  // what key returns first, with z pressed after the event
    bool interrupts;
  };
  const Case cases[] = {
      {"character 3", with(press(3, SDLK_c), KMOD_LCTRL), 'z', true},
      {"c with left Control", with(press('c', SDLK_c), KMOD_LCTRL), 'z', true},
      {"c with right Control", with(press('c', SDLK_c), KMOD_RCTRL), 'z', true},
      {"c", press('c', SDLK_c), 'c', false},
      {"C with Shift", with(press('C', SDLK_c), KMOD_LSHIFT), 'C', false},
      {"a with Control", with(press(1, SDLK_a), KMOD_LCTRL), 1, false},
      // The key in C's place (X's code 54) in a Cyrillic layout, and in one
      // that puts another Latin letter there.
      {"Cyrillic es with Control", with(in_place_of_c(press(0x441, SDLK_WORLD_51)), KMOD_LCTRL), 'z', true},
      {"Cyrillic es", in_place_of_c(press(0x441, SDLK_WORLD_51)), 'z', false},
      {"j in C's place, with Control", with(in_place_of_c(press(10, SDLK_j)), KMOD_LCTRL), 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    forth_interrupt_pending = 0;
    push(c.event);
    push(press('z', SDLK_z));
    EXPECT_EQ(backend::key(), c.first);
    EXPECT_EQ(forth_interrupt_pending != 0, c.interrupts);
    drain();
    forth_interrupt_pending = 0;
  }
}

TEST_F(Key, TheWordKeyTakesOneCharacterPerPress) {
  push(press('q', SDLK_q));
  push(press(13, SDLK_RETURN));
  const cell depth = vm.sp;
  evaluate("key key");
  EXPECT_EQ(pop(), cell{10});
  EXPECT_EQ(pop(), cell{'q'});
  EXPECT_EQ(vm.sp, depth);
  EXPECT_EQ(pending(), 0);
}

// ---------------------------------------------------------------- update rectangles

struct RectCase {
  const char* what;
  std::int64_t offset;
  cell w;
  cell h;
  cell stride;
  std::vector<SDL_Rect> expected;
};

constexpr std::int64_t at_xy(int x, int y) { return std::int64_t{y} * kWidth + x; }
constexpr cell kHuge = 0xFFFFFFFFu;

// The window pixels (as y * width + x) a drawing's bytes land on.
std::vector<bool> touched(const RectCase& c) {
  const std::int64_t limit = std::int64_t{kWidth} * kHeight;
  std::vector<bool> hit(static_cast<std::size_t>(limit));
  for (std::int64_t r = 0; r < c.h; ++r) {
    const std::int64_t start = c.offset + r * std::int64_t{c.stride};
    if (start >= limit) break;
    const std::int64_t lo = std::max<std::int64_t>(start, 0);
    const std::int64_t hi = std::min<std::int64_t>(start + c.w, limit);
    for (std::int64_t a = lo; a < hi; ++a) hit[static_cast<std::size_t>(a)] = true;
    if ((lo == 0 && hi == limit) || c.stride == 0) break;
  }
  return hit;
}

TEST(UpdateRects, CoverWhatADrawingTouchesInsideTheWindow) {
  const RectCase cases[] = {
      {"glyph at 80,16", at_xy(80, 16), 8, 8, kWidth, {{80, 16, 8, 8}}},
      {"whole screen", 0, kWidth, kHeight, kWidth, {{0, 0, 640, 480}}},
      {"glyph at 636,0 runs on into the next row", at_xy(636, 0), 8, 8, kWidth, {{636, 0, 4, 8}, {0, 1, 4, 8}}},
      {"glyph at 636,476", at_xy(636, 476), 8, 8, kWidth, {{636, 476, 4, 4}, {0, 477, 4, 3}}},
      {"past the bottom", at_xy(0, 476), 16, 16, kWidth, {{0, 476, 16, 4}}},
      {"corner past the right edge", at_xy(650, 0), 8, 8, kWidth, {{10, 1, 8, 8}}},
      {"wider than a row", at_xy(80, 16), 1000, 1, kWidth, {{0, 16, 640, 2}}},
      {"above the window", -2 * kWidth, 8, 8, kWidth, {{0, 0, 8, 6}}},
      {"zero width", at_xy(8, 8), 0, 8, kWidth, {}},
      {"zero height", at_xy(8, 8), 8, 0, kWidth, {}},
      {"below the window", at_xy(0, 480), 8, 8, kWidth, {}},
      {"rows closer than the pitch", at_xy(0, 8) / 2, 8, 8, kWidth / 2, {{0, 4, 640, 4}}},
      {"rows on top of each other", at_xy(80, 16), 8, 8, 0, {{0, 16, 640, 1}}},
      {"huge height", at_xy(80, 16), 8, kHuge, kWidth, {{80, 16, 8, 464}}},
      {"huge width and height", 0, kHuge, kHuge, kWidth, {{0, 0, 640, 480}}},
      {"huge height, other stride", at_xy(0, 10), 8, kHuge, 1000, {{0, 10, 640, 470}}},
  };
  for (const RectCase& c : cases) {
    SCOPED_TRACE(c.what);
    SDL_Rect out[3];
    const int n = sdl::update_rects(c.offset, c.w, c.h, c.stride, kWidth, kWidth, kHeight, out);
    ASSERT_GE(n, 0);
    ASSERT_LE(n, 3);
    EXPECT_EQ(std::vector<SDL_Rect>(out, out + n), c.expected);
    // Whatever the expected list says: every rectangle is non-empty and inside
    // the window, and together they hold every pixel the drawing touched.
    for (int i = 0; i < n; ++i) {
      EXPECT_GT(out[i].w, 0);
      EXPECT_GT(out[i].h, 0);
      EXPECT_GE(out[i].x, 0);
      EXPECT_GE(out[i].y, 0);
      EXPECT_LE(out[i].x + out[i].w, kWidth);
      EXPECT_LE(out[i].y + out[i].h, kHeight);
    }
    const std::vector<bool> hit = touched(c);
    std::size_t uncovered = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (!hit[static_cast<std::size_t>(at_xy(x, y))]) continue;
        bool covered = false;
        for (int i = 0; i < n; ++i) {
          covered = covered || (x >= out[i].x && x < out[i].x + out[i].w && y >= out[i].y && y < out[i].y + out[i].h);
        }
        if (!covered) ++uncovered;
      }
    }
    EXPECT_EQ(uncovered, 0u);
  }
}

TEST(UpdateRects, FollowTheSurfacesOwnPitchAndSize) {
  // A surface of 100 x 50 pixels whose rows lie 128 bytes apart: the bytes
  // 100..127 of a row are no window pixels.
  SDL_Rect out[3];
  int n = sdl::update_rects(1 * 128 + 96, 8, 2, 128, 128, 100, 50, out);
  EXPECT_EQ(std::vector<SDL_Rect>(out, out + n), (std::vector<SDL_Rect>{{96, 1, 4, 2}}));
  n = sdl::update_rects(49 * 128, 8, 8, 128, 128, 100, 50, out);
  EXPECT_EQ(std::vector<SDL_Rect>(out, out + n), (std::vector<SDL_Rect>{{0, 49, 8, 1}}));
}

// ---------------------------------------------------------------- drawing words

class Drawing : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  static void reset() {
    start_once();
    std::memset(pixels(), 0, std::size_t{kWidth} * kHeight);
    *vm.color = 7;
    *vm.hp = kWidth;
    *vm.vp = kHeight;
    sdl_log.calls.clear();
    sdl_log.rects.clear();
  }
};

TEST_F(Drawing, EachWordBringsWhatItDrewToTheScreen) {
  struct Case {
    const char* forth;
    std::vector<SDL_Rect> expected;
  };
  const Case cases[] = {
      {"16 80 at 65 emit", {{80, 16, 8, 8}}},
      {"0 0 at 640 480 rect", {{0, 0, 640, 480}}},
      {"0 636 at 77 emit", {{636, 0, 4, 8}, {0, 1, 4, 8}}},
      {"0 650 at 8 8 rect", {{10, 1, 8, 8}}},
      {"476 600 at 16 16 rect", {{600, 476, 16, 4}}},
      {"16 8 at 32 24 100 200 blit", {{200, 100, 32, 24}}},
      {"320 hp ! 8 0 at 8 8 rect 640 hp !", {{0, 4, 640, 4}}},
      {"0 0 at 0 8 rect", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.forth);
    reset();
    // Something to copy for blit.
    std::memset(pixels() + at_xy(8, 16), 3, 64);
    std::vector<byte> before(pixels(), pixels() + kWidth * kHeight);
    const cell sp = vm.sp;
    const cell tos = vm.tos;
    evaluate(c.forth);
    EXPECT_EQ(vm.sp, sp);
    EXPECT_EQ(vm.tos, tos);
    sdl::present();

    std::vector<std::string> expected_calls{"lock", "unlock"};
    if (!c.expected.empty()) expected_calls.push_back("update");
    EXPECT_EQ(sdl_log.calls, expected_calls);
    EXPECT_EQ(sdl_log.rects, c.expected);
    // Every pixel that changed lies in an updated rectangle, and something did.
    std::size_t changed = 0;
    std::size_t outside = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const auto i = static_cast<std::size_t>(at_xy(x, y));
        if (pixels()[i] == before[i]) continue;
        ++changed;
        bool inside = false;
        for (const SDL_Rect& r : sdl_log.rects) {
          inside = inside || (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h);
        }
        if (!inside) ++outside;
      }
    }
    EXPECT_EQ(outside, 0u);
    EXPECT_EQ(changed > 0, !c.expected.empty());
  }
}

// What is drawn between two updates of the window reaches it in one, with as
// few rectangles as cover it: a line of glyphs as one, anything inside what
// is already to be updated not again, too many as their bounding rectangle.
TEST_F(Drawing, DrawingsAreGatheredIntoOneUpdate) {
  std::string scattered;  // 17 glyphs, each on a text line of its own
  for (int i = 0; i < 17; ++i) scattered += std::to_string(i * 16) + " " + std::to_string(i * 8) + " at 65 emit ";
  struct Case {
    std::string forth;
    std::vector<SDL_Rect> expected;
  };
  const Case cases[] = {
      {"8 0 at 65 emit 66 emit 67 emit", {{0, 8, 24, 8}}},
      {"8 16 at 65 emit 8 0 at 65 emit 8 8 at 65 emit", {{0, 8, 24, 8}}},
      {"8 0 at 65 emit 24 0 at 66 emit", {{0, 8, 8, 8}, {0, 24, 8, 8}}},
      {"0 0 at 640 480 rect 8 0 at 65 emit 100 100 at 8 8 rect", {{0, 0, 640, 480}}},
      {"8 0 at 65 emit 0 0 at 640 480 rect", {{0, 0, 640, 480}}},
      {"0 636 at 77 emit", {{636, 0, 4, 8}, {0, 1, 4, 8}}},
      {scattered, {{0, 0, 136, 264}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.forth);
    reset();
    evaluate(c.forth);
    sdl::present();
    std::vector<std::string> updates;
    for (const std::string& call : sdl_log.calls)
      if (call == "update") updates.push_back(call);
    EXPECT_EQ(updates.size(), 1u);
    EXPECT_EQ(sdl_log.rects, c.expected);
    // Nothing is left for the next update.
    sdl_log.calls.clear();
    sdl::present();
    EXPECT_TRUE(sdl_log.calls.empty());
  }
}

// ---------------------------------------------------------------- the service while Forth code runs

// Machine code in the code space that fills every general register, sets DF
// and an SSE register, and spins until SDL has been asked for events (or a
// count runs out), then stores what the registers hold.
struct Spin {
  cell ebx, ecx, edx, edi, ebp, esi, eax, flags, xmm0;
  cell rounds;
};
Spin spin;

cell lay_spin() {
  std::vector<byte> code;
  auto b = [&](std::initializer_list<int> bytes) {
    for (int x : bytes) code.push_back(static_cast<byte>(x));
  };
  auto c32 = [&](cell x) {
    for (int i = 0; i < 4; ++i) code.push_back(static_cast<byte>(x >> (8 * i)));
  };
  auto at = [](cell& field) { return addr_of(&field); };
  b({0x55});                    // push ebp
  b({0xBB}), c32(0x11111111);   // mov ebx, ...
  b({0xB9}), c32(0x22222222);   // mov ecx, ...
  b({0xBA}), c32(0x33333333);   // mov edx, ...
  b({0xBF}), c32(0x44444444);   // mov edi, ...
  b({0xBD}), c32(0x55555555);   // mov ebp, ...
  b({0xB8}), c32(0x66666666);   // mov eax, ...
  b({0x66, 0x0F, 0x6E, 0xC3});  // movd xmm0, ebx
  b({0xFD});                    // std
  const std::size_t loop = code.size();
  b({0x83, 0x3D}), c32(addr_of(const_cast<int*>(&sdl_log.pumped))), b({0x00});  // cmp dword [pumped], 0
  b({0x75, 0x08});                                                              // jne out
  b({0xFF, 0x0D}), c32(at(spin.rounds));                                        // dec dword [rounds]
  b({0x75, static_cast<int>(0x100 - (code.size() + 2 - loop))});                // jnz loop
  b({0x9C});                                                                    // out: pushfd
  b({0x8F, 0x05}), c32(at(spin.flags));                                         // pop dword [flags]
  b({0xFC});                                                                    // cld
  b({0x89, 0x1D}), c32(at(spin.ebx));
  b({0x89, 0x0D}), c32(at(spin.ecx));
  b({0x89, 0x15}), c32(at(spin.edx));
  b({0x89, 0x3D}), c32(at(spin.edi));
  b({0x89, 0x2D}), c32(at(spin.ebp));
  b({0x89, 0x35}), c32(at(spin.esi));
  b({0xA3}), c32(at(spin.eax));
  b({0x66, 0x0F, 0x7E, 0x05}), c32(at(spin.xmm0));  // movd [xmm0], xmm0
  b({0x5D, 0xC3});                                  // pop ebp; ret
  const cell where = *vm.h;
  for (std::size_t i = 0; i < code.size(); ++i) *ptr(where + static_cast<cell>(i)) = code[i];
  *vm.h += static_cast<cell>(code.size());
  return where;
}

TEST(Service, RunsWhileForthCodeRunsAndLeavesItAsItWas) {
  start_once();
  const cell xt = lay_spin();
  spin = {};
  spin.rounds = 0xFFFFFFFF;  // seconds: far more than a tick
  sdl_log.pumped = 0;
  const cell sp = vm.sp;
  // On the return stack, where Forth code runs in the program.
  cell arg = xt;
  forth_on_stack([](void* x) { forth_execute(*static_cast<cell*>(x)); }, &arg, memory_areas().system_top);
  EXPECT_GT(sdl_log.pumped, 0) << "the window was never served";
  EXPECT_NE(spin.rounds, 0u);
  EXPECT_EQ(spin.ebx, 0x11111111u);
  EXPECT_EQ(spin.ecx, 0x22222222u);
  EXPECT_EQ(spin.edx, 0x33333333u);
  EXPECT_EQ(spin.edi, 0x44444444u);
  EXPECT_EQ(spin.ebp, 0x55555555u);
  EXPECT_EQ(spin.eax, 0x66666666u);
  EXPECT_EQ(spin.esi, sp);
  EXPECT_EQ(spin.xmm0, 0x11111111u);
  EXPECT_NE(spin.flags & 0x400, 0u) << "DF";
  vm.tos = 0;
}

// A key pressed while a word runs is kept for key; so is the order of several.
TEST(Service, KeepsKeysPressedWhileAWordRuns) {
  start_once();
  const cell xt = lay_spin();
  for (const char c : {'x', 'y', 'z'}) {
    SDL_Event e = press(static_cast<Uint16>(c), SDLK_UNKNOWN);
    ASSERT_EQ(SDL_PushEvent(&e), 0);
  }
  spin = {};
  spin.rounds = 0xFFFFFFFF;
  sdl_log.pumped = 0;
  cell arg = xt;
  forth_on_stack([](void* x) { forth_execute(*static_cast<cell*>(x)); }, &arg, memory_areas().system_top);
  ASSERT_GT(sdl_log.pumped, 0);
  SDL_Event left;
  EXPECT_EQ(SDL_PeepEvents(&left, 1, SDL_PEEKEVENT, SDL_ALLEVENTS), 0) << "the keys stayed in SDL's queue";
  EXPECT_EQ(backend::key(), cell{'x'});
  EXPECT_EQ(backend::key(), cell{'y'});
  EXPECT_EQ(backend::key(), cell{'z'});
  vm.tos = 0;
}

// ---------------------------------------------------------------- fatal checks

TEST(Fatal, EachFailureEndsTheProgramWithItsMessage) {
  struct Case {
    const char* what;
    std::function<void()> run;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {"no such video driver",
       [] {
         fresh_system("no-such-driver");
         sdl::video_init();
       },
       1,
       "SDL: init failed"},
      // Which modes a library refuses differs (SDL 1.2.15 refuses width 0,
      // sdl12-compat gives a window of its own size), so the refusal is made.
      {"no video mode",
       [] {
         fresh_system();
         sdl_log.fail_video_mode = true;
         sdl::video_init();
       },
       1,
       "SDL: videomode failed to initialize"},
      {"surface of another width",
       [] {
         fresh_system();
         sdl_log.add_to_width = 8;
         sdl::video_init();
       },
       1,
       "SDL: wrong width"},
      {"surface of another height",
       [] {
         fresh_system();
         sdl_log.add_to_height = 8;
         sdl::video_init();
       },
       1,
       "SDL: wrong height"},
      {"width is checked before height",
       [] {
         fresh_system();
         sdl_log.add_to_width = 8;
         sdl_log.add_to_height = 8;
         sdl::video_init();
       },
       1,
       "SDL: wrong width"},
      // SDL keeps the pitch in 16 bits: 65536 + 640 pixels a row are 640 bytes.
      {"pitch differs from the width",
       [] {
         fresh_system();
         *vm.hp = 65536 + 640;
         sdl::video_init();
       },
       1,
       "SDL: width != pitch"},
      {"surface cannot be locked",
       [] {
         fresh_system();
         sdl::video_init();
         sdl_log.fail_lock = true;
         evaluate("65 emit");
       },
       1,
       "SDL: failed to lock screen"},
      {"a good start",
       [] {
         fresh_system();
         sdl::video_init();
       },
       0,
       ""},
      {"fail_if_set on non-zero", [] { sdl::fail_if_set(-1, "abcdef", 4); }, 1, "abcd"},
      {"fail_if_set on zero", [] { sdl::fail_if_set(0, "abcdef", 4); }, 0, ""},
      {"bye",
       [] {
         fresh_system();
         evaluate("bye");
         [[maybe_unused]] ssize_t n = write(1, "after bye", 9);
         _exit(2);
       },
       0,
       ""},
  };
  for (const Case& c : cases) {
    const Outcome o = in_child(c.run);
    EXPECT_EQ(o.status, c.status) << c.what;
    EXPECT_EQ(o.out, c.out) << c.what;
  }
}

// After the message on standard output, SDL's own reason on standard error,
// when it has one; the surface checks are the program's own and SDL has
// nothing to add to them.
TEST(Fatal, SdlsReasonFollowsOnStandardError) {
  const Outcome driver = in_child([] {
    fresh_system("no-such-driver");
    sdl::video_init();
  });
  EXPECT_EQ(driver.out, "SDL: init failed");
  ASSERT_GT(driver.err.size(), std::string("forth-sdl: \n").size()) << driver.err;
  EXPECT_EQ(driver.err.rfind("forth-sdl: ", 0), 0u) << driver.err;
  EXPECT_EQ(driver.err.find('\n'), driver.err.size() - 1) << "one line: " << driver.err;

  const Outcome lock = in_child([] {
    fresh_system();
    sdl::video_init();
    sdl_log.fail_lock = true;
    sdl_log.lock_error = "the surface is busy";
    evaluate("65 emit");
  });
  EXPECT_EQ(lock.out, "SDL: failed to lock screen");
  EXPECT_EQ(lock.err, "forth-sdl: the surface is busy\n");

  const Outcome width = in_child([] {
    fresh_system();
    sdl_log.add_to_width = 8;
    sdl::video_init();
  });
  EXPECT_EQ(width.out, "SDL: wrong width");
  EXPECT_EQ(width.err, "");
}

}  // namespace
}  // namespace forth
