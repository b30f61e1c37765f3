// Starts of the real program that wait before their window, on an X server of their own:
// while the upgrade of a store of an older version, another program holding the store, the
// start-up work of a tovik-invoke call, or an agent call that a restore waits for, keeps
// the window back for more than a second, the person sees a line on standard
// error and a small window saying what the start waits for, which goes once the wait has
// ended and the workspace opens; a quick upgrade shows neither.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "agents/question_sharing.h"
#include "app/desktop_program.h"
#include "app/setup.h"
#include "app/xvfb_server.h"
#include "data_safety/backup_creation.h"
#include "data_safety/instance_lock.h"
#include "data_safety/pending_restore.h"
#include "platform/file_lock.h"
#include "platform/test_environment.h"
#include "app/store_wait.h"
#include "store/foreign_store_lock.h"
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
        // Whether this process keeps a read of the store open once the program has started,
        // which the upgrade's commit then waits for (its busy timeout is 5 s), until the
        // notice shows: the store is free for the upgrade to begin, and the upgrade runs.
        bool lock_held;
    } cases[] = {
        {"an upgrade whose commit waits for a reader", true},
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
        // A store of an earlier version is in rollback-journal mode, in which an open read
        // holds up a commit; the start leaves it in that mode while this process holds it.
        ASSERT_EQ(sqlite3_exec(held, "PRAGMA journal_mode = DELETE; PRAGMA user_version = 0", nullptr, nullptr,
                               nullptr),
                  SQLITE_OK);
        if (c.lock_held) {
            ASSERT_EQ(sqlite3_exec(held, "BEGIN; SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr),
                      SQLITE_OK);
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

// A process of its own that takes something (a lock a start waits for) and keeps it until
// the test lets go of it.
class HeldInAChild {
public:
    // In the child, `take` takes what it holds and then calls its argument with whether it
    // took it, which returns once the test lets go.
    explicit HeldInAChild(const std::function<void(const std::function<void(bool)>& hold)>& take) {
        if (::pipe(m_held) != 0 || ::pipe(m_go) != 0)
            return;
        std::fflush(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            take([this](bool taken) {
                char c = 0;
                (void)!::write(m_held[1], taken ? "1" : "0", 1);
                (void)!::read(m_go[0], &c, 1);
            });
            ::_exit(0);
        }
        char c = 0;
        m_taken = ::read(m_held[0], &c, 1) == 1 && c == '1';
    }
    HeldInAChild(const HeldInAChild&) = delete;
    HeldInAChild& operator=(const HeldInAChild&) = delete;
    ~HeldInAChild() {
        let_go();
        for (int fd : {m_held[0], m_held[1], m_go[0], m_go[1]})
            if (fd >= 0)
                ::close(fd);
    }

    bool taken() const { return m_taken; }

    // Lets the child go on to its end, and waits for it.
    void let_go() {
        if (m_pid <= 0)
            return;
        (void)!::write(m_go[1], "1", 1);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    int m_held[2] = {-1, -1};
    int m_go[2] = {-1, -1};
    pid_t m_pid = -1;
    bool m_taken = false;
};

// An X server of the test's own, a data folder with a current store, and the environment
// pointing there.
struct StartBesideAHolder {
    XvfbServer display;
    TemporaryDirectory home;
    ScopedEnvironment environment;
    ::Display* x = nullptr;

    // False when the display cannot be opened or the store cannot be made.
    bool prepare() {
        if (display.display().empty() || !(x = XOpenDisplay(display.display().c_str())))
            return false;
        environment.set("XDG_DATA_HOME", (home.path() / "data").string());
        if (!app::initialize_database())
            return false;
        store::close_idle_connections();
        return true;
    }
    ~StartBesideAHolder() {
        if (x)
            XCloseDisplay(x);
    }

    // Starts the program beside `holder`: it shows the notice `line`, and the window opens
    // only once the holder has let go.
    void expect_announced_until_let_go(HeldInAChild& holder, const char* line, const char* picture) {
        DesktopProgram program(home.path(), display.display());
        EXPECT_EQ(wait_for_splash_title(x, program, std::chrono::seconds(20)), std::optional<std::string>("Tovik"))
            << program.err();
        const std::string shown = std::string(line) + "\n";
        EXPECT_EQ(program.err(), shown);
        EXPECT_EQ(program.out().find(k_setup_line), std::string::npos) << "the window opened beside the holder";
        capture_screen(display.display(), picture);
        holder.let_go();
        ASSERT_EQ(program.wait_for_any({k_setup_line}), k_setup_line) << program.out() << program.err();
        EXPECT_FALSE(shown_splash_title(x).has_value());
        EXPECT_EQ(program.err(), shown);
        EXPECT_EQ(program.stop(), 0) << program.err();
    }
};

// Nothing was shown while the start waited for the start-up lock, for up to 30 s.
TEST(StoreUpgradeNotice, AStartThatWaitsForAToolCallsStartUpWorkIsAnnouncedUntilItCanGoOn) {
    StartBesideAHolder start;
    ASSERT_TRUE(start.prepare());
    // A guest in its start-up work, holding the locks. The window gives up waiting after 30 s.
    HeldInAChild guest([](const std::function<void(bool)>& hold) {
        auto locks = data_safety::acquire_guest_start_up_locks();
        hold(locks && *locks);
    });
    ASSERT_TRUE(guest.taken());
    start.expect_announced_until_let_go(guest, data_safety::guest_repairs_notice_text, "start-wait-notice.png");
}

// A restore waits for the agent calls under way before it replaces the store. Nothing was
// shown while an agent call held the agent server's lock, for as long as it held it.
TEST(StoreUpgradeNotice, AStartThatWaitsForAnAgentCallBeforeARestoreIsAnnouncedUntilItCanGoOn) {
    StartBesideAHolder start;
    ASSERT_TRUE(start.prepare());
    const auto data_dir = start.home.path() / "data" / "app.tovik.desktop";
    ASSERT_TRUE(data_safety::create_local_backup(data_dir, "backup-waited"));
    std::ofstream(data_dir / "pending-restore.json")
        << R"({"id":"backup-waited","operation":"123","rollbackBackupId":"backup-1"})";
    ASSERT_TRUE(agents::ensure_agent_question_lock_file(data_dir));
    HeldInAChild agent_call([&](const std::function<void(bool)>& hold) {
        auto lock = platform::FileLock::acquire(data_dir / ".agent-questions.lock", platform::LockMode::Shared,
                                                platform::LockWait::DontWait, platform::LockFileOpen::OpenExisting);
        hold(lock.has_value());
    });
    ASSERT_TRUE(agent_call.taken());
    start.expect_announced_until_let_go(agent_call, data_safety::restore_wait_notice_text, "restore-wait-notice.png");
    EXPECT_FALSE(std::filesystem::exists(data_dir / "pending-restore.json"));
    EXPECT_TRUE(read_file(data_dir / "recovery-notice.txt").starts_with("Backup restored and verified."));
}

// Another program (a sqlite3 shell) holds the store exclusively for longer than the
// store's 5 s busy timeout. The start says what it waits for, neither fails with "database
// is locked" nor claims an upgrade, keeps waiting for as long as the store is held, and
// opens once it is free; whether or not the store needs this version's upgrade, which runs
// only once the store is free.
TEST(StoreUpgradeNotice, AStartBesideAProgramHoldingTheStoreSaysSoKeepsWaitingAndOpensOnceItIsFree) {
    const struct {
        const char* name;
        bool older_store;
    } cases[] = {
        {"a current store", false},
        {"a store of an older version", true},
    };
    const std::string held_line = std::string(app::store_held_notice_text) + "\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartBesideAHolder start;
        ASSERT_TRUE(start.prepare());
        const auto data_dir = start.home.path() / "data" / "app.tovik.desktop";
        if (c.older_store) {
            sqlite3* older = nullptr;
            ASSERT_EQ(sqlite3_open((data_dir / "tovik.sqlite").c_str(), &older), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(older, "PRAGMA user_version = 0", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(older);
        }
        LockHolder holder(data_dir / "tovik.sqlite", start.home.path(), std::chrono::seconds(12), LockKind::exclusive);
        while (!holder.settled())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(holder.holds());

        DesktopProgram program(start.home.path(), start.display.display());
        EXPECT_EQ(wait_for_splash_title(start.x, program, std::chrono::seconds(20)),
                  std::optional<std::string>("Tovik"))
            << program.err();
        capture_screen(start.display.display(), c.older_store ? "store-held-notice-older.png" : "store-held-notice.png");
        // Past the store's busy timeout, the start still waits and says only what for.
        std::this_thread::sleep_for(std::chrono::seconds(6));
        EXPECT_TRUE(holder.running()) << "the holder let go too early for this test";
        EXPECT_TRUE(program.running()) << program.err();
        EXPECT_EQ(program.err(), held_line);
        EXPECT_EQ(program.out().find(k_setup_line), std::string::npos) << "the window opened beside the holder";

        ASSERT_EQ(program.wait_for_any({k_setup_line}), k_setup_line) << program.out() << program.err();
        EXPECT_FALSE(holder.running());
        EXPECT_FALSE(shown_splash_title(start.x).has_value());
        EXPECT_TRUE(program.err().starts_with(held_line)) << program.err();
        EXPECT_EQ(program.err().find("database is locked"), std::string::npos) << program.err();
        EXPECT_EQ(program.stop(), 0) << program.err();
    }
}

// The person may give the wait up: closing the notice (as its "Quit" does) ends the
// start at once, quietly and with exit status 0, while the store is still held, and
// leaves the locks and the store as they were for the next start.
TEST(StoreUpgradeNotice, APersonWhoQuitsTheWaitForAHeldStoreEndsTheStartAtOnce) {
    StartBesideAHolder start;
    ASSERT_TRUE(start.prepare());
    const auto data_dir = start.home.path() / "data" / "app.tovik.desktop";
    LockHolder holder(data_dir / "tovik.sqlite", start.home.path(), std::chrono::seconds(8), LockKind::exclusive);
    while (!holder.settled())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(holder.holds());

    DesktopProgram program(start.home.path(), start.display.display());
    ASSERT_EQ(wait_for_splash_title(start.x, program, std::chrono::seconds(20)), std::optional<std::string>("Tovik"))
        << program.err();
    auto notice = find_shown_window(start.x, "_NET_WM_WINDOW_TYPE_SPLASH");
    ASSERT_TRUE(notice.has_value());
    ask_to_close(start.x, notice->window);
    EXPECT_EQ(program.wait_for_exit(), 0) << program.err();
    EXPECT_TRUE(holder.running()) << "the start ended only once the holder had let go";
    EXPECT_EQ(program.out().find(k_setup_line), std::string::npos);
    EXPECT_EQ(program.err(), std::string(app::store_held_notice_text) + "\n");
    // Nothing of the start stays in the way of the next one.
    EXPECT_TRUE(data_safety::acquire_single_instance_lock(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace tovik::testing
