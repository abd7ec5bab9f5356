// trace.h: failed system calls told on standard error, for someone finding
// out why the picture does not show, when the environment variable
// VGA_DEBUG is set (to anything but an empty string).
#pragma once

#include <initializer_list>

namespace vgalib {

// Writes the parts and a new line to standard error in one write(2), as much
// as fits in a line of 512 bytes, or drops the line where standard error
// would make the program wait. Safe in a signal handler: no stdio, no
// allocation.
void write_line(std::initializer_list<const char*> parts);

// Reads VGA_DEBUG; at vga_init, outside any signal handler.
void start_tracing();

// When tracing: "program: vgalib: CALL failed: ENAME (N)", from errno as the
// failed call left it, with what the call was made on, if given, after CALL.
// Safe in a signal handler (one write_line); errno stays as it was.
void trace_failure(const char* call, const char* what = nullptr);

}  // namespace vgalib
