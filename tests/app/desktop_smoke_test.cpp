// The real program on an X server of its own: the workspace window opens, its page is
// served by the program, boots (every start-up call answered) and is photographed.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/xvfb_server.h"
#include "platform/test_environment.h"

namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

class DesktopProgram {
public:
    DesktopProgram(const std::filesystem::path& home, const std::string& display) : m_home(home) {
        m_pid = fork();
        if (m_pid == 0) {
            setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
            setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
            setenv("DISPLAY", display.c_str(), 1);
            freopen((home / "out").c_str(), "w", stdout);
            freopen((home / "err").c_str(), "w", stderr);
            execl(TOVIK_PROGRAM, TOVIK_PROGRAM, nullptr);
            _exit(127);
        }
    }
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

    // SIGTERM, then the exit code.
    int stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, &m_status, 0);
            m_pid = -1;
        }
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }

private:
    std::filesystem::path m_home;
    pid_t m_pid = -1;
    int m_status = 0;
};

TEST(DesktopSmoke, WorkspaceWindowOpensBootsAndIsPhotographed) {
    tovik::testing::XvfbServer display;
    ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
    tovik::testing::TemporaryDirectory home;
    DesktopProgram program(home.path(), display.display());

    ASSERT_EQ(program.wait_for_any({"[startup] webview window label=workspace-shell\n"}),
              "[startup] webview window label=workspace-shell\n")
        << program.out() << program.err();
    const std::string complete = "[Brindlecove] tovik boot complete\n";
    const std::string failed = "[Brindlecove] tovik boot failed: ";
    EXPECT_EQ(program.wait_for_any({complete, failed}), complete) << program.out() << program.err();

    std::string out = program.out();
    EXPECT_EQ(count(out, "[startup] webview window label="), 1u) << out;
    EXPECT_EQ(count(out, "[startup] hiding unexpected"), 0u) << out;
    EXPECT_EQ(count(out, "[workspace] page started: tovik://localhost/index.html?workspace=local-first&build="), 1u) << out;
    EXPECT_EQ(count(out, "[workspace] page finished: tovik://localhost/index.html?workspace=local-first&build="), 1u) << out;

    // Let the first view paint before the photograph; this waits, it measures nothing.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto picture = std::filesystem::path(TOVIK_BINARY_DIR) / "workspace.png";
    std::filesystem::remove(picture);
    std::string capture = "DISPLAY=" + display.display() + " '" + TOVIK_CAPTURE_SCREEN + "' '" +
                          picture.string() + "'";
    EXPECT_EQ(std::system(capture.c_str()), 0);
    EXPECT_GT(std::filesystem::exists(picture) ? std::filesystem::file_size(picture) : 0u, 0u);

    EXPECT_EQ(program.stop(), 0) << program.err();
}

}  // namespace
