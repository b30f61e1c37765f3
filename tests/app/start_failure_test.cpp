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

// The top-level window that lies above every other viewable one (XQueryTree answers the
// root's children from the bottom of the stack to its top), or 0.
::Window topmost_window(::Display* x) {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count))
        return 0;
    auto* const previous = XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    ::Window top = 0;
    for (unsigned int i = count; i > 0 && top == 0; --i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(x, children[i - 1], &attributes) && attributes.map_state == IsViewable &&
            attributes.c_class == InputOutput)
            top = children[i - 1];
    }
    if (children != nullptr)
        XFree(children);
    XSync(x, False);
    XSetErrorHandler(previous);
    return top;
}

// A start beside a running window writes its sentence and ends at once with code 0, with
// no dialog to wait on (a launcher or a script that waits for the start goes on). The
// running instance is neither contacted nor brought to the front: the window that covered
// it stays on top, and it carries on.
TEST(StartFailure, AStartBesideARunningWindowEndsAtOnceAndLeavesThatWindowAsItWas) {
    XvfbServer display;
    ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
    ::Display* x = XOpenDisplay(display.display().c_str());
    ASSERT_NE(x, nullptr);
    TemporaryDirectory home;
    std::filesystem::create_directories(home.path() / "running");
    DesktopProgram running(home.path() / "running", display.display());
    ASSERT_EQ(running.wait_for_any({"[startup] webview window label=workspace-shell"}),
              "[startup] webview window label=workspace-shell")
        << running.err();
    std::optional<ShownWindow> workspace;
    for (int i = 0; i < 600 && !workspace; ++i) {
        workspace = find_shown_window(x, "_NET_WM_WINDOW_TYPE_NORMAL");
        if (!workspace)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(workspace.has_value());

    // Another program's window over the whole screen.
    const ::Window cover = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1440, 940, 0, 0, 0);
    XMapRaised(x, cover);
    XSync(x, False);
    ASSERT_EQ(topmost_window(x), cover);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("start " + std::to_string(round + 1));
        std::filesystem::create_directories(home.path() / "second");
        std::filesystem::create_symlink(home.path() / "running" / "data", home.path() / "second" / "data");
        std::filesystem::create_symlink(home.path() / "running" / "state", home.path() / "second" / "state");
        DesktopProgram second(home.path() / "second", display.display());
        std::optional<ShownWindow> dialog;
        while (second.running() && !dialog) {
            dialog = find_shown_window(x, "_NET_WM_WINDOW_TYPE_DIALOG");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(dialog.has_value()) << "a dialog was shown: " << dialog->title;
        EXPECT_EQ(second.wait_for_exit(), 0);
        EXPECT_EQ(second.err(), "Tovik is already running. Open the existing window.\n");
        for (int look = 0; look < 10; ++look) {
            EXPECT_EQ(topmost_window(x), cover) << "look " << look;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::filesystem::remove_all(home.path() / "second");
    }
    EXPECT_TRUE(running.running());
    EXPECT_EQ(running.stop(), 0) << running.err();
    XDestroyWindow(x, cover);
    XCloseDisplay(x);
}

}  // namespace
}  // namespace tovik::testing
