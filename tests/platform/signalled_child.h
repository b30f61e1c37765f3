#pragma once
// Ends a forked child of a test with a signal and waits for its end, once: `child` is -1
// afterwards, and a child already ended that way (-1 or 0) is left alone.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

namespace tovik::testing {

// Sends `signal` to `child` (SIGKILL to end it, SIGCONT to let a stopped child go on to its
// own end) and reaps it.
inline void signal_and_reap(pid_t& child, int signal) {
    if (child <= 0)
        return;
    ::kill(child, signal);
    ::waitpid(child, nullptr, 0);
    child = -1;
}

}  // namespace tovik::testing
