// Asks the window to close, as a window manager does for the user.
#pragma once

// False when the display cannot be opened or the request not sent.
bool request_close(const char* display, unsigned long window);
