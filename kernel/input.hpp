// Waiting for input: how a back-end waits for its next key so that an
// interrupt (Ctrl-C, SIGINT) still abandons what runs, the line being typed
// too.
#pragma once

namespace forth::input {

// Waits until fd has input, or (fd < 0) until timeout_ms have passed; an
// interrupt during the wait abandons what runs, the line being typed too.
// timeout_ms < 0 waits for as long as it takes. True when fd is ready to be
// read (at its end or in error too); false when the wait ended otherwise,
// by the timeout or another signal.
bool wait_for_input(int fd, int timeout_ms);

}  // namespace forth::input
