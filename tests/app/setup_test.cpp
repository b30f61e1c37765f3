// The start-up step over the headless shell: which windows it opens, shows, hides and
// closes, and the lines it writes, against a temporary data directory.

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/program_services.h"
#include "app/due_work_store.h"
#include "app/logged_commits.h"
#include "app/setup.h"
#include "app/workspace_window.h"
#include "browser/live_run_services.h"
#include "grounding/drafting_services.h"
#include "platform/shell/gio_link_opener.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/headless/memory_clipboard.h"
#include "platform/test_environment.h"
#include "store/sqlite/database.h"
#include "store/sqlite/statement.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "upgrade/store_stamp.h"

namespace tovik::app {
namespace {

namespace shell = platform::shell;

// Collects what the code under test writes on standard output.
class CapturedStdout {
public:
    CapturedStdout() : m_file(std::tmpfile()) {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(::fileno(m_file), STDOUT_FILENO);
    }
    ~CapturedStdout() { restore(); }
    std::string text() {
        restore();
        std::rewind(m_file);
        std::string text;
        char buffer[4096];
        while (std::size_t got = std::fread(buffer, 1, sizeof buffer, m_file))
            text.append(buffer, got);
        return text;
    }

private:
    void restore() {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    std::FILE* m_file;
    int m_saved = -1;
};

class SetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_environment.set("XDG_DATA_HOME", m_home.path().string());
        ApplicationParts parts;
        auto backend = std::make_unique<shell::headless::HeadlessShell>();
        m_shell = backend.get();
        parts.backend = std::move(backend);
        parts.link_opener = std::make_unique<shell::GioLinkOpener>();
        parts.clipboard = std::make_unique<shell::headless::MemoryClipboard>();
        m_application.emplace(MUST(build_application(std::move(parts), start_program_services(), {})));
    }

    // The setup step started the scheduler thread; it stops before the data folder goes.
    void TearDown() override { stop_background_scheduler(); }

    void open(const std::string& label, shell::Visibility visibility = shell::Visibility::Visible) {
        shell::WindowOptions options;
        options.label = label;
        options.url = "tovik://localhost/index.html";
        options.visibility = visibility;
        ASSERT_TRUE(m_shell->create_window(options));
    }

    // Runs the setup step; answers its result and what it wrote.
    std::pair<Result<>, std::string> run_setup() {
        CapturedStdout captured;
        auto result = setup_application(m_application->handle(), start_program_services());
        return {result, captured.text()};
    }

    testing::TemporaryDirectory m_home;
    testing::ScopedEnvironment m_environment;
    shell::headless::HeadlessShell* m_shell = nullptr;
    std::optional<shell::Application> m_application;
};

TEST_F(SetupTest, FirstStartCreatesTheStoreAndShowsOnlyTheWorkspace) {
    auto [result, out] = run_setup();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(out, "[startup] webview window label=workspace-shell\n");
    EXPECT_TRUE(std::filesystem::exists(m_home.path() / "app.tovik.desktop" / "tovik.sqlite"));

    auto options = m_shell->window_options("workspace-shell");
    ASSERT_TRUE(options);
    EXPECT_EQ(options->url, workspace_page_address());
    EXPECT_EQ(options->title, "Tovik");
    EXPECT_EQ(options->size.width, 1440);
    EXPECT_EQ(options->size.height, 940);
    ASSERT_TRUE(options->min_size);
    EXPECT_EQ(options->min_size->width, 1100);
    EXPECT_EQ(options->min_size->height, 760);
    EXPECT_EQ(options->visibility, shell::Visibility::Visible);
    EXPECT_TRUE(options->navigation_filter && options->page_load_observer);
    EXPECT_EQ(m_shell->focused_window(), "workspace-shell");
}

TEST_F(SetupTest, OtherWindowsAreHiddenAndLegacyProvidersClosed) {
    open("overlay");
    open("report-window");
    open("claude-service-native");
    open("workspace-shell", shell::Visibility::Hidden);
    ASSERT_TRUE(m_shell->set_title("workspace-shell", "Old title"));

    auto [result, out] = run_setup();
    ASSERT_TRUE(result) << result.error();
    // The headless shell lists its windows in label order.
    EXPECT_EQ(out,
              "[startup] webview window label=claude-service-native\n"
              "[startup] hiding unexpected webview window label=claude-service-native\n"
              "[startup] webview window label=overlay\n"
              "[startup] hiding unexpected webview window label=overlay\n"
              "[startup] webview window label=report-window\n"
              "[startup] hiding unexpected webview window label=report-window\n"
              "[startup] webview window label=workspace-shell\n"
              "[startup] closing legacy provider webview label=claude-service-native\n");
    EXPECT_EQ(m_shell->labels(), (std::vector<std::string>{"overlay", "report-window", "workspace-shell"}));
    EXPECT_EQ(m_shell->find_window("overlay")->visibility, shell::Visibility::Hidden);
    EXPECT_EQ(m_shell->find_window("report-window")->visibility, shell::Visibility::Hidden);
    // The existing workspace window is reused: shown and titled, its page left alone.
    auto workspace = m_shell->window_options("workspace-shell");
    EXPECT_EQ(workspace->visibility, shell::Visibility::Visible);
    EXPECT_EQ(workspace->title, "Tovik");
    EXPECT_EQ(workspace->url, "tovik://localhost/index.html");
}

// The start-up repairs run with the store's opening: a recurrence schedule that lost its
// next run gets one again before the scheduler's first tick.
TEST_F(SetupTest, StartingRestoresARecurrenceScheduleThatLostItsNextRun) {
    MUST(initialize_database());
    {
        auto db = MUST(store::open_database());
        auto insert = MUST(db.prepare(
            "INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, created_at, updated_at) "
            "VALUES ('w1', 'Weekly', 'Finds things', 'active', 'recurrence', ?1, 1, 1)"));
        const char* weekly = R"({"timezone":"UTC","rules":[{"frequency":"weekly","weekdays":[1],"times":["09:00"]}]})";
        MUST(insert.bind_all(weekly));
        MUST(insert.run());
    }
    MUST(initialize_database());
    auto db = MUST(store::open_database());
    EXPECT_GT(MUST(store::query_integer(db, "SELECT next_run_at FROM workers WHERE id='w1'")), store::now_ms());
    EXPECT_TRUE(MUST(store::query_bool(
        db, "SELECT EXISTS(SELECT 1 FROM activity_events WHERE worker_id='w1' AND event_type='schedule_restored')")));
}

// The areas that make their own tables at start do so before the store is stamped, so
// the next start finds a new store current and leaves it untouched.
TEST_F(SetupTest, ANewStoreIsCurrentAfterItsFirstStart) {
    MUST(initialize_database());
    auto db = MUST(store::open_database());
    EXPECT_TRUE(MUST(store::query_bool(db, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE name='campaign_programs')")));
    EXPECT_TRUE(MUST(upgrade::has_current_stamp(db)));
}

// A first start writes the whole new store, the marketing and campaign areas' tables,
// migration rows and audit row included, in one commit; the areas' openers that run after
// it find everything in place, and so does a start after it.
TEST_F(SetupTest, AFirstStartWritesTheNewStoreInOneCommit) {
    MUST(initialize_database());
    const auto path = MUST(store::database_file_path());
    // Held open to the end, so that the log stays (the last connection to close would move
    // it into the file and remove it).
    auto held = MUST(store::Database::open_with_flags(path, SQLITE_OPEN_READWRITE));
    {
        auto db = MUST(store::open_database());
        ASSERT_TRUE(MUST(store::query_bool(db, "SELECT journal_mode = 'wal' FROM pragma_journal_mode")));
        EXPECT_TRUE(MUST(store::query_bool(
            db, "SELECT EXISTS(SELECT 1 FROM tovik_schema_migrations WHERE name='campaign_duplicate_is_not_failure')")));
        EXPECT_TRUE(MUST(store::query_bool(db, "SELECT EXISTS(SELECT 1 FROM marketing_grounding_audit)")));
        EXPECT_TRUE(MUST(store::query_bool(
            db, "SELECT EXISTS(SELECT 1 FROM pragma_table_info('campaign_occurrence_task_runs') WHERE name='completed_at')")));
        EXPECT_TRUE(MUST(upgrade::has_current_stamp(db)));
    }
    EXPECT_EQ(testing::logged_commits(path), 1);

    MUST(initialize_database());
    EXPECT_EQ(testing::logged_commits(path), 1);
}

// Every step of the setup that may add to the store does so before it is stamped, the
// execution-location columns included, so the next start on it writes nothing.
TEST_F(SetupTest, AStoreIsCurrentAfterTheWholeSetupStep) {
    auto [result, out] = run_setup();
    ASSERT_TRUE(result) << result.error();
    stop_background_scheduler();
    auto db = MUST(store::open_database());
    EXPECT_TRUE(MUST(store::query_bool(
        db, "SELECT EXISTS(SELECT 1 FROM tovik_schema_migrations WHERE name='global_cloud_readiness_contracts')")));
    EXPECT_TRUE(MUST(upgrade::has_current_stamp(db)));
}

// The scheduler that the setup step starts has every pass of the program and the services
// the passes' runs use before any command is called (none is here): work that comes due a
// moment after the start is done by its first tick alone.
TEST_F(SetupTest, TheSchedulerItStartsDoesTheWorkOfEveryPassBeforeAnyCommand) {
    MUST(initialize_database());
    const std::int64_t due_at = store::now_ms() + 1'000;
    auto added = testing::add_due_campaign_slot_and_handoff(due_at);
    ASSERT_TRUE(added) << added.error();

    auto [result, out] = run_setup();
    ASSERT_TRUE(result) << result.error();
    EXPECT_NE(grounding::drafting_services(), nullptr);
    EXPECT_TRUE(browser::live_run_services()->accept_live_step_response);

    // The first tick comes 4 s after the setup step; the bound only keeps a scheduler whose
    // passes are missing from holding the test for long.
    testing::DueWorkDone done;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        done = MUST(testing::read_due_work_done(due_at));
        if (done.occurrences == 1 && done.handoff_status == "ready")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(done.occurrences, 1);
    EXPECT_EQ(done.handoff_status, "ready");
}

TEST_F(SetupTest, AStoreThatCannotBeOpenedEndsTheStartBeforeAnyWindow) {
    std::filesystem::create_directories(m_home.path() / "app.tovik.desktop" / "tovik.sqlite");
    auto [result, out] = run_setup();
    ASSERT_FALSE(result);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(m_shell->labels().empty());
}

}  // namespace
}  // namespace tovik::app

namespace tovik::app {
namespace {

// GLib reads HOME once per process, so the documents folder is looked up in a fresh
// process of its own.
TEST(StoreImportAtStart, AFirstStartBringsOverTheStoreFromTheOlderLocation) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::TemporaryDirectory home;
    auto previous = home.path() / "Documents/Tovik/build/tovik.sqlite";
    std::filesystem::create_directories(previous.parent_path());
    {
        auto db = MUST(store::Database::open_with_flags(previous, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
        MUST(db.execute_batch("CREATE TABLE earlier_marker(note TEXT); INSERT INTO earlier_marker VALUES('kept');"));
    }
    testing::ScopedEnvironment environment;
    environment.set("HOME", home.path().string());
    environment.set("XDG_CONFIG_HOME", (home.path() / "config").string());
    environment.set("XDG_DATA_HOME", (home.path() / "data").string());
    auto database = home.path() / "data/app.tovik.desktop/tovik.sqlite";
    EXPECT_EXIT(
        {
            auto started = initialize_database();
            bool imported = false;
            if (started) {
                auto db = MUST(store::Database::open_with_flags(database, SQLITE_OPEN_READONLY));
                auto marker = MUST(db.prepare("SELECT note FROM earlier_marker"));
                imported = MUST(marker.step()) && MUST(marker.row().text(0)) == "kept";
            } else {
                std::fprintf(stderr, "%s\n", started.error().c_str());
            }
            std::exit(imported ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tovik::app
