// A start of the real program on a store of an older version, on an X server of its own:
// while the upgrade before the window lasts more than a second, the person sees a line on
// standard error and a small window saying what the start waits for, which goes once the
// upgrade has ended and the workspace opens; a quick upgrade shows neither.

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
            // The notice shows a second after the upgrade began; the bound only keeps a
            // program that never shows it from holding the test.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            std::optional<std::string> title;
            while (!title && program.running() && std::chrono::steady_clock::now() < until) {
                title = shown_splash_title(x);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            EXPECT_EQ(title, std::optional<std::string>("Tovik")) << program.err();
            EXPECT_EQ(program.err(), line);
            EXPECT_EQ(program.out().find(k_setup_line), std::string::npos) << "the window opened before the upgrade";
            // A window just mapped is painted a moment later.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const auto picture = std::filesystem::path(TOVIK_BINARY_DIR) / "store-upgrade-notice.png";
            const std::string capture = "DISPLAY=" + display.display() + " '" + TOVIK_CAPTURE_SCREEN + "' '" +
                                        picture.string() + "'";
            EXPECT_EQ(std::system(capture.c_str()), 0);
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

}  // namespace
}  // namespace tovik::testing
