// Apart from the end-to-end tests because Xlib's macros (None, Status, ...)
// clash with GoogleTest's names.
#include "tests/sdl/cover.hpp"

#include <X11/Xlib.h>

bool cover_and_uncover(const char* display, unsigned long window) {
  Display* d = XOpenDisplay(display);
  if (d == nullptr) return false;
  XWindowAttributes a;
  Window child;
  int x = 0, y = 0;
  bool shown = false;
  if (XGetWindowAttributes(d, window, &a) != 0 && XTranslateCoordinates(d, window, a.root, 0, 0, &x, &y, &child) != 0) {
    // Unmanaged and opaque: nothing of the window shows through or is kept.
    XSetWindowAttributes set;
    set.override_redirect = True;
    set.background_pixel = WhitePixel(d, DefaultScreen(d));
    const Window cover = XCreateWindow(d,
                                       a.root,
                                       x,
                                       y,
                                       static_cast<unsigned>(a.width),
                                       static_cast<unsigned>(a.height),
                                       0,
                                       CopyFromParent,
                                       InputOutput,
                                       CopyFromParent,
                                       CWOverrideRedirect | CWBackPixel,
                                       &set);
    XSelectInput(d, cover, ExposureMask);
    XMapRaised(d, cover);
    // Shown once the server says it is exposed.
    for (XEvent e; !shown;) {
      XNextEvent(d, &e);
      shown = e.type == Expose;
    }
    XDestroyWindow(d, cover);
    XSync(d, False);
  }
  XCloseDisplay(d);
  return shown;
}
