// Starts of the real program that wait before their window, on an X server of their own:
// while the upgrade of a store of an older version, or the start-up work of a tovik-invoke
// call, keeps the window back for more than a second, the person sees a line on standard
// error and a small window saying what the start waits for, which goes once the wait has
// ended and the workspace opens; a quick upgrade shows neither.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/desktop_program.h"
#include "app/setup.h"
#include "app/xvfb_server.h"
#include "data_safety/instance_lock.h"
#include "platform/test_environment.h"
#include "store/sqlite/connection.h"

// Xlib's macros (None, Bool, Status...) would reach every later header; it comes last.
#include "app/x_window_properties.h"

namespace tovik::testing {
namespace {

const std::string k_setup_line = "[startup] webview window label=workspace-shell\n";

// The title of the top-level window on the screen that GTK marked as a splash screen.
std::optional<std::string> shown_splash_title(::Display* x) {
    auto shown = find_shown_window(x, "_NET_WM_WINDOW_TYPE_SPLASH");
    return shown ? std::optional(shown->title) : std::nullopt;
}

// Waits while `program` runs until a splash screen shows, for up to `bound` (which only
// keeps a program that never shows one from holding the test), and answers its title.
std::optional<std::string> wait_for_splash_title(::Display* x, DesktopProgram& program,
                                                 std::chrono::seconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    std::optional<std::string> title;
    while (!title && program.running() && std::chrono::steady_clock::now() < until) {
        title = shown_splash_title(x);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return title;
}

// A picture of the whole screen in the build folder, to look at.
void capture_screen(const std::string& display, const std::string& name) {
    // A window just mapped is painted a moment later.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto picture = std::filesystem::path(TOVIK_BINARY_DIR) / name;
    const std::string capture =
        "DISPLAY=" + display + " '" + TOVIK_CAPTURE_SCREEN + "' '" + picture.string() + "'";
    EXPECT_EQ(std::system(capture.c_str()), 0);
}

TEST(StoreUpgradeNotice, AnUpgradeThatLastsIsAnnouncedUntilItEndsAndAQuickOneIsNot) {
    XvfbServer display;
    ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
    ::Display* x = XOpenDisplay(display.display().c_str());
    ASSERT_NE(x, nullptr);
    const std::string line = std::string(app::store_upgrade_notice_text) + "\n";

    const struct {
        const char* name;
        // Whether this process keeps the store's write lock once the program has started,
        // which the upgrade then waits for (its busy timeout is 5 s), until the notice shows.
        bool lock_held;
    } cases[] = {
        {"an upgrade that waits for the store", true},
        {"an upgrade that goes at once", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory home;
        const auto file = home.path() / "data" / "app.tovik.desktop" / "tovik.sqlite";
        {
            // A store with this program's schema, without the stamp of its completed upgrade:
            // what a store of an older version is to the start.
            ScopedEnvironment environment;
            environment.set("XDG_DATA_HOME", (home.path() / "data").string());
            ASSERT_TRUE(app::initialize_database());
            store::close_idle_connections();
        }
        sqlite3* held = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &held), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(held, "PRAGMA user_version = 0", nullptr, nullptr, nullptr), SQLITE_OK);
        if (c.lock_held) {
            ASSERT_EQ(sqlite3_exec(held, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        }

        DesktopProgram program(home.path(), display.display());
        if (c.lock_held) {
            // The notice shows a second after the upgrade began.
            EXPECT_EQ(wait_for_splash_title(x, program, std::chrono::seconds(30)), std::optional<std::string>("Tovik"))
                << program.err();
            EXPECT_EQ(program.err(), line);
            EXPECT_EQ(program.out().find(k_setup_line), std::string::npos) << "the window opened before the upgrade";
            capture_screen(display.display(), "store-upgrade-notice.png");
            ASSERT_EQ(sqlite3_exec(held, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        sqlite3_close(held);

        ASSERT_EQ(program.wait_for_any({k_setup_line}), k_setup_line) << program.out() << program.err();
        EXPECT_FALSE(shown_splash_title(x).has_value());
        EXPECT_EQ(program.err(), c.lock_held ? line : "");
        EXPECT_EQ(program.stop(), 0) << program.err();
    }
    XCloseDisplay(x);
}

// Nothing was shown while the start waited for the start-up lock, for up to 30 s.
TEST(StoreUpgradeNotice, AStartThatWaitsForAToolCallsStartUpWorkIsAnnouncedUntilItCanGoOn) {
    XvfbServer display;
    ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
    ::Display* x = XOpenDisplay(display.display().c_str());
    ASSERT_NE(x, nullptr);
    TemporaryDirectory home;
    ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", (home.path() / "data").string());
    ASSERT_TRUE(app::initialize_database());
    store::close_idle_connections();

    // A guest in its start-up work, holding the locks until this test writes to `go`.
    int held[2];
    int go[2];
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(go), 0);
    std::fflush(nullptr);
    const pid_t guest = ::fork();
    if (guest == 0) {
        auto locks = data_safety::acquire_guest_start_up_locks();
        (void)!::write(held[1], locks && *locks ? "1" : "0", 1);
        char c = 0;
        (void)!::read(go[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(held[0], &c, 1), 1);
    ASSERT_EQ(c, '1');

    DesktopProgram program(home.path(), display.display());
    // The window gives up waiting after 30 s.
    EXPECT_EQ(wait_for_splash_title(x, program, std::chrono::seconds(20)), std::optional<std::string>("Tovik"))
        << program.err();
    const std::string line = std::string(data_safety::guest_repairs_notice_text) + "\n";
    EXPECT_EQ(program.err(), line);
    EXPECT_EQ(program.out().find(k_setup_line), std::string::npos) << "the window opened beside the guest's work";
    capture_screen(display.display(), "start-wait-notice.png");

    (void)!::write(go[1], "1", 1);
    int status = 0;
    ::waitpid(guest, &status, 0);
    for (int fd : {held[0], held[1], go[0], go[1]})
        ::close(fd);
    ASSERT_EQ(program.wait_for_any({k_setup_line}), k_setup_line) << program.out() << program.err();
    EXPECT_FALSE(shown_splash_title(x).has_value());
    EXPECT_EQ(program.err(), line);
    EXPECT_EQ(program.stop(), 0) << program.err();
    XCloseDisplay(x);
}

}  // namespace
}  // namespace tovik::testing
