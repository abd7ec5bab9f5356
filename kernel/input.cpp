#include "kernel/input.hpp"

#include <poll.h>
#include <signal.h>

#include <cerrno>

#include "kernel/faults.hpp"
#include "kernel/runtime.hpp"

namespace forth::input {

Wait wait_for_input(int fd, int timeout_ms) {
  // SIGINT is held until the wait itself lets it in, so that one arriving
  // just before it cannot go unnoticed until the next key.
  sigset_t held, previous;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigprocmask(SIG_BLOCK, &held, &previous);
  int ready = 0;
  // No wait at all when one is pending that abandons what runs right after.
  if (!(forth_interrupt_pending && faults::interrupt_may_abandon())) {
    pollfd input{fd, POLLIN, 0};
    timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    sigset_t during = previous;
    sigdelset(&during, SIGINT);
    ready = ppoll(fd >= 0 ? &input : nullptr, fd >= 0 ? 1 : 0, timeout_ms >= 0 ? &timeout : nullptr, &during);
  }
  // A descriptor limit below fd's number (ulimit -n 0) makes it EINVAL.
  const int error = ready < 0 ? errno : 0;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  // One that came meanwhile abandons what runs now.
  faults::act_on_pending_interrupt();
  if (ready > 0) return Wait::ready;
  // Any other signal (the video library's timer, say) also ends the wait.
  if (ready == 0 || error == EINTR) return Wait::ended;
  errno = error;
  return Wait::failed;
}

}  // namespace forth::input
