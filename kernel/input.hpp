// Waiting for input: how a back-end waits for its next key so that an
// interrupt (Ctrl-C, SIGINT) still abandons what runs, the line being typed
// too.
#pragma once

namespace forth::input {

// Waits until fd has input, or (fd < 0) until timeout_ms have passed; an
// interrupt during the wait abandons what runs, the line being typed too.
// timeout_ms < 0 waits for as long as it takes.
enum class Wait {
  ready,  // fd is ready to be read (at its end or in error too)
  ended,  // by the timeout or another signal
  failed  // the wait itself cannot be made (errno says why): waiting again is no use
};
Wait wait_for_input(int fd, int timeout_ms);

}  // namespace forth::input
