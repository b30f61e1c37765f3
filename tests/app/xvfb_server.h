#pragma once
// A private X server for tests that open real windows: Xvfb on a free display number,
// which the server picks itself and reports (-displayfd), so that any number of tests may
// start one at once; stopped when the object goes, and also when the process that started
// it ends without running its destructor (a crash, a kill by a test runner's timeout).
// Only clients that hold the process's cookie may connect, as with xvfb-run.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/pipe_lines.h"

namespace tovik::testing {

// The cookie file that every X server of this process accepts: one entry of the
// MIT-MAGIC-COOKIE-1 kind for any address and any display number, since the number is
// known only once the server has picked it. Made at the first server's start and named in
// XAUTHORITY, so that the process and every program it starts connect with it; removed when
// the process that made it ends. Empty when it could not be made. Main thread.
inline const std::string& xvfb_authority_file() {
    struct AuthorityFile {
        std::string path;
        pid_t owner = ::getpid();
        AuthorityFile() {
            const char* folder = std::getenv("TMPDIR");
            std::string made = std::string(folder && *folder ? folder : "/tmp") + "/tovik-xauth-XXXXXX";
            unsigned char cookie[16];
            if (::getrandom(cookie, sizeof cookie, 0) != static_cast<ssize_t>(sizeof cookie))
                return;
            const int fd = ::mkstemp(made.data());
            if (fd < 0)
                return;
            // Each field: its length in two bytes, high byte first, then its bytes; the family
            // 0xffff stands for any address, and an empty display number for any display.
            std::string entry = {'\xff', '\xff', 0, 0, 0, 0};
            const std::string name = "MIT-MAGIC-COOKIE-1";
            entry += {0, static_cast<char>(name.size())};
            entry += name;
            entry += {0, static_cast<char>(sizeof cookie)};
            entry.append(reinterpret_cast<const char*>(cookie), sizeof cookie);
            const bool written = ::write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
            ::close(fd);
            if (!written) {
                ::unlink(made.c_str());
                return;
            }
            path = made;
            ::setenv("XAUTHORITY", path.c_str(), 1);
        }
        AuthorityFile(const AuthorityFile&) = delete;
        AuthorityFile& operator=(const AuthorityFile&) = delete;
        // A child forked from the process, which may end through exit(), leaves the file.
        ~AuthorityFile() {
            if (!path.empty() && ::getpid() == owner)
                ::unlink(path.c_str());
        }
    };
    static const AuthorityFile file;
    return file.path;
}

class XvfbServer {
public:
    XvfbServer() {
        const std::string& authority = xvfb_authority_file();
        int fds[2];
        if (authority.empty() || ::pipe(fds) != 0)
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
                     "-nolisten", "tcp", "-noreset", "-auth", authority.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        const std::string number = read_line(fds[0]);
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
