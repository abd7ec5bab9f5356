/* Loaded into forth-sdl with LD_PRELOAD: SDL_PollEvent delivers the bytes of
 * standard input as key presses (the character in keysym.unicode). With it
 * forth-sdl reads a prepared session on any video driver, the dummy one
 * included, which produces no key events of its own. Everything else is
 * SDL's.
 *
 * Every session the benchmark times ends with bye, so the program ends
 * itself: standard input running out first means the program asked for
 * more keys than the session holds, and did not do what the session says.
 * That ends the process with status 3 and a message, which stops the
 * benchmark instead of timing a program that did nothing.
 *
 * With SDL_KEYS_PICTURE=FILE the session is the workload without its bye:
 * when standard input runs out the window's pixels (one byte each, row
 * after row) are written to FILE and the process ends with status 0, so
 * that the benchmark can read back the result the program shows. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE /* dlsym's RTLD_NEXT (sdl-config may define it already) */
#endif
#include <SDL/SDL.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Set while SDL installs an event filter. */
static int installing_filter;

/* SDL 1.2 drops the events pending when a filter is installed, by polling
 * until none is left. No key of the session has been pressed by then: were
 * the session's bytes handed over here, SDL would drop every one of them at
 * start-up, and the program would end at the end of standard input without
 * running a line. */
void SDL_SetEventFilter(SDL_EventFilter filter) {
  void (*real)(SDL_EventFilter) = (void (*)(SDL_EventFilter))dlsym(RTLD_NEXT, "SDL_SetEventFilter");
  installing_filter = 1;
  real(filter);
  installing_filter = 0;
}

static void say(const char* message) {
  ssize_t ignored = write(2, message, strlen(message));
  (void)ignored;
}

/* The window's pixels into the file named, or a message and status 3. */
static void write_picture(const char* path) {
  SDL_Surface* s = SDL_GetVideoSurface();
  int fd = s ? open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
  int ok = fd >= 0 && SDL_LockSurface(s) == 0;
  for (int y = 0; ok && y < s->h; ++y) {
    const char* row = (const char*)s->pixels + (size_t)y * s->pitch;
    ok = write(fd, row, (size_t)s->w) == (ssize_t)s->w;
  }
  if (s && ok) SDL_UnlockSurface(s);
  if (fd < 0 || !ok || close(fd) != 0) {
    say("sdl-keys: the window's picture could not be written to SDL_KEYS_PICTURE\n");
    _exit(3);
  }
}

int SDL_PollEvent(SDL_Event* event) {
  if (installing_filter) return 0;
  unsigned char c;
  ssize_t n;
  do n = read(0, &c, 1);
  while (n < 0 && errno == EINTR);
  if (n != 1) {
    const char* picture = getenv("SDL_KEYS_PICTURE");
    if (n == 0 && picture && *picture) {
      write_picture(picture);
      _exit(0);
    }
    say(n == 0 ? "sdl-keys: standard input ended before the program did: its session did not run to its bye\n"
               : "sdl-keys: standard input could not be read\n");
    _exit(3);
  }
  if (event) {
    memset(event, 0, sizeof *event);
    event->type = SDL_KEYDOWN;
    event->key.type = SDL_KEYDOWN;
    event->key.state = SDL_PRESSED;
    event->key.keysym.sym = (SDLKey)c;
    event->key.keysym.unicode = c;
  }
  return 1;
}
