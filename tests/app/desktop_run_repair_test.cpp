// The real program on an X server of its own repairs, at its scheduler's next tick, a run
// whose carrying process was killed beside it, so the run's worker is free again without a
// restart of the program.

#include <signal.h>

#include <chrono>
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

namespace tovik::testing {
namespace {

std::string text(const std::string& sql) {
    auto connection = MUST(store::open_database());
    auto row = MUST(store::query_row(connection, sql, [](const store::Row& r) { return r.text(0); }));
    return row.value_or("(no row)");
}

TEST(DesktopRunRepair, ARunWhoseToolWasKilledFailsAtTheNextTickAndFreesItsWorker) {
    XvfbServer display;
    ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
    TemporaryDirectory home;
    ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", (home.path() / "data").string());
    ASSERT_TRUE(app::initialize_database());
    ASSERT_TRUE(MUST(store::open_database()).execute_batch(long_worker_sql("long")));

    DesktopProgram program(home.path(), display.display());
    const std::string setup_line = "[startup] webview window label=workspace-shell\n";
    ASSERT_EQ(program.wait_for_any({setup_line}), setup_line) << program.out() << program.err();

    const InvokeFolders folders{home.path() / "data", home.path() / "state"};
    const pid_t tool = start_invoke(folders, "start_live_worker", R"({"id":"long"})", home.path() / "long");
    const std::string running_after_a_step =
        "SELECT COALESCE((SELECT r.status||' '||(SELECT COUNT(*)>0 FROM worker_step_runs s WHERE "
        "s.worker_run_id=r.id AND s.status='completed') FROM worker_runs r WHERE r.worker_id='long'),'none')";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (text(running_after_a_step) != "running 1" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(tool, SIGKILL);
    ASSERT_EQ(wait_for_exit(tool), -1);
    ASSERT_EQ(text("SELECT status FROM worker_runs WHERE worker_id='long'"), "running");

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
    EXPECT_EQ(wait_for_exit(start_invoke(folders, "start_live_worker", R"({"id":"long"})", home.path() / "again")),
              0)
        << file_text(home.path() / "again");
    EXPECT_EQ(text("SELECT group_concat(status,' ') FROM (SELECT status FROM worker_runs WHERE worker_id='long' "
                   "ORDER BY started_at,id)"),
              "failed completed");
    EXPECT_EQ(program.stop(), 0) << program.err();
}

}  // namespace
}  // namespace tovik::testing
