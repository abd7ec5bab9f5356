// trace.h: failed system calls told on standard error, for someone finding
// out why the picture does not show, when the environment variable
// VGA_DEBUG is set (to anything but an empty string).
#pragma once

namespace vgalib {

// Reads VGA_DEBUG; at vga_init, outside any signal handler.
void start_tracing();

// When tracing: "program: vgalib: CALL failed: ENAME (N)", from errno as the
// failed call left it.  Safe in a signal handler: one write(2) of a line
// put together here, no stdio, no allocation; errno stays as it was.
void trace_failure(const char* call);
// The same with what the call was made on: "CALL WHAT failed: ...".
void trace_failure(const char* call, const char* what);

}  // namespace vgalib
