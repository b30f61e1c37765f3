#include "platform/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace tovik::platform {

namespace {

// Lock-free, as a signal handler requires.
std::atomic<bool> g_requested = false;
std::atomic<int> g_wake_read = -1;
std::atomic<int> g_wake_write = -1;

// Runs on whichever thread the signal came to: only async-signal-safe work. One byte in
// the pipe makes its reading end readable for good; later ones are not needed, and a full
// pipe drops them.
void on_termination(int) {
    const int saved = errno;
    g_requested.store(true);
    const int wake = g_wake_write.load();
    if (wake >= 0) {
        const char byte = 1;
        (void)!::write(wake, &byte, 1);
    }
    errno = saved;
}

}  // namespace

void take_termination_signals() {
    if (g_wake_read.load() >= 0)
        return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_wake_read.store(ends[0]);
    g_wake_write.store(ends[1]);
    // A handler rather than a blocked mask: the programs the window starts (WebKit's
    // processes, an opened link's) inherit a mask across exec but not a handler, so they
    // keep the signals' usual meaning.
    struct sigaction action = {};
    action.sa_handler = on_termination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    struct sigaction hang_up = {};
    if (::sigaction(SIGHUP, nullptr, &hang_up) != 0 || hang_up.sa_handler != SIG_IGN)
        ::sigaction(SIGHUP, &action, nullptr);
}

bool termination_requested() { return g_requested.load(); }

int termination_descriptor() { return g_wake_read.load(); }

}  // namespace tovik::platform
