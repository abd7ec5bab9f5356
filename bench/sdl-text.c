/* The plain SDL 1.2 baseline for text output, on the same 640x480 8-bit
 * software surface that forth-sdl draws into.
 *
 * Each draws as forth-sdl does: under one lock, and shown with one update of
 * what changed, not an update per glyph or square (forth-sdl gathers what it
 * draws and brings it to the window at most about 60 times a second).
 *
 *   sdl-text emit ROWS    ROWS times: 80 characters along the text line at
 *                         y = 8, drawn as 8x8 glyphs (set bits only, colour
 *                         0) under one lock, then shown with one
 *                         SDL_UpdateRect of the line
 *   sdl-text scroll N     N times: the picture moved up by one text line
 *                         (rows 8..471 to 0..463) under a lock and shown with
 *                         one update of that area, then the freed line
 *                         (rows 464..471) filled with the background under a
 *                         lock and shown with one update of that band
 *   sdl-text life N       N generations of Conway's life on the board of
 *                         bench/workloads/life.fs (64 x 48 cells, the same
 *                         start), every cell drawn anew each generation as an
 *                         8x8 square, the generation under one lock and shown
 *                         with one SDL_UpdateRect of the board
 */
#include <SDL/SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const unsigned char glyph[8] = {0x00, 0x00, 0x3c, 0x06, 0x3e, 0x66, 0x3e, 0x00};

static void lock(SDL_Surface* s) {
  if (SDL_LockSurface(s) != 0) {
    fputs("SDL: failed to lock screen\n", stderr);
    exit(1);
  }
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: sdl-text emit ROWS | sdl-text scroll N | sdl-text life N\n", stderr);
    return 2;
  }
  const long n = atol(argv[2]);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Surface* s = SDL_SetVideoMode(640, 480, 8, SDL_SWSURFACE);
  if (!s) return 1;
  /* the background, as forth-sdl's start-up leaves it */
  lock(s);
  memset(s->pixels, 15, (size_t)s->pitch * 480);
  SDL_UnlockSurface(s);
  SDL_UpdateRect(s, 0, 0, 0, 0);

  if (strcmp(argv[1], "emit") == 0) {
    for (long r = 0; r < n; ++r) {
      lock(s);
      for (int c = 0; c < 80; ++c) {
        const int x = c * 8, y = 8;
        unsigned char* p = (unsigned char*)s->pixels + y * s->pitch + x;
        for (int row = 0; row < 8; ++row, p += s->pitch) {
          const unsigned char bits = glyph[row];
          for (int col = 0; col < 8; ++col)
            if (bits & (0x80 >> col)) p[col] = 0;
        }
      }
      SDL_UnlockSurface(s);
      SDL_UpdateRect(s, 0, 8, 640, 8);
    }
  } else if (strcmp(argv[1], "scroll") == 0) {
    const int pitch = s->pitch;
    for (long i = 0; i < n; ++i) {
      unsigned char* p = (unsigned char*)s->pixels;
      lock(s);
      memmove(p, p + 8 * pitch, (size_t)pitch * 464);
      SDL_UnlockSurface(s);
      SDL_UpdateRect(s, 0, 0, 640, 464);
      lock(s);
      memset(p + 464 * pitch, 15, (size_t)pitch * 8);
      SDL_UnlockSurface(s);
      SDL_UpdateRect(s, 0, 464, 640, 8);
    }
  } else if (strcmp(argv[1], "life") == 0) {
    enum { W = 66, H = 50 };
    static unsigned char a[W * H], b[W * H];
    unsigned char *cur = a, *nxt = b;
    unsigned seed = 12345;
    for (int i = W + 1; i < W * (H - 1); ++i) {
      if (i % W == 0 || i % W == W - 1) continue;
      seed = seed * 1103515245u + 12345u;
      cur[i] = ((int)seed / 65536 & 3) == 0;
    }
    for (long g = 0; g < n; ++g) {
      lock(s);
      for (int i = W + 1; i < W * (H - 1); ++i) {
        if (i % W == 0 || i % W == W - 1) continue;
        const int k = cur[i - W - 1] + cur[i - W] + cur[i - W + 1] + cur[i - 1] + cur[i + 1] + cur[i + W - 1] +
                      cur[i + W] + cur[i + W + 1];
        nxt[i] = k == 3 || (k == 2 && cur[i]);
        const int x = (i % W - 1) * 8, y = (i / W - 1) * 8;
        unsigned char* p = (unsigned char*)s->pixels + y * s->pitch + x;
        for (int row = 0; row < 8; ++row, p += s->pitch) memset(p, nxt[i] ? 0 : 15, 8);
      }
      SDL_UnlockSurface(s);
      SDL_UpdateRect(s, 0, 0, (W - 2) * 8, (H - 2) * 8);
      unsigned char* t = cur;
      cur = nxt;
      nxt = t;
    }
  } else {
    return 2;
  }
  return 0;
}
