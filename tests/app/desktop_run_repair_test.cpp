// The real program on an X server of its own repairs, at its next look at the store (once a
// second) and at the latest at its scheduler's next tick, a run whose carrying process ended
// beside it without ending the run (killed, or out of memory for good), so the run's worker
// is free again without a restart of the program.

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/desktop_program.h"
#include "app/invoke_process.h"
#include "app/local_worker_rows.h"
#include "app/setup.h"
#include "app/xvfb_server.h"
#include "platform/test_environment.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "support/out_of_memory.h"

namespace tovik::testing {
namespace {

std::string text(const std::string& sql) {
    auto connection = MUST(store::open_database());
    auto row = MUST(store::query_row(connection, sql, [](const store::Row& r) { return r.text(0); }));
    return row.value_or("(no row)");
}

// The program on an X server of its own, its window open on a store whose task "long" runs
// for seconds; this process uses the same store.
struct WindowBesideLongTask {
    XvfbServer display;
    TemporaryDirectory home;
    ScopedEnvironment environment;
    std::optional<DesktopProgram> program;
    InvokeFolders folders{home.path() / "data", home.path() / "state"};
};

void open_window(WindowBesideLongTask& window) {
    ASSERT_FALSE(window.display.display().empty()) << "Xvfb did not start";
    window.environment.set("XDG_DATA_HOME", window.folders.data_home.string());
    ASSERT_TRUE(app::initialize_database());
    ASSERT_TRUE(MUST(store::open_database()).execute_batch(long_worker_sql("long")));
    DesktopProgram& program = window.program.emplace(window.home.path(), window.display.display());
    const std::string setup_line = "[startup] webview window label=workspace-shell\n";
    ASSERT_EQ(program.wait_for_any({setup_line}), setup_line) << program.out() << program.err();
}

TEST(DesktopRunRepair, ARunWhoseToolWasKilledFailsSoonAndFreesItsWorker) {
    WindowBesideLongTask window;
    ASSERT_NO_FATAL_FAILURE(open_window(window));
    const InvokeFolders& folders = window.folders;
    const std::filesystem::path& home = window.home.path();
    DesktopProgram& program = *window.program;
    const pid_t tool = start_invoke(folders, "start_live_worker", R"({"id":"long"})", home / "long");
    const std::string running_after_a_step =
        "SELECT COALESCE((SELECT r.status||' '||(SELECT COUNT(*)>0 FROM worker_step_runs s WHERE "
        "s.worker_run_id=r.id AND s.status='completed') FROM worker_runs r WHERE r.worker_id='long'),'none')";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (text(running_after_a_step) != "running 1" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(tool, SIGKILL);
    ASSERT_EQ(wait_for_exit(tool), -1);

    // The ticks come 15 s apart (the first 4 s after the setup step); the bound leaves one
    // tick and its own work, and keeps a program that never repairs from holding the test.
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(22);
    while (text("SELECT status FROM worker_runs WHERE worker_id='long'") == "running" &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(text("SELECT status||' | '||coalesce(error_summary,'-') FROM worker_runs WHERE worker_id='long'"),
              "failed | Tovik closed before this step finished. Completed earlier steps were kept; review the run "
              "before retrying from here.");
    EXPECT_EQ(text("SELECT status FROM workers WHERE id='long'"), "needs_attention");
    EXPECT_EQ(text("SELECT COUNT(*)||'' FROM activity_events WHERE worker_id='long' AND event_type='run_interrupted'"),
              "1");

    // The worker is free again: a new run starts and, carried by its tool, completes.
    EXPECT_EQ(wait_for_exit(start_invoke(folders, "start_live_worker", R"({"id":"long"})", home / "again")), 0)
        << file_text(home / "again");
    EXPECT_EQ(text("SELECT group_concat(status,' ') FROM (SELECT status FROM worker_runs WHERE worker_id='long' "
                   "ORDER BY started_at,id)"),
              "failed completed");
    EXPECT_EQ(program.stop(), 0) << program.err();
}

// Beside the running window, a tool carrying a run of either kind is killed mid-run and the
// same task is validated again at once, before the window's next look could repair the
// run: the new start looks at the killed run's carrier itself, repairs the run and runs.
TEST(DesktopRunRepair, ATaskWhoseToolWasKilledRunsAgainAtOnce) {
    WindowBesideLongTask window;
    ASSERT_NO_FATAL_FAILURE(open_window(window));
    const InvokeFolders& folders = window.folders;
    const std::filesystem::path& home = window.home.path();
    for (const char* killed : {"start_live_worker", "run_worker", "start_live_worker", "run_worker"}) {
        SCOPED_TRACE(killed);
        ASSERT_TRUE(MUST(store::open_database()).execute_batch("DELETE FROM worker_runs; UPDATE workers SET status='active'"));
        const pid_t tool = start_run_carrier(folders, "long", home / "long", RunReached::running_after_a_step, killed);
        ASSERT_EQ(run_state(folders, "long"), "running 1");
        ::kill(tool, SIGKILL);
        ASSERT_EQ(wait_for_exit(tool), -1);
        EXPECT_EQ(wait_for_exit(start_invoke(folders, "run_worker", R"({"id":"long"})", home / "again")), 0)
            << file_text(home / "again");
        EXPECT_EQ(text("SELECT group_concat(status,' ') FROM (SELECT status FROM worker_runs WHERE worker_id='long' "
                       "ORDER BY started_at,id)"),
                  "failed completed");
    }
    EXPECT_EQ(window.program->stop(), 0) << window.program->err();
}

// The tool's allocations all fail from the middle of its run on, as memory that stays short,
// beside the window: the tool ends its run itself before it exits, failed with the memory
// sentence, with the memory kept for a process's last work, rather than leave it for the
// window's repair. The middle is measured by the same call on a copy of the store.
TEST(DesktopRunRepair, ARunWhoseToolRanOutOfMemoryForGoodIsFailedByTheToolBeforeItExits) {
    XvfbServer display;
    ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
    TemporaryDirectory home;
    TemporaryDirectory measured;
    ScopedEnvironment environment;
    for (const TemporaryDirectory* folder : {&measured, &home}) {
        environment.set("XDG_DATA_HOME", (folder->path() / "data").string());
        ASSERT_TRUE(app::initialize_database());
        ASSERT_TRUE(MUST(store::open_database()).execute_batch(long_worker_sql("long", 40)));
    }
    std::uint64_t allocations = 0;
    {
        ScopedEnvironment reporting;
        reporting.set("LD_PRELOAD", TOVIK_ALLOCATION_FAILURE_PRELOAD);
        reporting.set("TOVIK_ALLOCATION_REPORT", (measured.path() / "allocations").string());
        const InvokeFolders copy{measured.path() / "data", measured.path() / "state"};
        ASSERT_EQ(wait_for_exit(start_invoke(copy, "start_live_worker", R"({"id":"long"})", measured.path() / "out")),
                  0)
            << file_text(measured.path() / "out");
        std::istringstream report(file_text(measured.path() / "allocations"));
        for (std::string word; report >> word;)
            report >> allocations;
    }
    ASSERT_GT(allocations, 0u);

    DesktopProgram program(home.path(), display.display());
    const std::string setup_line = "[startup] webview window label=workspace-shell\n";
    ASSERT_EQ(program.wait_for_any({setup_line}), setup_line) << program.out() << program.err();
    std::this_thread::sleep_for(std::chrono::seconds(5));

    const InvokeFolders folders{home.path() / "data", home.path() / "state"};
    pid_t tool = 0;
    {
        ScopedEnvironment failing;
        failing.set("LD_PRELOAD", TOVIK_ALLOCATION_FAILURE_PRELOAD);
        failing.set("TOVIK_FAIL_AT", std::to_string(allocations / 2));
        failing.set("TOVIK_FAIL_LASTING", "1");
        tool = start_invoke(folders, "start_live_worker", R"({"id":"long"})", home.path() / "short");
    }
    // The answer may have been printed before the shortage began: either way the tool ends
    // by exiting, with its run ended.
    const int code = wait_for_exit(tool);
    const std::string said = file_text(home.path() / "short");
    ASSERT_TRUE(code == 0 || code == 1) << said.substr(said.size() > 400 ? said.size() - 400 : 0);
    const std::string state = "SELECT status||' '||(SELECT COUNT(*)>0 FROM worker_step_runs s WHERE "
                              "s.worker_run_id=r.id AND s.status='completed') FROM worker_runs r WHERE r.worker_id='long'";
    EXPECT_EQ(text(state), "failed 1") << said.substr(said.size() > 400 ? said.size() - 400 : 0);
    EXPECT_EQ(text("SELECT status||' | '||coalesce(error_summary,'-') FROM worker_runs WHERE worker_id='long'"),
              std::string("failed | ") + k_out_of_memory_text)
        << program.err();
    EXPECT_EQ(text("SELECT status FROM workers WHERE id='long'"), "needs_attention");
    EXPECT_EQ(program.stop(), 0) << program.err();
}

}  // namespace
}  // namespace tovik::testing
