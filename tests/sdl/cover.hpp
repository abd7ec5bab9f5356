// Covers a window with another and takes that away again, as a window dragged
// across it does: the window must then repaint what was hidden.
#pragma once

// False when the display cannot be opened or the cover not shown.
bool cover_and_uncover(const char* display, unsigned long window);
