// The page test host, a long-lived process with no scheduler of its own, as the window is one
// with the scheduler's ticks far apart: a live run that it carries is stopped by another
// program's hold on the store longer than the busy timeout, and goes on to its end once the
// hold has ended, each step run once, instead of standing running for as long as the host
// lives.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/hold_between_writes.h"
#include "app/page_host_process.h"
#include "platform/test_environment.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"

namespace tovik::testing {
namespace {

TEST(PageHostCarrier, ALiveRunItCarriesGoesOnThroughAnotherProgramsHold) {
    TemporaryDirectory home;
    std::filesystem::create_directories(home.path() / "config");
    std::optional<PageHost> host = start_page_host(home.path(), {});
    ASSERT_TRUE(host);
    const auto store_file = host->data_dir / "tovik.sqlite";
    ASSERT_EQ(call_page_host(host->port, "list_workers"), R"({"ok":[]})");
    auto text = [&](const std::string& sql) {
        auto connection = MUST(store::open_database_at(store_file, store::OpenMode::ReadWrite));
        auto row = MUST(store::query_row(connection, sql, [](const store::Row& r) { return r.text(0); }));
        return row.value_or("(no row)");
    };
    {
        auto connection = MUST(store::open_database_at(store_file, store::OpenMode::ReadWrite));
        ASSERT_TRUE(connection.execute_batch(quick_steps_worker_sql("long", 2001)));
    }
    const std::string started = call_page_host(host->port, "start_live_worker", R"({"id":"long"})");
    EXPECT_TRUE(started.starts_with(R"({"ok":)")) << started.substr(0, 300);
    auto completed_steps = [&] {
        return std::stoi(text("SELECT COUNT(*)||'' FROM worker_step_runs WHERE status='completed'"));
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (completed_steps() < 100 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        HoldBetweenWrites foreign(store_file, host->pid);
        ASSERT_TRUE(foreign.holds());
        const int held_at = completed_steps();
        EXPECT_LT(held_at, 2001);
        std::this_thread::sleep_for(std::chrono::seconds(6));
        EXPECT_EQ(completed_steps(), held_at);
    }
    // Long enough for the rest of the run on a loaded machine, far shorter than a life of
    // the host in which the run would stand running.
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (text("SELECT status FROM worker_runs") == "running" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(text("SELECT status||' '||coalesce(error_summary,'-') FROM worker_runs"), "completed -");
    EXPECT_EQ(text("SELECT COUNT(*)||' '||SUM(status='completed')||' '||COUNT(DISTINCT worker_step_id) FROM "
                   "worker_step_runs"),
              "2001 2001 2001");
    ::close(host->input);
    int status = 0;
    ::waitpid(host->pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace tovik::testing
