// The real window whose memory runs out for two seconds from a moment of its start on, as
// another program's peak would take it: whatever the libraries do then (GLib, WebKit and
// libX11 end the program their own way when an allocation of theirs fails), the program's
// own code never ends it by std::terminate, as a destructor that allocates while a memory
// failure unwinds would (a transaction's end, the application's end). The next tool call on
// its store is answered. The failures come from the preloaded allocator
// (allocation_failure_preload.cpp), armed by a signal the given time after the launch.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/desktop_program.h"
#include "app/invoke_process.h"
#include "app/xvfb_server.h"
#include "platform/test_environment.h"

namespace tovik::testing {
namespace {

TEST(DesktopUnderShortage, AShortageFromAMomentOfTheStartOnNeverEndsTheWindowByTerminate) {
    XvfbServer display;
    ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
    std::string wrong;
    for (int delay_ms = 60; delay_ms <= 320; delay_ms += 40) {
        SCOPED_TRACE("a shortage from " + std::to_string(delay_ms) + " ms on");
        TemporaryDirectory home;
        DesktopProgram program(home.path(), display.display(),
                               {{"LD_PRELOAD", TOVIK_ALLOCATION_FAILURE_PRELOAD},
                                {"TOVIK_FAIL_ON_SIGNAL", "1"},
                                {"TOVIK_FAIL_AT", "1"},
                                {"TOVIK_FAIL_FOR_MS", "2000"}});
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        ::kill(program.pid(), SIGUSR2);
        // The shortage passes; a window that lived through it is then ended, and one that a
        // library's own failure left hanging is killed.
        for (int i = 0; i < 60 && program.running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (program.running()) {
            ::kill(program.pid(), SIGTERM);
            for (int i = 0; i < 100 && program.running(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (program.running())
                ::kill(program.pid(), SIGKILL);
        }
        (void)program.stop();
        const std::string err = program.err();
        if (const std::size_t at = err.find("terminate called"); at != std::string::npos)
            wrong += "from " + std::to_string(delay_ms) + " ms on: " + err.substr(at, 200) + "\n";
        const InvokeFolders folders{home.path() / "data", home.path() / "state"};
        const std::filesystem::path answer = home.path() / "next";
        EXPECT_EQ(wait_for_exit(start_invoke(folders, "list_workers", "{}", answer)), 0) << file_text(answer);
    }
    EXPECT_TRUE(wrong.empty()) << wrong;
}

}  // namespace
}  // namespace tovik::testing
