/* Loaded into forth-sdl with LD_PRELOAD: SDL_PollEvent delivers the bytes of
 * standard input as key presses (the character in keysym.unicode), and the
 * end of standard input ends the process with status 0. With it forth-sdl
 * reads a prepared session on any video driver, the dummy one included, which
 * produces no key events of its own. Everything else is SDL's. */
#include <SDL/SDL.h>
#include <errno.h>
#include <string.h>
#include <unistd.h>

int SDL_PollEvent(SDL_Event* event) {
  unsigned char c;
  ssize_t n;
  do n = read(0, &c, 1);
  while (n < 0 && errno == EINTR);
  if (n != 1) _exit(n == 0 ? 0 : 1);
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
