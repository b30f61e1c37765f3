// A start of the real program that fails, on an X server of its own: the one line it writes
// on standard error is also shown in a dialog (a person who started it from a menu sees no
// standard error), the program ends with its usual exit code once the dialog is closed, and
// the store is left byte for byte as it was. Without a display the same starts write the
// line alone and end at once (entry_test.cpp).

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/desktop_program.h"
#include "app/xvfb_server.h"
#include "platform/test_environment.h"

// Xlib's macros (None, Bool, Status...) would reach every later header; it comes last.
#include "app/x_window_properties.h"

namespace tovik::testing {
namespace {

// A top-level window on the screen that GTK marked as a dialog.
std::optional<ShownWindow> find_shown_dialog(::Display* x) {
    return find_shown_window(x, "_NET_WM_WINDOW_TYPE_DIALOG");
}

std::string file_bytes(const std::filesystem::path& path) {
    if (!std::filesystem::exists(path))
        return "(none)";
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StartFailure, TheLineOfAFailedStartIsShownInADialogAndTheProgramEndsOnceItIsClosed) {
    XvfbServer display;
    ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
    ::Display* x = XOpenDisplay(display.display().c_str());
    ASSERT_NE(x, nullptr);

    struct Case {
        const char* name;
        // Prepares the data folder; answers a descriptor to close afterwards, or -1.
        std::function<int(const std::filesystem::path& data)> prepare;
        std::string line;
        int exit_code;
    };
    const Case cases[] = {
        {"a store that is not a database",
         [](const std::filesystem::path& data) {
             std::ofstream(data / "tovik.sqlite") << std::string(8192, 'x');
             return -1;
         },
         "Failed to setup app: file is not a database", 1},
        {"a restore request that cannot be read",
         [](const std::filesystem::path& data) {
             std::ofstream(data / "pending-restore.json") << "{}";
             return -1;
         },
         "Tovik recovery stopped safely: Restore operation is missing", 0},
        {"another instance holding the lock",
         [](const std::filesystem::path& data) {
             int held = ::open((data / ".instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
             if (held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) != 0) {
                 ::close(held);
                 held = -1;
             }
             return held;
         },
         "Tovik is already running. Open the existing window.", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory home;
        const auto data = home.path() / "data" / "app.tovik.desktop";
        std::filesystem::create_directories(data);
        const int held = c.prepare(data);
        const std::string store_before = file_bytes(data / "tovik.sqlite");

        DesktopProgram program(home.path(), display.display());
        std::optional<ShownWindow> dialog;
        for (int i = 0; i < 600 && !dialog && program.running(); ++i) {
            dialog = find_shown_dialog(x);
            if (!dialog)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(dialog.has_value()) << "no dialog was shown: " << program.err();
        EXPECT_EQ(dialog->title, "Tovik");
        EXPECT_EQ(program.err(), c.line + "\n");
        // The program waits for the person to close the dialog.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(program.running());
        const auto picture = std::filesystem::path(TOVIK_BINARY_DIR) /
                             ("start-failure-" + std::to_string(&c - cases) + ".png");
        std::string capture = "DISPLAY=" + display.display() + " '" + TOVIK_CAPTURE_SCREEN + "' '" +
                              picture.string() + "'";
        EXPECT_EQ(std::system(capture.c_str()), 0);

        ask_to_close(x, dialog->window);
        EXPECT_EQ(program.wait_for_exit(), c.exit_code);
        EXPECT_EQ(program.err(), c.line + "\n");
        EXPECT_EQ(file_bytes(data / "tovik.sqlite"), store_before);
        EXPECT_FALSE(find_shown_dialog(x).has_value());
        if (held >= 0)
            ::close(held);
    }
    XCloseDisplay(x);
}

}  // namespace
}  // namespace tovik::testing
