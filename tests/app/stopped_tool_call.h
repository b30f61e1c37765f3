#pragma once
// A tool call stopped (SIGSTOP, as a debugger's stop) at a moment of its own work that the
// stop point preload names (tests/app/stop_point_preload.cpp), holding what it holds there,
// until the object lets it go on; its end is then waited for.

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "app/invoke_process.h"
#include "platform/test_environment.h"

namespace tovik::testing {

class StoppedToolCall {
public:
    // Starts tovik-invoke (`program`, this build's unless given) with `command` and
    // `arguments`, to stop at `moment`, and waits up to 60 s for it to stop there.
    StoppedToolCall(const InvokeFolders& folders, const std::string& moment, const std::string& command,
                    const std::string& arguments, const std::filesystem::path& output) {
        {
            ScopedEnvironment environment;
            environment.set("LD_PRELOAD", std::string(TOVIK_STOP_POINT_PRELOAD));
            environment.set("TOVIK_TEST_STOP_AT", moment);
            m_child = start_invoke(folders, command, arguments, output);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            const pid_t seen = ::waitpid(m_child, &status, WNOHANG | WUNTRACED);
            if (seen == m_child && WIFSTOPPED(status)) {
                m_stopped = true;
                return;
            }
            if (seen == m_child) {
                m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                m_child = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    StoppedToolCall(const StoppedToolCall&) = delete;
    StoppedToolCall& operator=(const StoppedToolCall&) = delete;
    ~StoppedToolCall() { (void)go_on(); }

    // Whether the call stopped at its moment.
    bool stopped() const { return m_stopped; }

    // Lets the call go on and answers its exit code once it has ended (-1 for a signal).
    int go_on() {
        if (m_child > 0) {
            ::kill(m_child, SIGCONT);
            int status = 0;
            pid_t seen = -1;
            do
                seen = ::waitpid(m_child, &status, 0);
            while (seen < 0 && errno == EINTR);
            m_end = seen != m_child                ? "not waited for: " + std::string(std::strerror(errno))
                    : WIFEXITED(status)            ? "exit " + std::to_string(WEXITSTATUS(status))
                    : WIFSIGNALED(status)          ? "signal " + std::to_string(WTERMSIG(status))
                                                   : "status " + std::to_string(status);
            m_exit = seen == m_child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            m_child = -1;
        }
        return m_exit;
    }

    // How the call ended once let go on ("exit 0", "signal 9"), for a test's message.
    const std::string& end_text() const { return m_end; }

private:
    pid_t m_child = -1;
    bool m_stopped = false;
    int m_exit = -1;
    std::string m_end = "not let go on";
};

}  // namespace tovik::testing
