// Enabling, pausing and deleting workers through the dispatcher, with the checks that
// guard enabling and the live-run guard in front of deletion.

#include "workers/definition/worker_status.h"

#include "workers/wait_start_cases.h"
#include "workers/worker_test_support.h"

namespace tovik::workers {
namespace {

using testing::RunRow;
using testing::WorkerRow;

// Sends set_worker_status and delete_worker through the dispatcher and checks the answers together
// with the rows they change or leave alone. Enabling runs through a series of checks on schedule,
// input records, waits, document preparation and recipe, and the first one that fails is the
// error; pausing goes ahead even where enabling was refused. A status change also reaches the
// worker's newest run, as the status to resume with, so tests read worker_runs as well as workers.
// Deletion is held back by a live run and otherwise takes the worker's rows in other tables with
// it. This recipe serves the test of the recipe check.
constexpr const char* k_recipe_planned = R"({"id":"r","version":1,"name":"N","purpose":"P","startingPath":"a.b",
    "stages":[{"id":"s","capabilityId":"content.summarize","summary":"Sum up"}],"approvalPolicy":"always_ask",
    "availabilityState":"ready"})";

class WorkerStatusCommands : public testing::WorkerStore {
protected:
    testing::Answer set_status(const std::string& id, const std::string& status) {
        return call("set_worker_status", nlohmann::json{{"id", id}, {"status", status}}.dump());
    }
};

TEST_F(WorkerStatusCommands, RefusesOtherStatusesBeforeOpeningTheStore) {
    // With the file gone, a command that opened the store first would answer with an open error,
    // so the expected text proves that the status is checked earlier.
    std::filesystem::remove(path);
    // Draft and running are real worker statuses but cannot be set by hand, and Active fails on
    // its capital letter.
    for (const char* status : {"draft", "running", "Active"})
        EXPECT_EQ(set_status("w1", status).error, "Workers can only be enabled or paused here") << status;
    EXPECT_EQ(call("set_worker_status", R"({"id":"w1"})").error,
              "invalid args `status` for command `set_worker_status`: command set_worker_status missing required key "
              "status");
}

TEST_F(WorkerStatusCommands, EnablingComputesTheNextRunAndRecordsIt) {
    add_worker({.id = "w1", .name = "Morning scout", .schedule_type = "daily", .schedule_config = R"({"time":"09:00"})"});
    // Both runs have ended. The later one has to take the resume values, and the earlier one must
    // stay untouched.
    add_run({.id = "old", .worker_id = "w1", .status = "completed", .started_at = 1});
    add_run({.id = "last", .worker_id = "w1", .status = "failed", .started_at = 2});
    auto answer = set_status("w1", "active");
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value["status"], "active");
    int64_t next = number("SELECT next_run_at FROM workers WHERE id='w1'");
    // The next 09:00 depends on the clock, so the test asks for a time in the future and then
    // requires answer, worker and run to agree on it.
    EXPECT_GT(next, store::now_ms());
    EXPECT_EQ(answer.value["nextRunAt"], next);
    EXPECT_EQ(text("SELECT message FROM activity_events WHERE event_type='worker_enabled'"), "Morning scout was enabled.");
    EXPECT_EQ(text("SELECT metadata_json FROM activity_events WHERE event_type='worker_enabled'"), "{}");
    EXPECT_EQ(text("SELECT schedule_resume_status FROM worker_runs WHERE id='last'"), "active");
    EXPECT_EQ(number("SELECT schedule_resume_at FROM worker_runs WHERE id='last'"), next);
    EXPECT_EQ(text("SELECT schedule_resume_status FROM worker_runs WHERE id='old'"), "null");

    ASSERT_TRUE(set_status("w1", "paused").ok);
    // Pausing clears the next run, so no start remains planned for a paused worker.
    EXPECT_EQ(text("SELECT next_run_at FROM workers WHERE id='w1'"), "null");
    EXPECT_EQ(text("SELECT status FROM workers WHERE id='w1'"), "paused");
    EXPECT_EQ(text("SELECT message FROM activity_events WHERE event_type='worker_paused'"), "Morning scout was paused.");
    // The same run is marked again: the latest status change replaces the one noted when the
    // worker was enabled.
    EXPECT_EQ(text("SELECT schedule_resume_status FROM worker_runs WHERE id='last'"), "paused");
}

TEST_F(WorkerStatusCommands, EnablingIsRefusedUntilTheWorkerCanRun) {
    struct Case {
        const char* name;
        WorkerRow worker;
        const char* expected;
    } cases[] = {
        {"unknown worker", {.id = "other"}, "Worker not found"},
        {"schedule text", {.id = "w1", .schedule_type = "daily", .schedule_config = "{"},
         "The saved schedule could not be read."},
        {"invalid schedule", {.id = "w1", .schedule_type = "weekly", .schedule_config = R"({"time":"09:00","weekdays":[]})"},
         "Choose at least one valid day"},
        {"past once", {.id = "w1", .schedule_type = "once", .schedule_config = R"({"date":"2001-01-01","time":"09:00"})"},
         "Choose a future date and time before enabling this task."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves one worker in the store for each case. In the first case that worker has another
        // id, which is what makes w1 unknown.
        sql("DELETE FROM workers");
        add_worker(c.worker);
        EXPECT_EQ(set_status("w1", "active").error, c.expected);
        // A refused change must leave no entry in the activity feed.
        EXPECT_EQ(number("SELECT COUNT(*) FROM activity_events"), 0);
    }
    sql("DELETE FROM workers");
    add_worker({.id = "w1", .schedule_type = "daily", .schedule_config = "{"});
    // The same broken schedule that blocks enabling must not keep a user from pausing the worker.
    EXPECT_TRUE(set_status("w1", "paused").ok) << "pausing does not read the schedule";
}

TEST_F(WorkerStatusCommands, InputRecordsAreCheckedOnlyForScheduledWorkers) {
    add_worker({.id = "w1", .schedule_type = "hourly"});
    add_step("off", "w1", 0, "create_items", R"({"requiresUserItems":true})", false);
    add_step("on", "w1", 1, "create_items", R"({"requiresUserItems":true,"items":[]})");
    EXPECT_EQ(set_status("w1", "active").error,
              "Open Provide items in the task plan and add your input records before running.");
    // Steps and missing records stay as they were; with the schedule set to manual the check no
    // longer applies.
    sql("UPDATE workers SET schedule_type='manual' WHERE id='w1'");
    auto answer = set_status("w1", "active");
    ASSERT_TRUE(answer.ok) << answer.error;
    // A manual worker is enabled without a next run.
    EXPECT_TRUE(answer.value["nextRunAt"].is_null());
}

TEST_F(WorkerStatusCommands, EnablingIsRefusedAWaitItsRunCouldNotStart) {
    std::vector<testing::WaitStartCase> cases = testing::wait_start_cases();
    // An empty expected text means that enabling succeeds. Settings that do not parse are let
    // through here, in contrast to an unreadable schedule, which is refused.
    cases.push_back({"unreadable settings, read as the run reads them", "{", ""});
    for (const testing::WaitStartCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses the ids w1, off and wait again, and the status query below names no
        // worker, so the tables are emptied first.
        for (const char* table : {"activity_events", "worker_steps", "workers"})
            sql(std::string("DELETE FROM ") + table);
        add_worker({.id = "w1"});
        // A disabled step must not decide the outcome: the unreadable case expects success with
        // this one in place.
        add_step("off", "w1", 0, "wait_until", R"({"durationMinutes":0})", false, "Off");
        add_step("wait", "w1", 1, "wait_until", c.settings, true, "Later");
        auto answer = set_status("w1", "active");
        EXPECT_EQ(answer.ok ? "" : answer.error, c.expected);
        // A refusal leaves the worker in draft, the status it was added with, so an error must
        // come without a half-made change.
        EXPECT_EQ(text("SELECT status FROM workers"), c.expected.empty() ? "active" : "draft");
    }
}

TEST_F(WorkerStatusCommands, DocumentPreparationAndTheRecipeAreCheckedEvenWhenManual) {
    add_worker({.id = "w1"});
    add_step("docs", "w1", 0, "prepare_tailored_resumes");
    // The refusals come in a fixed order, and each insert below satisfies one check and so brings
    // up the next: profile, then full name, then experience.
    EXPECT_EQ(set_status("w1", "active").error, "Attach a career profile before activating document preparation.");
    sql("INSERT INTO candidate_profiles (id, label, original_filename, mime_type, stored_path, content_hash, "
        "byte_size, created_at, updated_at) VALUES ('cp', 'Me', 'cv.pdf', 'application/pdf', 'x', 'h', 1, 1, 1)");
    sql("INSERT INTO worker_candidate_profiles VALUES ('w1', 'cp', 1, 1, 1)");
    EXPECT_EQ(set_status("w1", "active").error,
              "Confirm your full name in the career profile before preparing application documents.");
    // The row names no value for approved, and the next refusal asks for experience, so the name
    // counts as confirmed by the column's default.
    sql("INSERT INTO candidate_profile_facts (id, candidate_profile_id, fact_type, value, created_at, updated_at) "
        "VALUES ('name', 'cp', 'full_name', 'Ada Lovelace', 1, 1)");
    EXPECT_EQ(set_status("w1", "active").error,
              "Add confirmed career experience before activating document preparation.");
    // With its step disabled, document preparation is no longer checked, and the recipe check can
    // be reached.
    sql("UPDATE worker_steps SET is_enabled=0");
    // The recipe is called ready in the column and in its own JSON and is refused all the same:
    // what counts is the capability its stage uses, not the stored state.
    sql("INSERT INTO worker_recipes (worker_id, recipe_version, recipe_json, availability_state, created_at, "
        "updated_at) VALUES ('w1', 1, ?1, 'ready', 1, 1)",
        k_recipe_planned);
    EXPECT_EQ(set_status("w1", "active").error, "Summarize information is planned and cannot be activated yet");
    // Pausing succeeds with the refused recipe still in place.
    EXPECT_TRUE(set_status("w1", "paused").ok);
}

// A run that waits for days (a timed wait, an open question) must not keep its worker from
// being paused or enabled: the run takes the new status with it when it ends. Deleting
// the worker would pull the rows from under the run, so it waits for the run to end.
TEST_F(WorkerStatusCommands, ALiveRunTakesTheNewStatusButHoldsOffDeletion) {
    add_worker({.id = "w1", .status = "running"});
    add_step("s", "w1", 0, "wait");
    add_run({.id = "r1", .worker_id = "w1", .status = "waiting"});
    auto paused = set_status("w1", "paused");
    ASSERT_TRUE(paused.ok) << paused.error;
    EXPECT_EQ(paused.value["status"], "paused");
    EXPECT_EQ(text("SELECT status FROM workers WHERE id='w1'"), "paused");
    // The run goes on waiting and only notes the status to take up later. In SQL a NULL would make
    // the joined text NULL, so this also shows that the note was written.
    EXPECT_EQ(text("SELECT status||' '||schedule_resume_status FROM worker_runs WHERE id='r1'"), "waiting paused");
    auto enabled = set_status("w1", "active");
    ASSERT_TRUE(enabled.ok) << enabled.error;
    // A second change while the run is still live replaces the first note.
    EXPECT_EQ(text("SELECT schedule_resume_status FROM worker_runs WHERE id='r1'"), "active");

    EXPECT_EQ(call("delete_worker", R"({"id":"w1"})").error, "This worker already has a live run.");
    // The guard must act before anything is removed, so the step is still there after the refusal.
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_steps"), 1);
    // A cancelled run is no longer live, and the same call now goes through.
    sql("UPDATE worker_runs SET status='cancelled'");
    EXPECT_TRUE(call("delete_worker", R"({"id":"w1"})").ok);
}

TEST_F(WorkerStatusCommands, DeletingRemovesEverythingOfTheWorker) {
    add_worker({.id = "w1"});
    add_worker({.id = "keep"});
    add_step("s1", "w1", 0, "wait");
    add_run({.id = "r1", .worker_id = "w1"});
    add_step_run("sr1", "r1", "s1", 0, "completed");
    add_result("res", "w1", "r1", 5);
    add_activity("a1", "w1", "worker_created", "Worker created.", 1);
    add_activity("a2", "keep", "worker_created", "Worker created.", 1);
    sql("INSERT INTO responsibility_plan_versions (id, worker_id, version_number, status, plan_json, created_at) "
        "VALUES ('p1', 'w1', 1, 'active', '{}', 1)");
    auto answer = call("delete_worker", R"({"id":"w1"})");
    ASSERT_TRUE(answer.ok) << answer.error;
    // Success is answered with null and not with the deleted worker.
    EXPECT_TRUE(answer.value.is_null());
    // The other worker has no rows in these tables, so a count of 0 is the right result without a
    // filter by worker.
    for (const char* table : {"worker_steps", "worker_runs", "worker_step_runs", "worker_results",
                              "responsibility_plan_versions"})
        EXPECT_EQ(number(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    // Two events were added, one for each worker. With the one of keep still in place, a count of
    // 1 means that the event of w1 is gone and the deletion recorded none of its own.
    EXPECT_EQ(number("SELECT COUNT(*) FROM activity_events"), 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM workers"), 1);
    // Deleting again is an error, not a silent success.
    EXPECT_EQ(call("delete_worker", R"({"id":"w1"})").error, "Worker not found");
    EXPECT_EQ(call("delete_worker", "{}").error,
              "invalid args `id` for command `delete_worker`: command delete_worker missing required key id");
}

}  // namespace
}  // namespace tovik::workers
