// Task readiness as the worker detail shows it: setup issues, the browser the first run
// needs, where the task executes, and the evidence of recent live runs and isolated tests
// of the active plan version.

#include "workers/readiness/readiness.h"

#include "workers/worker_test_support.h"

namespace tovik::workers {
namespace {

using testing::RunRow;
using testing::WorkerRow;

// Seeds a store with the worker w1, its steps and sometimes past runs, then reads the worker back
// through the get_worker command and checks what its readiness object reports. The tests write
// rows with the store helpers or raw SQL, and detail() asks again on each call, so a value kept
// from before a change still shows the old state. Tests about runs first take the plan version id
// from detail(), because that id ties a run to the active plan. The last test edits stored rows
// behind the commands to show that each visit judges what is stored at that moment.
class Readiness : public testing::WorkerStore {
protected:
    nlohmann::json detail() {
        // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot
        // stand in a function that returns JSON. After a failed call the test goes on with
        // whatever value the answer holds.
        auto answer = call("get_worker", R"({"id":"w1"})");
        EXPECT_TRUE(answer.ok) << answer.error;
        return answer.value;
    }
    nlohmann::json readiness() { return detail()["readiness"]; }

    // Later tests use the ids "open" and "links" for step runs and updates, and rely on positions
    // 0 and 1 when they read the checks by index.
    void add_website_steps(bool enabled = true) {
        add_step("open", "w1", 0, "open_page", R"({"url":"https://example.com/"})", enabled, "Open");
        add_step("links", "w1", 1, "extract_links", R"({"selector":"a"})", enabled, "Links");
    }
};

TEST_F(Readiness, AWebsiteTaskWithoutASessionWillMakeOne) {
    add_worker({.id = "w1"});
    add_website_steps();
    nlohmann::json value = readiness();
    EXPECT_EQ(value["issues"], nlohmann::json::array());
    EXPECT_EQ(value["createsBrowserProfile"], true);
    EXPECT_EQ(value["executionKind"], "browser");
    // One per enabled step, so two here; the same two steps switched off give 0 in the next test.
    EXPECT_EQ(value["expectedLiveActions"], 2);
    EXPECT_EQ(value["planVersion"], 1);
    EXPECT_EQ(value["windowLimit"], 20);
    EXPECT_TRUE(value["documentSetupIssue"].is_null());
    // Pins the number of keys, so a field added to or dropped from the readiness object fails here
    // even when no test reads it by name.
    EXPECT_EQ(value.size(), 17u);
    add_profile("p1");
    // Needs no WHERE, since w1 is the sole worker this test adds.
    sql("UPDATE workers SET browser_profile_id='p1'");
    EXPECT_EQ(readiness()["createsBrowserProfile"], false);
}

TEST_F(Readiness, AllStepsOffLeaveNothingToRun) {
    add_worker({.id = "w1"});
    add_website_steps(false);
    nlohmann::json value = readiness();
    EXPECT_EQ(value["expectedLiveActions"], 0);
    EXPECT_EQ(value["createsBrowserProfile"], false);
    // Switching every step off does not turn a website task into a local one: the kind stays
    // "browser" although no session would be made.
    EXPECT_EQ(value["executionKind"], "browser");
    const auto& issues = value["issues"];
    // Looks for one message instead of comparing the whole list, so other issues may stand beside
    // it; the order is checked separately below.
    EXPECT_NE(std::find(issues.begin(), issues.end(), "Turn on at least one step before running this task."),
              issues.end());
    EXPECT_TRUE(std::is_sorted(issues.begin(), issues.end()));
}

TEST_F(Readiness, ALocalTaskAsksForItsInputRecords) {
    add_worker({.id = "w1"});
    // The requirement flag together with an empty list is what raises the issue, and the step's
    // label "My list" is quoted in its text.
    add_step("items", "w1", 0, "create_items", R"({"requiresUserItems":true,"items":[]})", true, "My list");
    add_step("keep", "w1", 1, "filter_items", R"({"matchMode":"any","rules":[{"field":"title","operator":"contains_phrase","value":"AI"}]})", true, "Keep");
    nlohmann::json value = detail();
    nlohmann::json ready = value["readiness"];
    EXPECT_EQ(ready["executionKind"], "local");
    EXPECT_EQ(ready["createsBrowserProfile"], false);
    EXPECT_EQ(ready["issues"],
              nlohmann::json::array({"Add your own input records to \u201cMy list\u201d before running this task."}));
    ASSERT_EQ(ready["setupSteps"].size(), 1u);
    // Compared with the plan in the same answer rather than with a literal, so the test holds
    // whatever id the plan gives its step.
    EXPECT_EQ(ready["setupSteps"][0]["id"], value["plan"]["plan"]["steps"][0]["id"]);
    EXPECT_EQ(ready["setupSteps"][0]["title"], value["plan"]["plan"]["steps"][0]["title"]);
}

TEST_F(Readiness, CountsRecentLiveRunsOfThisPlanVersion) {
    add_worker({.id = "w1"});
    add_website_steps();
    const std::string version = detail()["plan"]["id"];
    // Ties each run to the active version, leaving status, mode and start time as the things that
    // vary between the cases.
    auto run = [&](const std::string& id, const std::string& status, const std::string& mode, int64_t started) {
        add_run({.id = id, .worker_id = "w1", .status = status, .started_at = started, .execution_mode = mode,
                 .plan_version_id = version});
    };
    run("full", "completed", "live", 10);
    add_step_run("full-1", "full", "open", 0, "completed");
    add_step_run("full-2", "full", "links", 1, "completed");
    // A campaign run counts as live, and as completed because both steps have a completed step
    // run.
    run("repaired", "completed", "campaign", 11);
    add_step_run("rep-1", "repaired", "open", 0, "completed");
    add_step_run("rep-2", "repaired", "links", 1, "completed");
    // One repaired step run is enough to put the whole run under completedWithTargetRepair; it
    // stays in completed as well.
    sql("INSERT INTO worker_step_target_repairs (worker_step_run_id, revision, before_config_json, after_config_json, "
        "after_attempt, created_at) VALUES ('rep-2', 1, '{}', '{}', 1, 1)");
    // Its status is "completed", but "links" has no step run, so it counts as partial.
    run("short", "completed", "live", 12);
    add_step_run("short-1", "short", "open", 0, "completed");
    run("lost", "failed", "live", 13);
    run("stopped", "cancelled", "live", 14);
    run("going", "running", "live", 15);
    run("test", "completed", "test_step", 16);
    run("test-2", "failed", "test_from_here", 17);
    // Is not given the version id, so it stays out of the counts; otherwise liveRuns would be 7.
    add_run({.id = "other-version", .worker_id = "w1", .status = "completed", .started_at = 18});
    nlohmann::json value = readiness();
    // Completed 2 (full, repaired), partial 1, failed 1, cancelled 1 and in progress 1 add up to
    // these 6. The repaired run is a subset of completed, not a further group.
    EXPECT_EQ(value["liveRuns"], 6);
    EXPECT_EQ(value["completed"], 2);
    EXPECT_EQ(value["completedWithTargetRepair"], 1);
    EXPECT_EQ(value["partial"], 1);
    EXPECT_EQ(value["failed"], 1);
    EXPECT_EQ(value["cancelled"], 1);
    EXPECT_EQ(value["inProgress"], 1);
    EXPECT_EQ(value["completedTests"], 1);
    // Counts both test runs, the failed one too, while completedTests above takes just the one
    // that completed.
    EXPECT_EQ(value["isolatedTests"]["summary"]["reviewedRuns"], 2);
}

TEST_F(Readiness, IsolatedTestsDecideEachActionOnItsExactSettings) {
    add_worker({.id = "w1"});
    add_website_steps();
    const std::string version = detail()["plan"]["id"];
    auto test_run = [&](const std::string& id, int64_t started) {
        add_run({.id = id, .worker_id = "w1", .status = "completed", .started_at = started,
                 .execution_mode = "test_step", .plan_version_id = version});
    };
    auto step_run = [&](const std::string& id, const std::string& run, const std::string& step,
                        const std::string& status, const std::string& type, const std::string& config,
                        const std::string& output = "{}") {
        // Each step run gets position 0 and start time 1, so which evidence is newer has to come
        // from the start time of its run.
        sql("INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, status, started_at, "
            "step_type_snapshot, config_json_snapshot, output_json) VALUES (?1, ?2, ?3, 0, ?4, 1, ?5, ?6, ?7)",
            id, run, step, status, type, config, output);
    };
    test_run("old", 1);
    step_run("old-open", "old", "open", "failed", "open_page", R"({"url":"https://example.com/"})");
    test_run("new", 2);
    // Differs from the stored settings in blanks alone and still counts as the same settings, so
    // the comparison does not go by raw text.
    step_run("new-open", "new", "open", "completed", "open_page", R"({ "url" : "https://example.com/" })");
    // The step's selector is "a", so this success proves nothing about the current settings and
    // ends up as otherSettingsRunId.
    step_run("new-links", "new", "links", "completed", "extract_links", R"({"selector":"b"})");
    test_run("preview", 3);
    // The settings match, but the dryRun output makes this completed step "previewed" instead of
    // "passed".
    step_run("preview-links", "preview", "links", "completed", "extract_links", R"({"selector":"a"})",
             R"({"dryRun":true})");
    nlohmann::json tests = readiness()["isolatedTests"];
    // Three runs are reviewed for two actions: "open" passes and "links" is previewed. Failed is 0
    // although the run "old" failed, because the newer run "new" decides "open".
    EXPECT_EQ(tests["summary"], nlohmann::json::parse(R"({"windowLimit":20,"reviewedRuns":3,"eligibleActions":2,
        "passed":1,"failed":0,"previewed":1})"));
    EXPECT_EQ(tests["checks"][0], nlohmann::json::parse(R"({"actionId":"open","label":"Open","outcome":"passed",
        "runId":"new","otherSettingsRunId":null})"));
    EXPECT_EQ(tests["checks"][1], nlohmann::json::parse(R"({"actionId":"links","label":"Links","outcome":"previewed",
        "runId":"preview","otherSettingsRunId":"new"})"));
}

// The findings of the plan and step checks are kept between visits of the page; every
// change of what they read shows at the next visit, and undoing it shows the first answer.
TEST_F(Readiness, EachVisitJudgesThePlanAndStepsAsTheyAreStored) {
    add_worker({.id = "w1"});
    add_website_steps();
    // Kept as raw text beside the parsed value, so the last line can compare the whole answer
    // character by character.
    const std::string first_text = call("get_worker", R"({"id":"w1"})").text;
    const nlohmann::json first = detail();
    EXPECT_EQ(first["readiness"]["issues"], nlohmann::json::array());
    const std::string version = first["plan"]["id"];
    const std::string plan_json = text("SELECT plan_json FROM responsibility_plan_versions WHERE id=?1", version);

    // Changes the step but not the plan, which gives two findings at once: the settings no longer
    // match the plan, and ftp is not an accepted scheme.
    sql("UPDATE worker_steps SET config_json='{\"url\":\"ftp://example.com/\"}' WHERE id='open'");
    EXPECT_EQ(readiness()["issues"],
              nlohmann::json::array({"Open has action settings that differ from its applied plan. Review and apply "
                                     "the task before running or sharing it.",
                                     "Open: Only http and https pages are supported"}));
    sql("UPDATE worker_steps SET config_json='{\"url\":\"https://example.com/\"}' WHERE id='open'");
    EXPECT_EQ(readiness()["issues"], nlohmann::json::array());

    // A version's plan text is rewritten in place by some changes; the page reads the new one.
    nlohmann::json changed = nlohmann::json::parse(plan_json);
    // The version keeps its id while its text changes, so findings kept by id alone would be stale
    // here.
    changed["steps"][0]["description"] = "";
    sql("UPDATE responsibility_plan_versions SET plan_json=?2 WHERE id=?1", version, changed.dump());
    const nlohmann::json after = detail();
    EXPECT_EQ(after["plan"]["plan"]["steps"][0]["description"], "");
    EXPECT_EQ(after["readiness"]["issues"],
              nlohmann::json::array({"Every plan step needs a clear title and description"}));
    // Puts back the exact stored string instead of a new dump, which could order or space the keys
    // differently.
    sql("UPDATE responsibility_plan_versions SET plan_json=?2 WHERE id=?1", version, plan_json);
    EXPECT_EQ(call("get_worker", R"({"id":"w1"})").text, first_text);
}

}  // namespace
}  // namespace tovik::workers
