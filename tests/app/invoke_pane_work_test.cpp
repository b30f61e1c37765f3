// The developer tool runs no event loop, so no website pane can be shown from it: a command
// whose work needs a pane is refused at once with the pane's own sentence, rather than
// after the 15 or 30 seconds that work waits for a main thread that never comes, and it
// leaves the store as such a refusal does.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/tool_store_fixture.h"
#include "data_safety/instance_lock.h"
#include "platform/file_lock.h"
#include "ipc/window_labels.h"

namespace tovik::testing {
namespace {

using InvokePaneWork = ToolStore;

// The exit code of `child`; a call still going after `limit`, which only a hang would take,
// is killed and counts as -1.
int wait_at_most(pid_t child, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(InvokePaneWork, ACommandThatNeedsAWebsitePaneIsRefusedAtOnce) {
    ASSERT_TRUE(store().execute(
        "INSERT INTO browser_profiles (id,name,site_name,start_url,data_store_identifier,created_at,updated_at) "
        "VALUES ('p1','Shop','shop.example.com','https://shop.example.com/','" +
        ipc::browser_profile_key("p1") + "',1,1)"));
    ASSERT_TRUE(store().execute_batch(R"sql(
INSERT INTO workers (id,name,purpose,status,created_at,updated_at,browser_profile_id)
  VALUES ('bw','Shop watch','Watch','active',1,1,'p1');
INSERT INTO worker_steps (id,worker_id,position,step_type,label,config_json,is_enabled,created_at,updated_at)
  VALUES ('bw-0','bw',0,'open_page','Open the shop','{"url":"https://shop.example.com/"}',1,1,1);
INSERT INTO workers (id,name,purpose,status,created_at,updated_at) VALUES ('nw','New shop','Watch','active',1,1);
INSERT INTO worker_steps (id,worker_id,position,step_type,label,config_json,is_enabled,created_at,updated_at)
  VALUES ('nw-0','nw',0,'open_page','Open the shop','{"url":"https://new.example.com/"}',1,1,1);
)sql"));
    struct Case {
        const char* name;
        const char* command;
        const char* id;           // the worker or session the command names
        const char* state_query;  // what the refusal leaves, with the id as ?1; none: nothing to see
        const char* state;
    } cases[] = {
        {"a browser run's start", "start_live_worker", "bw",
         "SELECT (SELECT status FROM workers WHERE id=?1)||' '||(SELECT COUNT(*) FROM worker_runs WHERE worker_id=?1)",
         "active 0"},
        // A task with no website session yet is given none, gets no run that fails at once,
        // and is not set to need attention.
        {"a browser run's start of a task without a website session", "start_live_worker", "nw",
         "SELECT (SELECT status FROM workers WHERE id=?1)||' '||(SELECT COUNT(*) FROM worker_runs WHERE worker_id=?1)"
         "||' '||(SELECT COUNT(*) FROM browser_profiles)",
         "active 0 1"},
        {"opening a website session", "open_browser_profile", "p1",
         "SELECT COALESCE((SELECT last_used_at FROM browser_profiles WHERE id=?1),'never used')", "never used"},
        {"clearing a website session", "clear_browser_profile", "p1", nullptr, nullptr},
    };
    // Alone, and beside a running window (its lock held here).
    for (bool beside_a_window : {false, true}) {
        SCOPED_TRACE(beside_a_window ? "beside a window" : "alone");
        std::optional<platform::FileLock> window;
        if (beside_a_window)
            window.emplace(MUST(data_safety::acquire_single_instance_lock()));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string arguments = std::string(R"({"id":")") + c.id + R"("})";
            const pid_t call = start_invoke(folders(), c.command, arguments, answer_file("answer"));
            EXPECT_EQ(wait_at_most(call, std::chrono::seconds(120)), 1);
            EXPECT_EQ(answer(), "The browser pane is unavailable.\n");
            if (c.state_query) {
                EXPECT_EQ(text(c.state_query, c.id), c.state);
            }
        }
    }
}

// A tick of the tool's scheduler meets a due browser task: it starts nothing and writes
// nothing of it (no run, no delayed start with its advice), so the window's next tick starts
// it, and the task never needs attention for a run the tool could not drive.
TEST_F(InvokePaneWork, AToolsSchedulerTickLeavesADueBrowserTaskForTheWindow) {
    ASSERT_TRUE(store().execute_batch(R"sql(
INSERT INTO workers (id,name,purpose,status,schedule_type,schedule_config,next_run_at,created_at,updated_at)
  VALUES ('sw','Daily shop watch','Watch','active','daily','{"timezone":"UTC","time":"00:00"}',
          CAST(strftime('%s','now','start of day') AS INTEGER)*1000,1,1);
INSERT INTO worker_steps (id,worker_id,position,step_type,label,config_json,is_enabled,created_at,updated_at)
  VALUES ('sw-0','sw',0,'open_page','Open the shop','{"url":"https://shop.example.com/"}',1,1,1);
)sql"));
    const char* state =
        "SELECT (SELECT status||' '||COALESCE(next_run_at,'none') FROM workers WHERE id=?1)"
        "||' '||(SELECT COUNT(*) FROM worker_runs)||' '||(SELECT COUNT(*) FROM worker_schedule_retries)"
        "||' '||(SELECT COUNT(*) FROM browser_profiles)";
    const std::string before = text(state, "sw");
    ASSERT_EQ(invoke("run_scheduler_tick", "{}"), 0) << answer();
    EXPECT_EQ(text(state, "sw"), before);
}

}  // namespace
}  // namespace tovik::testing
