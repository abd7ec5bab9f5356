#include "backend-sdl/sdl_backend.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/backend.hpp"
#include "kernel/command_line.hpp"
#include "kernel/faults.hpp"
#include "kernel/input.hpp"
#include "kernel/line_editing.hpp"
#include "kernel/runtime.hpp"
#include "kernel/service.hpp"

namespace forth::sdl {

namespace {

SDL_Surface* screen;

// What the program draws into: the window's own pixels, or with --scale N a
// picture of the window's size over N of its own, shown N times as large by
// present.
struct Picture {
  byte* pixels;
  int pitch, width, height;
} picture;
int scale = 1;
std::vector<byte> own_pixels;  // the picture's, when it is scaled
constexpr Uint32 kResizable = SDL_SWSURFACE | SDL_RESIZABLE;

bool scaled() { return !own_pixels.empty(); }

template <std::size_t N>
void fail_if(bool condition, const char (&message)[N]) {
  if (condition) fail_if_set(1, message, N - 1);
}

// The drawing between draw_begin and draw_end.
struct Changed {
  std::int64_t offset;
  cell w;
  cell h;
  cell stride;
} changed;

bool locked = false;
constexpr int kEventInterval = 10;  // milliseconds between looks for events
// While a word runs: how often the window is served, which is also the
// longest that anything drawn stays off the screen (about one frame).
constexpr int kServeInterval = 16;

// What has been drawn since the window was last updated: a few rectangles,
// each glyph of a line joining its neighbours', all of them one bounding
// rectangle when there are too many.
struct Gathered {
  static constexpr int kMost = 16;
  SDL_Rect rects[kMost];
  int n = 0;
} gathered;

bool contains(const SDL_Rect& outer, const SDL_Rect& r) {
  return r.x >= outer.x && r.y >= outer.y && r.x + r.w <= outer.x + outer.w && r.y + r.h <= outer.y + outer.h;
}

SDL_Rect bounding(const SDL_Rect& a, const SDL_Rect& b) {
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return {static_cast<Sint16>(x0), static_cast<Sint16>(y0), static_cast<Uint16>(x1 - x0), static_cast<Uint16>(y1 - y0)};
}

void gather(SDL_Rect r) {
  // A rectangle that grows may now reach others: it is taken out and tried
  // again.
  for (int i = 0; i < gathered.n;) {
    const SDL_Rect& g = gathered.rects[i];
    if (contains(g, r)) return;
    const bool same_band = g.y == r.y && g.h == r.h && r.x <= g.x + g.w && g.x <= r.x + r.w;
    if (same_band || contains(r, g)) {
      r = bounding(g, r);
      gathered.rects[i] = gathered.rects[--gathered.n];
      i = 0;
    } else {
      ++i;
    }
  }
  if (gathered.n == Gathered::kMost) {
    for (const SDL_Rect& g : gathered.rects) r = bounding(r, g);
    gathered.n = 0;
  }
  gathered.rects[gathered.n++] = r;
}

// Keys typed while a word ran, kept for key in the order typed: characters
// and the arrows' codes. When it is full, further key events wait in SDL's
// queue, which holds 128 and loses the rest.
struct Typed {
  static constexpr std::size_t kSize = 4096;
  std::uint16_t keys[kSize];
  std::size_t first = 0;
  std::size_t count = 0;
  bool full() const { return count == kSize; }
  void put(cell c) { keys[(first + count++) % kSize] = static_cast<std::uint16_t>(c); }
  cell take() {
    const cell c = keys[first];
    first = (first + 1) % kSize;
    --count;
    return c;
  }
} typed;

// Ctrl-C: the key that types c, with Control held. SDL gives it the
// character 3, or (the compatibility layer) c with Control. Where the layout
// puts no Latin letter on the key in C's place (a Cyrillic one, say), that
// key counts: SDL hands on X's code for it as the scancode.
constexpr Uint8 kKeyInPlaceOfC = 54;
bool interrupt_key(const SDL_keysym& k) {
  if (k.unicode == 3) return true;
  if ((k.mod & KMOD_CTRL) == 0) return false;
  const bool latin_letter = k.sym >= SDLK_a && k.sym <= SDLK_z;
  return k.sym == SDLK_c || (!latin_letter && k.scancode == kKeyInPlaceOfC);
}

// A window opened with --scale can be resized: it takes the largest whole
// multiple of the picture that fits the size asked for (1 to 8 times), and
// shows the whole picture again. `frame` stays where it is.
void resize(int w, int h) {
  const int n = std::clamp(std::min(w / picture.width, h / picture.height), 1, kLargestScale);
  if (n == scale && screen->w == w && screen->h == h) return;
  screen = SDL_SetVideoMode(picture.width * n, picture.height * n, 8, kResizable);
  fail_if(screen == nullptr, "SDL: videomode failed to initialize");
  fail_if(screen->pitch != screen->w, "SDL: width != pitch");
  scale = n;
  gather(SDL_Rect{0, 0, static_cast<Uint16>(picture.width), static_cast<Uint16>(picture.height)});
}

// One event as key sees it: a key press that types a character is kept
// (and, while keyboard lines are edited, the arrows up and down), Ctrl-C
// interrupts as SIGINT does (at the next point where that is safe), an
// uncovered window is redrawn whole; releases, the mouse, other window
// events and the quit request are all passed over.
void take(const SDL_Event& e) {
  if (e.type == SDL_VIDEORESIZE && scaled()) {
    resize(e.resize.w, e.resize.h);
    return;
  }
  if (e.type == SDL_VIDEOEXPOSE) {
    // The window was uncovered, and the library may not repaint it itself
    // (the compatibility layer over SDL2 does not).
    gather(SDL_Rect{0, 0, static_cast<Uint16>(picture.width), static_cast<Uint16>(picture.height)});
    return;
  }
  if (e.type != SDL_KEYDOWN) return;
  if (interrupt_key(e.key.keysym)) {
    forth_interrupt_pending = 1;
    return;
  }
  const cell c = e.key.keysym.unicode;
  // Ctrl-D, the edited line's end of the input: SDL gives it the character
  // 4, or (the compatibility layer) d with Control.
  if (line_editing::editing() && (e.key.keysym.mod & KMOD_CTRL) != 0 && e.key.keysym.sym == SDLK_d) {
    typed.put(4);
    return;
  }
  if (c == 0 && line_editing::editing()) {
    // Keys without a character that an edited line has a use for.
    if (e.key.keysym.sym == SDLK_UP) typed.put(backend::kKeyUp);
    if (e.key.keysym.sym == SDLK_DOWN) typed.put(backend::kKeyDown);
    if (e.key.keysym.sym == SDLK_BACKSPACE) typed.put(8);
    return;
  }
  if (c == 0 || c > 255) return;
  typed.put(c == '\r' ? '\n' : c);
}

// Key events SDL has queued and key has not yet taken: while there are any,
// newer keys queue behind them, so that the order typed is kept.
int queued_keys = 0;

// Every event as SDL reads it from the window system, before it reaches
// SDL's queue: the 128 events that queue holds are a few dozen keys, and a
// program that gets no time for a while (a loaded machine, a long stretch of
// C++ between two services) finds hundreds waiting. Taken here, none is
// lost; only a key that finds `typed` full (or keys already queued) is
// queued.
int take_as_read(const SDL_Event* e) {
  if (e->type == SDL_KEYDOWN && (typed.full() || queued_keys > 0)) {
    ++queued_keys;
    return 1;
  }
  take(*e);
  return 0;
}

// An event from SDL's queue.
void take_queued(const SDL_Event& e) {
  if (e.type == SDL_KEYDOWN && queued_keys > 0) --queued_keys;
  take(e);
}

// The service while a word runs: SDL repaints an uncovered window while it
// takes the events, keys are kept for key, and what was drawn reaches the
// screen.
void serve_window() {
  SDL_PumpEvents();
  SDL_Event e;
  while (!typed.full() && SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_ALLEVENTS) > 0) take_queued(e);
  present();
}

using i64 = std::int64_t;

i64 floor_div(i64 a, i64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

void add_clipped(i64 x, i64 y, i64 w, i64 h, int width, int height, SDL_Rect out[3], int& n) {
  const i64 x0 = std::max<i64>(x, 0), y0 = std::max<i64>(y, 0);
  const i64 x1 = std::min<i64>(x + w, width), y1 = std::min<i64>(y + h, height);
  // An empty rectangle must not reach SDL, which reads a zero size as the
  // whole screen.
  if (x0 >= x1 || y0 >= y1) return;
  out[n++] = SDL_Rect{
      static_cast<Sint16>(x0), static_cast<Sint16>(y0), static_cast<Uint16>(x1 - x0), static_cast<Uint16>(y1 - y0)};
}

}  // namespace

int update_rects(i64 offset, cell w, cell h, cell stride, int pitch, int width, int height, SDL_Rect out[3]) {
  int n = 0;
  if (w == 0 || h == 0 || pitch <= 0) return 0;
  const i64 limit = i64{pitch} * height;
  if (stride == static_cast<cell>(pitch)) {
    // Rows of the drawing are rows of the window; a row that runs past the
    // right edge continues at the left of the next window row.
    const i64 y = floor_div(offset, pitch);
    const i64 x = offset - y * pitch;
    const i64 rows = std::min<i64>(h, height + 1);
    if (x + w <= pitch) {
      add_clipped(x, y, w, rows, width, height, out, n);
    } else if (w <= static_cast<cell>(pitch)) {
      add_clipped(x, y, pitch - x, rows, width, height, out, n);
      add_clipped(0, y + 1, x + w - pitch, rows, width, height, out, n);
    } else {
      add_clipped(0, y, pitch, rows + (x + w - 1) / pitch, width, height, out, n);
    }
    return n;
  }
  // Any other stride: the full-width band from the first touched window row
  // to the last.
  i64 last = offset + w - 1;
  if (h > 1) last = stride != 0 && (h - 1) > (limit - offset) / stride ? limit : last + i64{h - 1} * stride;
  const i64 first_row = floor_div(offset, pitch);
  const i64 last_row = floor_div(std::min(last, limit), pitch);
  add_clipped(0, first_row, pitch, last_row - first_row + 1, width, height, out, n);
  return n;
}

// Says on standard output what failed and on standard error why (when
// known), and ends the program.
[[noreturn]] void fail(std::string_view message, std::string_view reason) {
  [[maybe_unused]] ssize_t ignored = ::write(1, message.data(), message.size());
  if (!reason.empty()) {
    std::string line = "forth-sdl: ";
    line.append(reason).append("\n");
    ignored = ::write(2, line.data(), line.size());
  }
  _exit(1);
}

void fail_if_set(long value, const char* message, std::size_t length) {
  if (value == 0) return;
  // The message says what failed; SDL knows why (no display, no such
  // driver).
  const char* reason = SDL_GetError();
  fail({message, length}, reason != nullptr ? reason : "");
}

bool named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// Stands in for a signal's default action while SDL starts: SDL takes over
// only signals left at their default.
extern "C" void end_by_default(int sig) {
  signal(sig, SIG_DFL);
  raise(sig);
}

void video_init(int scale_wanted) {
  // SDL turns SIGINT and SIGTERM into a quit request, which this program
  // passes over (closing the window must not end it): the signals keep the
  // meaning they had, SIGINT the kernel's interrupt, SIGTERM and SIGHUP
  // their default end. SDL leaves a signal that has a handler alone, so
  // those at their default get one that does the same until SDL has
  // started, and then their own dispositions back.
  constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction before[std::size(kSignals)];
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], nullptr, &before[i]);
    if (before[i].sa_handler == SIG_DFL) signal(kSignals[i], end_by_default);
  }
  // SIGUSR1 and SIGUSR2, the console-switch signals of forth-svga's video
  // library, mean nothing here: their default would end the program.
  for (int sig : {SIGUSR1, SIGUSR2}) {
    struct sigaction now = {};
    sigaction(sig, nullptr, &now);
    if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL) signal(sig, SIG_IGN);
  }
  // With no display to open, the classic SDL 1.2 falls back to drivers that
  // paint text art over the terminal (caca, aalib) or take over the console,
  // and waits there for keys no one can type: without a display the program
  // ends as for any failed start, unless a driver is asked for by name.
  if (!named("SDL_VIDEODRIVER") && !named("DISPLAY") && !named("WAYLAND_DISPLAY"))
    fail("SDL: init failed",
         "no display: neither DISPLAY nor WAYLAND_DISPLAY is set (SDL_VIDEODRIVER=name picks a video driver)");
  fail_if(SDL_Init(SDL_INIT_VIDEO) != 0, "SDL: init failed");
  SDL_EnableUNICODE(1);
  // Every event passes the filter from before the window appears: a key
  // typed as soon as it is there reaches SDL while it still sets the video
  // mode, and a filter installed after that would find it queued, where the
  // classic library throws it away as the filter is set and the
  // compatibility layer lets later keys overtake it.
  typed.count = 0;
  queued_keys = 0;
  SDL_SetEventFilter(take_as_read);
  scale = scale_wanted;
  const int width = static_cast<int>(*vm.hp), height = static_cast<int>(*vm.vp);
  screen = SDL_SetVideoMode(width * scale, height * scale, 8, scale == 1 ? SDL_SWSURFACE : kResizable);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &before[i], nullptr);
  fail_if(screen == nullptr, "SDL: videomode failed to initialize");
  // What SDL noted on the way to a good surface is no reason for the checks
  // of the surface that follow, nor for a later failure.
  SDL_ClearError();
  fail_if(screen->w != width * scale, "SDL: wrong width");
  fail_if(screen->h != height * scale, "SDL: wrong height");
  fail_if(screen->pitch != width * scale, "SDL: width != pitch");
  if (scale == 1) {
    picture = {static_cast<byte*>(screen->pixels), screen->pitch, width, height};
  } else {
    // The program's pixels are the window's size as ever (`hp` the distance
    // between rows), in memory of its own; present draws them as blocks.
    own_pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    picture = {own_pixels.data(), width, width, height};
  }
  *vm.frame = addr_of(picture.pixels);
  gathered.n = 0;
  service::start(serve_window, kServeInterval);
}

// The picture's rectangle r on the window, each pixel a block of scale x
// scale; r becomes the window's rectangle.
void show_scaled(SDL_Rect& r) {
  const auto n = static_cast<std::size_t>(scale);
  const auto pitch = static_cast<std::size_t>(screen->pitch);
  const std::size_t row_bytes = std::size_t{r.w} * n;
  for (int y = r.y; y < r.y + r.h; ++y) {
    const byte* from = picture.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.pitch) + r.x;
    byte* to = static_cast<byte*>(screen->pixels) + static_cast<std::size_t>(y) * n * pitch +
               static_cast<std::size_t>(r.x) * n;
    for (std::size_t x = 0; x < r.w; ++x) std::memset(to + x * n, from[x], n);
    for (std::size_t k = 1; k < n; ++k) std::memcpy(to + k * pitch, to, row_bytes);
  }
  r = SDL_Rect{static_cast<Sint16>(r.x * scale),
               static_cast<Sint16>(r.y * scale),
               static_cast<Uint16>(r.w * scale),
               static_cast<Uint16>(r.h * scale)};
}

void present() {
  if (gathered.n == 0) return;
  if (scaled()) {
    fail_if(SDL_LockSurface(screen) != 0, "SDL: failed to lock screen");
    for (int i = 0; i < gathered.n; ++i) show_scaled(gathered.rects[i]);
    SDL_UnlockSurface(screen);
  }
  SDL_UpdateRects(screen, gathered.n, gathered.rects);
  gathered.n = 0;
}

}  // namespace forth::sdl

namespace forth::backend {

using namespace forth::sdl;

cell key() {
  for (;;) {
    if (typed.count > 0) return typed.take();
    SDL_Event event;
    while (typed.count == 0 && SDL_PollEvent(&event)) take_queued(event);
    // Ctrl-C abandons the line being typed, or whatever called key.
    faults::act_on_pending_interrupt();
    if (typed.count > 0) continue;
    // Everything drawn is on the screen before the program waits. SDL's own
    // wait returns only with an event; this one also gives way to an
    // interrupt. It looks for events as often as SDL 1.2's wait does.
    present();
    input::wait_for_input(-1, kEventInterval);
  }
}

bool key_ready() {
  SDL_Event event;
  while (typed.count == 0 && SDL_PollEvent(&event)) take_queued(event);
  faults::act_on_pending_interrupt();
  // What a program draws while it polls is on the screen too.
  if (typed.count == 0) present();
  return typed.count > 0;
}

void bye() { _exit(0); }

Framebuffer framebuffer() {
  return {picture.pixels, static_cast<std::size_t>(picture.pitch) * static_cast<std::size_t>(picture.height)};
}

void after_fault() {
  if (locked) SDL_UnlockSurface(screen);
  locked = false;
}

void fatal_fault() {}

void draw_begin(byte* first, cell w, cell h, cell stride) {
  changed = {
      static_cast<std::int64_t>(addr_of(first)) - static_cast<std::int64_t>(addr_of(picture.pixels)), w, h, stride};
  // A scaled picture is the program's own memory, which present copies to
  // the window under a lock of its own.
  if (scaled()) return;
  fail_if(SDL_LockSurface(screen) != 0, "SDL: failed to lock screen");
  locked = true;
}

void draw_end() {
  if (locked) SDL_UnlockSurface(screen);
  locked = false;
  // The window is updated with what was drawn meanwhile when the program
  // next waits for a key, or by the service while a word runs.
  SDL_Rect rects[3];
  const int n = update_rects(
      changed.offset, changed.w, changed.h, changed.stride, picture.pitch, picture.width, picture.height, rects);
  for (int i = 0; i < n; ++i) gather(rects[i]);
}

}  // namespace forth::backend
