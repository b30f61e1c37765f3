#pragma once
// A private X server for tests that open real windows: Xvfb on a free display number,
// which the server picks itself and reports (-displayfd), so that any number of tests may
// start one at once; stopped when the object goes, and also when the process that started
// it ends without running its destructor (a crash, a kill by a test runner's timeout).

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace tovik::testing {

class XvfbServer {
public:
    XvfbServer() {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        const pid_t owner = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            // A process group of its own keeps a signal sent to the test's group (a person's
            // Ctrl-C, a harness ending what it started) from taking the display away while the
            // programs on it are still ending; the owner stops the server after them.
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != owner)
                ::_exit(127);
            // The owner may have blocked or ignored the signal that stops the server.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::signal(SIGTERM, SIG_DFL);
            std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1440x940x24",
                     "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (!number.empty())
            m_display = ":" + number;
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // ":N", or empty when the server did not start.
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

}  // namespace tovik::testing
