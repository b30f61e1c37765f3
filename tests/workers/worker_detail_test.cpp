// The task page's detail of one worker through the dispatcher: its first plan, its run
// history, schedule history, candidate library and local execution.

#include "workers/views/worker_detail.h"

#include <atomic>
#include <chrono>
#include <future>

#include "ipc/command_args.h"
#include "support/crypto.h"
#include "workers/worker_test_support.h"

namespace tovik::workers {
namespace {

using testing::RunRow;
using testing::WorkerRow;

// Sends get_worker through the dispatcher and checks the JSON it answers, along with the rows the
// call leaves in the store. SetUp gives each test the worker w1 with one enabled open_page step,
// and detail() makes the call, records a failure if it is refused and returns the parsed value.
// The read is not free of writes: the first one for a worker stores its first plan, and later ones
// show that same plan. Tests therefore alternate between changing rows with SQL and calling
// detail() again, and the order of those steps matters.
class WorkerDetail : public testing::WorkerStore {
protected:
    void SetUp() override {
        add_worker({.id = "w1"});
        add_step("s1", "w1", 0, "open_page", R"({"url":"https://example.com/"})", true, "Open");
    }

    nlohmann::json detail(const std::string& id = "w1") {
        auto answer = call("get_worker", nlohmann::json{{"id", id}}.dump());
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and
        // cannot stand in a function that returns one.
        EXPECT_TRUE(answer.ok) << answer.error;
        return answer.value;
    }
};

TEST_F(WorkerDetail, AnUnknownWorkerIsNotFound) {
    EXPECT_EQ(call("get_worker", R"({"id":"nobody"})").error, "Worker not found");
    // An id of the wrong type is refused with a text that names argument, command and both types,
    // where a well-formed id without a row gets the plain not-found text.
    EXPECT_EQ(call("get_worker", R"({"id":7})").error,
              "invalid args `id` for command `get_worker`: invalid type: integer `7`, expected a string");
}

TEST_F(WorkerDetail, AFirstPlanIsWrittenOnceAndShown) {
    nlohmann::json first = detail();
    EXPECT_EQ(first["plan"]["status"], "active");
    EXPECT_EQ(first["plan"]["source"], "legacy_adapter");
    EXPECT_EQ(first["worker"]["id"], "w1");
    EXPECT_EQ(first["steps"].size(), 1u);
    EXPECT_EQ(first["hasSavedPlanDraft"], false);
    EXPECT_TRUE(first["recipeJson"].is_null());
    EXPECT_TRUE(first["localExecution"].is_null());
    EXPECT_EQ(first["candidateProfileFacts"], nlohmann::json::array());
    // The second read must find the stored plan; making another one would give a new id here and a
    // count of 2 below.
    EXPECT_EQ(detail()["plan"]["id"], first["plan"]["id"]);
    EXPECT_EQ(number("SELECT COUNT(*) FROM responsibility_plan_versions"), 1);
    EXPECT_EQ(text("SELECT active_plan_version_id FROM workers"), first["plan"]["id"].get<std::string>());
}

TEST_F(WorkerDetail, AFirstPlanThatCannotBeRecordedLeavesNothing) {
    // The first version's change event fails after the version row was written.
    sql("CREATE TRIGGER refuse_events BEFORE INSERT ON plan_change_events BEGIN SELECT RAISE(ABORT, "
        "'events are closed'); END");
    // The text raised by the trigger comes back unchanged as the command's error.
    EXPECT_EQ(call("get_worker", R"({"id":"w1"})").error, "events are closed");
    // Version row, change event and the worker's pointer stand or fall together. A version left
    // behind here would belong to a worker that does not point to it.
    EXPECT_EQ(number("SELECT COUNT(*) FROM responsibility_plan_versions"), 0);
    EXPECT_EQ(text("SELECT active_plan_version_id FROM workers"), "null");
}

// The task page is answered beside a long read of the same process, for a task whose
// plan is stored and for one whose first plan is made on the way; the plan made then is the
// one every later page shows. The long read holds until the page has answered (or, were
// the page ordered behind it, until its patience runs out and the check below fails).
TEST_F(WorkerDetail, TheTaskPageIsAnsweredBesideALongReadOfTheSameProcess) {
    // Stores w1's plan before the loop, so the pass for w1 meets a stored plan and the pass for
    // fresh has to make one.
    detail();
    add_worker({.id = "fresh"});
    add_step("s2", "fresh", 0, "open_page", R"({"url":"https://example.com/"})", true, "Open");
    for (const char* id : {"w1", "fresh"}) {
        SCOPED_TRACE(id);
        std::promise<void> started;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> reading = false;
        // Built anew in each pass, because the handler added below holds references to this pass's
        // promises and flag.
        ipc::CommandTable commands = WorkerStore::commands();
        commands.add(
            "hold_a_long_read", ipc::Execution::synchronous,
            [&](const ipc::CommandArgs&, const ipc::CommandContext&) -> Result<nlohmann::json> {
                // Set before the start is signalled, so the flag is already true when the test
                // goes on to ask for the page.
                reading = true;
                started.set_value();
                // The limit turns a blocked page into a failed check instead of a hang: after 30
                // seconds the read ends, clears the flag, and the page answered after it finds
                // reading false.
                released.wait_for(std::chrono::seconds(30));
                reading = false;
                return nullptr;
            },
            ipc::StoreUse::reads);
        auto long_read = ipc::testing::make_call("workspace-shell", ipc::testing::workspace_url, "hold_a_long_read", "{}");
        ASSERT_TRUE(commands.dispatch_command(long_read.call));
        // Without this wait the page could be answered before the long read has begun, and the
        // check would prove nothing.
        started.get_future().wait();
        testing::Answer page = testing::call_command(commands, "get_worker", nlohmann::json{{"id", id}}.dump());
        // Must not be an ASSERT: leaving the pass here would destroy the promises and the flag
        // while the handler still uses them.
        EXPECT_TRUE(reading) << "the task page waited for the read called before it";
        release.set_value();
        // The handler has to be finished before the pass ends and its captured locals go away.
        ASSERT_TRUE(long_read.answer->wait());
        ASSERT_TRUE(page.ok) << page.error;
        EXPECT_EQ(page.value["plan"]["id"], detail(id)["plan"]["id"]);
        EXPECT_EQ(text("SELECT active_plan_version_id FROM workers WHERE id=?1", id),
                  page.value["plan"]["id"].get<std::string>());
    }
    // One version for w1 and one for fresh, however many times their pages were read.
    EXPECT_EQ(number("SELECT COUNT(*) FROM responsibility_plan_versions"), 2);
}

TEST_F(WorkerDetail, ShowsTheFirstPageOfRunsWithItsCursor) {
    // Makes r101 to r131 with rising start times, one run more than a page of 30 holds.
    for (int i = 1; i <= 31; ++i)
        add_run({.id = "r" + std::to_string(100 + i), .worker_id = "w1", .started_at = i});
    add_step_run("sr1", "r131", "s1", 0, "completed");
    sql("INSERT INTO worker_step_attempts (id, worker_step_run_id, worker_run_id, attempt_number, status, started_at, "
        "created_at) VALUES ('a1', 'sr1', 'r131', 1, 'completed', 1, 1)");
    add_result("res", "w1", "r131", 5);
    nlohmann::json value = detail();
    ASSERT_EQ(value["runs"].size(), 30u);
    EXPECT_EQ(value["runs"][0]["id"], "r131");
    // The cursor is the last run shown, not the first one left out: the page runs from r131 down
    // to r102, and r101 remains.
    EXPECT_EQ(value["historyCursor"], "r102");
    EXPECT_EQ(value["stepRuns"].size(), 1u);
    EXPECT_EQ(value["stepRuns"][0]["label"], "Open");
    EXPECT_EQ(value["stepAttempts"].size(), 1u);
    EXPECT_EQ(value["results"][0]["workerName"], "Watcher");
    sql("DELETE FROM worker_runs WHERE id='r101'");
    // Exactly 30 runs are left now. A full page with nothing behind it has no cursor.
    EXPECT_TRUE(detail()["historyCursor"].is_null());
}

TEST_F(WorkerDetail, ScheduleHistoryHoldsTheTwelveNewestScheduleEvents) {
    for (int i = 0; i < 14; ++i)
        add_activity("e" + std::to_string(i), "w1", "scheduled_start_delayed", "Delayed.", i < 2 ? 0 : i,
                     R"({"scheduledFor":)" + std::to_string(i) + "}");
    add_activity("other", "w1", "worker_updated", "Updated.", 99);
    add_activity("broken", "w1", "scheduled_start_skipped", "Skipped.", 50, "{not json");
    nlohmann::json history = detail()["scheduleHistory"];
    // The 14 delayed starts and the skipped one make 15 candidates, and the worker_updated event
    // is left out although it is the newest. The list is the event at 50 followed by those at 13
    // down to 3, which is 1 + 11 = 12.
    ASSERT_EQ(history.size(), 12u);
    // Metadata that does not parse costs the event its two times, not its place in the list.
    EXPECT_EQ(history[0], nlohmann::json::parse(R"({"createdAt":50,"eventType":"scheduled_start_skipped",
        "message":"Skipped.","nextRunAt":null,"scheduledFor":null})"));
    EXPECT_EQ(history[1]["scheduledFor"], 13);
    EXPECT_EQ(history[11]["scheduledFor"], 3);
}

TEST_F(WorkerDetail, TheCandidateLibraryRevisionFollowsApprovedDetails) {
    EXPECT_TRUE(detail()["candidateLibraryRevision"].is_null());
    sql("INSERT INTO candidate_profiles (id, label, original_filename, mime_type, stored_path, content_hash, "
        "byte_size, created_at, updated_at) VALUES ('cp', 'Me', 'cv.pdf', 'application/pdf', 'x', 'h', 1, 1, 1)");
    sql("INSERT INTO worker_candidate_profiles VALUES ('w1', 'cp', 1, 1, 1)");
    nlohmann::json bound = detail();
    EXPECT_EQ(bound["candidateProfile"]["label"], "Me");
    // With a profile bound but nothing approved, the revision is the hash of two empty lists,
    // which differs from the null of a worker without a profile.
    EXPECT_EQ(bound["candidateLibraryRevision"], support::sha256_hex("[[],[]]"));
    sql("INSERT INTO candidate_profile_facts (id, candidate_profile_id, fact_type, value, approved, created_at, "
        "updated_at) VALUES ('f1', 'cp', 'skill', 'C++', 0, 1, 1)");
    // An unapproved fact leaves the revision as it was; approving the same row below changes it.
    EXPECT_EQ(detail()["candidateLibraryRevision"], bound["candidateLibraryRevision"]);
    sql("UPDATE candidate_profile_facts SET approved=1");
    nlohmann::json approved = detail();
    EXPECT_NE(approved["candidateLibraryRevision"], bound["candidateLibraryRevision"]);
    EXPECT_EQ(approved["candidateProfileFacts"].size(), 1u);
}

TEST_F(WorkerDetail, ALocalRunShowsItsExecutionState) {
    add_run({.id = "local", .worker_id = "w1", .status = "waiting", .started_at = 5});
    sql("UPDATE worker_runs SET resume_at=99, error_summary='Waiting'");
    sql("INSERT INTO local_execution_sessions (run_id, runtime_id, worker_id, control_state, updated_at) VALUES "
        "('local', 'local-run:local', 'w1', 'waiting_until', 1)");
    // The status shown is the run's own waiting, not the session's waiting_until, and the error is
    // the run's error_summary.
    EXPECT_EQ(detail()["localExecution"],
              nlohmann::json::parse(R"({"error":"Waiting","resumeAt":99,"runId":"local","status":"waiting"})"));
    add_run({.id = "browser", .worker_id = "w1", .status = "completed", .started_at = 6});
    // The session row is still there; a later run, started at 6 against 5, is enough to hide it.
    EXPECT_TRUE(detail()["localExecution"].is_null()) << "the latest run is not the local one";
}

}  // namespace
}  // namespace tovik::workers
