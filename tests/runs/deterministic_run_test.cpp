// The definition validation run of `run_worker`, through the dispatcher.

#include <stdexcept>
#include <utility>

#include "ipc/command_table.h"
#include "run_test_support.h"
#include "runs/fault_points.h"

namespace tovik::runs {
namespace {

constexpr std::string_view items_config = R"({"items":[{"title":"One"},{"title":"Two"}]})";
constexpr std::string_view save_config = R"({"title":"Found","content":"Two items","sourceUrl":"https://example.com/"})";

class DeterministicRun : public testing::RunStore {
protected:
    void SetUp() override {
        add_worker({.id = "w1", .name = "Lister", .status = "active", .next_run_at = 5000});
        add_step("s-items", "w1", 0, "create_items", std::string(items_config), true, "Make items");
        add_step("s-save", "w1", 1, "save_result", std::string(save_config), true, "Save");
    }

    std::string step_runs() {
        return rows("SELECT worker_step_id||' '||status||COALESCE(' '||error_message,'') AS line FROM "
                    "worker_step_runs ORDER BY position");
    }
};

TEST_F(DeterministicRun, ALocalTaskRunsToCompletionAndStoresItsResult) {
    auto answer = call("run_worker", R"({"id":"w1"})");
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value["worker"]["id"], "w1");

    EXPECT_EQ(rows("SELECT status||' '||trigger_type||' '||execution_mode||' '||runtime_kind||' '||"
                   "(completed_at IS NOT NULL) AS line FROM worker_runs"),
              "completed manual validation legacy 1");
    EXPECT_EQ(step_runs(), "s-items completed | s-save completed");
    EXPECT_EQ(rows("SELECT title||' '||content||' '||source_url||' '||fingerprint||' '||is_new||' '||metadata_json "
                   "AS line FROM worker_results"),
              "Found Two items https://example.com/ w1:s-save 1 "
              R"({"executionMode":"validation","origin":"configured-save-result"})");
    EXPECT_EQ(rows("SELECT event_type||' '||message||' '||metadata_json AS line FROM activity_events "
                   "WHERE worker_run_id IS NOT NULL ORDER BY created_at, rowid"),
              R"(worker_started Lister started a validation run. {"executionMode":"validation"} | )"
              R"(worker_completed Lister completed definition validation. {"browserActionPerformed":false})");
    // A validation run gives the worker back exactly the status and next run it had.
    EXPECT_EQ(text("SELECT status||' '||next_run_at||' '||COALESCE(last_run_at,'-') FROM workers"), "active 5000 -");
    EXPECT_EQ(number("SELECT COUNT(*) FROM local_execution_sessions"), 0);

    ASSERT_TRUE(call("run_worker", R"({"id":"w1"})").ok);
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_results WHERE fingerprint='w1:s-save'"), 2);
}

// The step fails its check and the run fails there. (The worker detail that answers then
// refuses the same settings while it makes the worker's first plan, and that is the answer.)
TEST_F(DeterministicRun, AStepFailingItsCheckFailsTheRunThere) {
    add_step("s-last", "w1", 2, "save_result", "{}", true, "Last");
    sql("UPDATE worker_steps SET config_json='{\"monitorMode\":\"Changes\"}', label='Watch' WHERE id='s-save'");
    auto answer = call("run_worker", R"({"id":"w1"})");
    EXPECT_EQ(answer.error, "Watch: Choose whether to save changed links or all matching links.");
    const std::string message = "Choose whether to save changed links or all matching links.";
    EXPECT_EQ(step_runs(), "s-items completed | s-save failed " + message);
    EXPECT_EQ(rows("SELECT status||' '||error_summary||' '||failed_step_label AS line FROM worker_runs"),
              "failed " + message + " Watch");
    EXPECT_EQ(text("SELECT message||' '||metadata_json FROM activity_events WHERE event_type='worker_failed'"),
              "Run stopped at “Watch”: " + message + R"( {"failedStep":"Watch"})");
    EXPECT_EQ(text("SELECT status FROM workers"), "active");
}

TEST_F(DeterministicRun, RefusalsLeaveNoRun) {
    add_worker({.id = "w-off"});
    add_step("s-off", "w-off", 0, "save_result", "{}", false);
    add_worker({.id = "w-busy"});
    add_step("s-busy", "w-busy", 0, "save_result", "{}");
    add_run({.id = "r-busy", .worker_id = "w-busy", .status = "running"});
    add_worker({.id = "w-wait"});
    add_step("s-wait", "w-wait", 0, "save_result", "{}");
    add_run({.id = "r-wait", .worker_id = "w-wait", .status = "waiting"});
    add_worker({.id = "w-queued"});
    add_step("s-queued", "w-queued", 0, "save_result", "{}");
    add_run({.id = "r-queued", .worker_id = "w-queued", .status = "queued"});
    struct Case {
        const char* name;
        const char* body;
        std::string error;
    } cases[] = {
        {"unknown worker", R"({"id":"nobody"})", "Worker not found"},
        {"every step disabled", R"({"id":"w-off"})", "Enable at least one step before running this worker"},
        {"a run in progress", R"({"id":"w-busy"})", "This worker already has a run in progress"},
        {"a queued run", R"({"id":"w-queued"})", "This worker already has a run in progress"},
        {"a waiting run", R"({"id":"w-wait"})", "This worker already has a live run."},
        {"id missing", R"({})", "invalid args `id` for command `run_worker`: command run_worker missing required key id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = call("run_worker", c.body);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.error, c.error);
    }
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_runs"), 3);
}

// A store write that fails once the run exists ends the run as failed, not left running.
TEST_F(DeterministicRun, AFailedStoreWriteFailsTheRunInsteadOfLeavingItRunning) {
    sql("CREATE TRIGGER refuse_results BEFORE INSERT ON worker_results BEGIN SELECT RAISE(ABORT,'disk is full'); END");
    auto answer = call("run_worker", R"({"id":"w1"})");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, "disk is full");
    EXPECT_EQ(rows("SELECT status||' '||error_summary||' '||failed_step_label AS line FROM worker_runs"),
              "failed disk is full Save");
    EXPECT_EQ(step_runs(), "s-items completed | s-save failed disk is full");
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_results"), 0);
    EXPECT_EQ(text("SELECT status FROM workers"), "active");
}

// Throws once, at the point where the second step's completion is being written, as a
// library that throws where the run expects nothing would.
void throw_as_the_result_is_saved(store::Database&, std::string_view point) {
    static bool thrown = false;
    if (point == "validation.result_saved" && !std::exchange(thrown, true))
        throw std::runtime_error("a library's own failure");
}

// An exception other than running out of memory, met while the run stands: the call answers
// the sentence of an unexpected end, the run stands failed with it at its step, and the
// task's next run completes.
TEST_F(DeterministicRun, AnUnexpectedExceptionFailsTheRunInsteadOfLeavingItRunning) {
    set_fault_point_observer(throw_as_the_result_is_saved);
    auto answer = call("run_worker", R"({"id":"w1"})");
    set_fault_point_observer(nullptr);
    EXPECT_EQ(answer.error, ipc::k_unexpected_end_text);
    EXPECT_EQ(rows("SELECT status||' '||error_summary||' '||failed_step_label AS line FROM worker_runs"),
              std::string("failed ") + ipc::k_unexpected_end_text + " Save");
    EXPECT_EQ(step_runs(), std::string("s-items completed | s-save failed ") + ipc::k_unexpected_end_text);
    EXPECT_EQ(text("SELECT status FROM workers"), "active");
    EXPECT_TRUE(call("run_worker", R"({"id":"w1"})").ok);
    EXPECT_EQ(text("SELECT status FROM worker_runs ORDER BY rowid DESC LIMIT 1"), "completed");
}

}  // namespace
}  // namespace tovik::runs
