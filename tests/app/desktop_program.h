#pragma once
// The real desktop program started for a test, with its data and state folders under a
// folder of the test's, its standard output and error kept in files there, on the X server
// named.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/test_environment.h"

namespace tovik::testing {

class DesktopProgram {
public:
    // Starts TOVIK_PROGRAM with XDG_DATA_HOME at `home`/data and XDG_STATE_HOME at
    // `home`/state, and the settings of `environment` besides (a preloaded allocator's).
    DesktopProgram(const std::filesystem::path& home, const std::string& display,
                   const std::vector<std::pair<std::string, std::string>>& environment = {})
        : m_home(home) {
        // An earlier program's output is removed first: read before the child has opened
        // the files, it would tell of a start that this program has not yet made.
        std::error_code ignored;
        std::filesystem::remove(home / "out", ignored);
        std::filesystem::remove(home / "err", ignored);
        m_pid = fork();
        if (m_pid == 0) {
            setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
            setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
            setenv("DISPLAY", display.c_str(), 1);
            for (const auto& [name, value] : environment)
                setenv(name.c_str(), value.c_str(), 1);
            freopen((home / "out").c_str(), "w", stdout);
            freopen((home / "err").c_str(), "w", stderr);
            execl(TOVIK_PROGRAM, TOVIK_PROGRAM, nullptr);
            _exit(127);
        }
    }
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;
    ~DesktopProgram() {
        if (m_pid > 0)
            stop();
    }

    std::string out() const { return read_file(m_home / "out"); }
    std::string err() const { return read_file(m_home / "err"); }

    // Waits until standard output holds one of `lines`; answers it, or "" when the program
    // ended or a generous bound passed (the bound keeps a broken start from hanging).
    std::string wait_for_any(const std::vector<std::string>& lines) {
        for (int i = 0; i < 1200; ++i) {
            std::string text = out();
            for (const auto& line : lines)
                if (text.find(line) != std::string::npos)
                    return line;
            if (waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
                m_pid = -1;
                return "";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "";
    }

    pid_t pid() const { return m_pid; }

    // Whether the program is still running.
    bool running() {
        if (m_pid > 0 && waitpid(m_pid, &m_status, WNOHANG) == m_pid)
            m_pid = -1;
        return m_pid > 0;
    }

    // Waits for the program to end by itself and answers its exit code; -1 when it was
    // killed, or when a generous bound passed first (the bound keeps a hang from holding
    // the test; the program is then stopped).
    int wait_for_exit() {
        for (int i = 0; i < 600 && running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (running()) {
            stop();
            return -1;
        }
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }

    // SIGTERM, then the exit code; a program ended by a signal answers 128 and the signal's
    // number, as a shell says it, so that a failure names the signal (139 for SIGSEGV).
    int stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, &m_status, 0);
            m_pid = -1;
        }
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : WIFSIGNALED(m_status) ? 128 + WTERMSIG(m_status) : -1;
    }

private:
    std::filesystem::path m_home;
    pid_t m_pid = -1;
    int m_status = 0;
};

}  // namespace tovik::testing
