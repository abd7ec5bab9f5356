// The close request a window manager sends when the user closes a window:
// a WM_PROTOCOLS client message naming WM_DELETE_WINDOW. Apart from the
// end-to-end tests because Xlib's macros (None, Status, ...) clash with
// GoogleTest's names.
#include "tests/sdl/close_request.hpp"

#include <X11/Xlib.h>

#include <cstring>

bool request_close(const char* display, unsigned long window) {
  Display* d = XOpenDisplay(display);
  if (d == nullptr) return false;
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(d, window, False, NoEventMask, &e);
  XSync(d, False);
  XCloseDisplay(d);
  return sent != 0;
}
