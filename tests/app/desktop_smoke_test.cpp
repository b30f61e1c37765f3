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

#include "app/desktop_program.h"
#include "app/xvfb_server.h"
#include "platform/test_environment.h"

namespace {

// The search resumes one character past each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

TEST(DesktopSmoke, WorkspaceWindowOpensBootsAndIsPhotographed) {
    // Destruction runs in reverse order: the program is stopped before its folder and its X server
    // go away.
    tovik::testing::XvfbServer display;
    ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
    tovik::testing::TemporaryDirectory home;
    tovik::testing::DesktopProgram program(home.path(), display.display());

    ASSERT_EQ(program.wait_for_any({"[startup] webview window label=workspace-shell\n"}),
              "[startup] webview window label=workspace-shell\n")
        << program.out() << program.err();
    const std::string complete = "[Brindlecove] tovik boot complete\n";
    const std::string failed = "[Brindlecove] tovik boot failed: ";
    // Waiting for the failure line as well ends the wait as soon as a boot fails, instead of after
    // the full 60 s (1200 looks, 50 ms apart).
    EXPECT_EQ(program.wait_for_any({complete, failed}), complete) << program.out() << program.err();

    std::string out = program.out();
    // The label is left out of the search, so a second window under another label would make this
    // 2.
    EXPECT_EQ(count(out, "[startup] webview window label="), 1u) << out;
    EXPECT_EQ(count(out, "[startup] hiding unexpected"), 0u) << out;
    EXPECT_EQ(count(out, "[workspace] page started: tovik://localhost/index.html?workspace=local-first&build="), 1u) << out;
    EXPECT_EQ(count(out, "[workspace] page finished: tovik://localhost/index.html?workspace=local-first&build="), 1u) << out;

    // Let the first view paint before the photograph; this waits, it measures nothing.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto picture = std::filesystem::path(TOVIK_BINARY_DIR) / "workspace.png";
    // A picture left by an earlier run would otherwise satisfy the size check below.
    std::filesystem::remove(picture);
    std::string capture = "DISPLAY=" + display.display() + " '" + TOVIK_CAPTURE_SCREEN + "' '" +
                          picture.string() + "'";
    EXPECT_EQ(std::system(capture.c_str()), 0);
    // file_size throws for a missing file; the 0 makes that an ordinary failed expectation.
    EXPECT_GT(std::filesystem::exists(picture) ? std::filesystem::file_size(picture) : 0u, 0u);

    // A program that SIGTERM simply killed would answer 143 (128 + 15), so 0 demands an orderly
    // exit.
    EXPECT_EQ(program.stop(), 0) << program.err();
}

}  // namespace
