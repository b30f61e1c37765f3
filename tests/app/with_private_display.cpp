// Runs a command under an X server of its own: with_private_display COMMAND [ARGUMENT...].
// The server is the tests' XvfbServer, on a display number it picks itself, so that any
// number of tests may run this at once; the command gets that display in DISPLAY and the
// server's cookie file in XAUTHORITY, and the server ends once the command has ended. The
// exit code is the command's, or 128 plus the signal that ended it, as a shell reports it.
// SIGTERM, SIGINT, SIGHUP and SIGQUIT sent to this process are passed on to the command,
// which decides how to end; a kill of the whole process tree (CTest's timeout) ends the
// server with it.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "app/xvfb_server.h"

namespace {

constexpr int k_passed_on[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// The code a shell reports for a child's end.
int exit_code(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Usage: with_private_display COMMAND [ARGUMENT...]\n");
        return 2;
    }
    // The signals are taken one at a time by sigwaitinfo below, never by a handler, so that
    // a signal passed on can never reach a process that took the command's number after it
    // was reaped.
    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGCHLD);
    for (int signal_number : k_passed_on)
        sigaddset(&watched, signal_number);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &watched, &before);

    tovik::testing::XvfbServer server;
    if (server.display().empty()) {
        std::fprintf(stderr, "with_private_display: the X server (Xvfb) did not start.\n");
        return 125;
    }
    const pid_t command = ::fork();
    if (command < 0) {
        std::perror("with_private_display: could not start the command");
        return 125;
    }
    if (command == 0) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
        ::setenv("DISPLAY", server.display().c_str(), 1);
        ::execvp(argv[1], argv + 1);
        std::fprintf(stderr, "with_private_display: could not run %s\n", argv[1]);
        ::_exit(127);
    }
    for (;;) {
        siginfo_t info{};
        if (::sigwaitinfo(&watched, &info) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("with_private_display: could not wait for the command");
            ::kill(command, SIGKILL);
            int status = 0;
            ::waitpid(command, &status, 0);
            return exit_code(status);
        }
        if (info.si_signo != SIGCHLD) {
            ::kill(command, info.si_signo);
            continue;
        }
        int status = 0;
        const pid_t ended = ::waitpid(command, &status, WNOHANG);
        if (ended == command)
            return exit_code(status);
    }
}
