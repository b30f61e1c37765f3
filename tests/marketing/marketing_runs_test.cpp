// Marketing workflow runs through the dispatcher against the loopback provider: the stage
// a run prepares, the run's records while its work waits for review and the next stage
// once it is approved, the refusals before anything runs, a failed stage that a later run
// resumes, a scheduled start that only reschedules while its stage waits, writes that wait
// for another connection's commit instead of failing on it, the run engine's
// scheduled and campaign starts handed to the marketing runs, a campaign item's image
// made against a loopback Google stand-in, and listed results brought up to date with the
// versions they announced.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/commands.h"
#include "grounding/marketing_fallbacks.h"
#include "items/results/result_history.h"
#include "items/results/worker_results.h"
#include "marketing/commands.h"
#include "marketing/confirmed/confirmed_facts.h"
#include "marketing/images/campaign_image.h"
#include "marketing/content_commands.h"
#include "marketing/executions/workflow_executions.h"
#include "marketing/runs/run_records.h"
#include "marketing/runs/workflow_run.h"
#include "marketing/stages/preparation_selection.h"
#include "marketing/tables/marketing_store.h"
#include "marketing_skill_answers.h"
#include "platform/shell/application.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/headless/memory_clipboard.h"
#include "platform/shell/headless/recording_link_opener.h"
#include "run_records/run_transitions.h"
#include "runs/control/run_control.h"
#include "runs/scheduler/scheduler_tick.h"
#include "runs/start/campaign_occurrence_run.h"
#include "runs/start/live_run_start.h"
#include "runs/start/marketing_workflow_start.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "workers/commands.h"
#include "support/base64.h"
#include "../ai/ai_commands_fixture.h"
#include "../creative/media_fixture.h"
#include "../store/killed_child.h"

namespace tovik::marketing {
namespace {

using nlohmann::json;
using tovik::testing::k_bakery_brief;
using tovik::testing::provider_answer;

// Needs no fixture, because the choice reads only the workspace JSON it is given. The position is
// the stage's place in the workflow, not its rank in the search: with a null or absent profile
// marketing_strategy (2) is chosen, even in the second case, where no approved brief (1) exists
// either.
TEST(MarketingPreparationSelection, TheFirstUnfinishedStageOfTheWorkspaceIsChosen) {
    // The outermost braces make a list holding one source object, which is why the case with two
    // sources takes element 0 of each. A source counts as read when its currentVersionId is not
    // null, and one read source is enough: with one unread and one read, the choice moves on to
    // the brief.
    json read_source = {{{"currentVersionId", "v1"}}};
    json unread_source = {{{"currentVersionId", nullptr}}};
    // Builds just the two members the choice looks at here. The order of the list matters: where
    // two briefs are given, the first decides, so review_required followed by approved still
    // answers brand_brief.
    auto artifact = [](const char* type, const char* status) {
        return json{{"artifactType", type}, {"status", status}};
    };
    json both_approved = {artifact("brand_brief", "approved"), artifact("content_plan", "approved")};
    struct Case {
        const char* name;
        json workspace;
        const char* stage;
        std::size_t position;
    } cases[] = {
        {"no profile, everything else done", {{"profile", nullptr}, {"sources", read_source}, {"artifacts", both_approved}},
         "marketing_strategy", 2},
        {"profile missing altogether", {{"sources", read_source}}, "marketing_strategy", 2},
        {"no source read", {{"profile", json::object()}, {"sources", unread_source}, {"artifacts", both_approved}},
         "marketing_sources", 0},
        {"sources not a list", {{"profile", json::object()}, {"sources", "v1"}}, "marketing_sources", 0},
        {"one of two sources read",
         {{"profile", json::object()}, {"sources", {unread_source[0], read_source[0]}}, {"artifacts", json::array()}},
         "brand_brief", 1},
        {"the first brief listed is not approved",
         {{"profile", json::object()},
          {"sources", read_source},
          {"artifacts", {artifact("brand_brief", "review_required"), artifact("brand_brief", "approved")}}},
         "brand_brief", 1},
        {"a plan under review",
         {{"profile", json::object()},
          {"sources", read_source},
          {"artifacts", {artifact("brand_brief", "approved"), artifact("content_plan", "review_required")}}},
         "content_plan", 3},
        {"both approved", {{"profile", json::object()}, {"sources", read_source}, {"artifacts", both_approved}},
         "marketing_drafts", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stages::MarketingPreparation chosen = stages::next_unfinished_stage(c.workspace);
        EXPECT_EQ(chosen.stage, c.stage);
        EXPECT_EQ(chosen.position, c.position);
    }
    // A named kind is answered without reading anything: the worker does not exist.
    EXPECT_EQ(MUST(stages::select_marketing_preparation("nobody", "brief")).title, "Prepare the brand brief");
    // The kind and the stage it stands for are different words: plan goes in and content_plan
    // comes out, while the runs, step ids and executions below carry the stage name.
    EXPECT_EQ(MUST(stages::select_marketing_preparation("nobody", "plan")).stage, "content_plan");
    // Kinds match exactly, so a capital letter, a stage name in place of its kind and an empty
    // string are all refused with the same sentence. An empty kind is therefore not the same as
    // leaving the kind out, which lets the workspace decide.
    for (const char* kind : {"Draft", "marketing_drafts", "marketing_sources", ""})
        EXPECT_EQ(stages::select_marketing_preparation("nobody", std::string(kind)).error(),
                  "Unsupported marketing preparation request")
            << kind;
}

// A content plan grounded in the bakery's approved brief.
const json k_office_plan = {
    {"plan_title", "Office deliveries"},
    {"strategy", "Hillside Bakery delivers fresh sourdough loaves to offices across Leeds every weekday morning."},
    {"items", {{{"title", "We deliver to local offices."},
                {"format", "linkedin_post"},
                {"purpose", "Office orders"},
                {"intended_time", nullptr}}}},
    {"source_refs", {"v1"}},
    {"requires_review", true}};

// A post whose copy is the approved source word for word.
const std::string k_source_copy =
    "Hillside Bakery delivers fresh sourdough loaves to offices across Leeds every weekday morning.";
// The cited v1 is the id of the source version that SetUp stores. That row, this copy and the
// strategy of the plan above spell the same sentence in separate literals, so a change to one has
// to be made in the others for the copy to stay grounded in its source.
const json k_source_post = {{"title", k_source_copy},   {"format", "x_post"},
                            {"content", k_source_copy}, {"call_to_action", nullptr},
                            {"claim_annotations", json::array()}, {"source_refs", json::array({"v1"})},
                            {"validation_notes", json::array()},  {"requires_review", true}};

// The one step a new task holds before its plan gives it real ones.
const json k_placeholder_steps = {{{"stepType", "wait"}, {"label", "Wait"}, {"configJson", R"({"milliseconds":100})"}}};

// Gives each test one marketing task with a profile and one source already read, so the first
// unfinished stage is the brand brief. Commands go through the dispatcher, while the helpers look
// at the outcome in the store directly, each over a connection of its own.
class MarketingRunsTest : public tovik::testing::AiCommandsFixture {
protected:
    // The same object is handed to the registered commands and to the tests that call the run
    // functions directly, so both ways in work with the same grounded fallback.
    std::shared_ptr<ai::execution::AiExecutionServices> services = std::make_shared<ai::execution::AiExecutionServices>();
    // The id is read by where_worker() at each call, so a test that assigns another task here
    // moves the helper's queries to that task as well.
    std::string worker;

    // The order counts: the worker commands have to be registered before marketing_task() can call
    // save_worker, and the task has to exist before the profile and source rows can carry its id.
    void SetUp() override {
        AiCommandsFixture::SetUp();
        services->grounded_fallback = grounding::grounded_skill_fallback;
        ai::register_commands(table);
        workers::register_commands(table);
        register_commands(table, services);
        register_content_commands(table);
        MUST(tables::open_database_with_foreign_keys());
        ready_openai("sk-test-marketing-key-0001");
        worker = marketing_task("Bakery");
        // The profile finishes the strategy stage, and the source's current_version_id finishes
        // the sources stage. Leave out the profile and a start without a kind would choose
        // marketing_strategy; leave out the version and it would choose marketing_sources, so the
        // tests that expect a brief depend on both rows.
        sql("INSERT INTO marketing_profiles(worker_id,goal,audience,created_at,updated_at) "
            "VALUES('" + worker + "','More office orders','Office managers in Leeds',1,1);"
            "INSERT INTO marketing_sources(id,worker_id,source_type,label,current_version_id,created_at,updated_at) "
            "VALUES('s1','" + worker + "','website','Our website','v1',1,1);"
            "INSERT INTO marketing_source_versions(id,source_id,version_number,content,content_hash,provenance_json,"
            "created_at) VALUES('v1','s1',1,'Hillside Bakery delivers fresh sourdough loaves to offices across Leeds "
            "every weekday morning.','h1','{}',1)");
    }
    // Saves through the real command, so the id is the one the command made up and has to be read
    // from its answer. The template is what sets this task apart: the plain task saved without one
    // in the refusal test is told that it is not a Marketing workflow.
    std::string marketing_task(const std::string& name) {
        json saved = ok("save_worker", json{{"input",
                                             {{"name", name},
                                              {"purpose", "Hillside Bakery bakes sourdough in Leeds"},
                                              {"scheduleType", "manual"},
                                              {"templateId", "marketing-assistant"},
                                              {"templateVersion", 1},
                                              {"steps", k_placeholder_steps}}}}
                                           .dump());
        return saved["worker"]["id"].get<std::string>();
    }
    // Takes several statements at once, separated by semicolons, and closes its connection on
    // return, so no connection of this helper is left open while a command or another process
    // works on the store.
    void sql(const std::string& statement) {
        store::Database db = MUST(store::open_database());
        MUST(db.execute_batch(statement));
    }
    std::string text(const std::string& statement) {
        store::Database db = MUST(store::open_database());
        auto value = MUST(store::query_row(db, statement, [](const store::Row& row) { return row.optional_text(0); }));
        return value ? value->value_or("<null>") : "<none>";
    }
    // Reads any single integer, not just a COUNT; the schedule tests use it to read next_run_at as
    // a number they can compare.
    std::int64_t count(const std::string& statement) {
        store::Database db = MUST(store::open_database());
        return MUST(store::query_integer(db, statement));
    }
    // Hands back the raw answer, so that a refusal can be compared as text: it arrives as "error:"
    // followed by the sentence.
    std::string action(const json& input) {
        return call("start_marketing_action", json{{"input", input}}.dump());
    }
    // Begins with a space and already holds the WHERE, so it follows a table name directly and
    // further conditions are added with AND.
    std::string where_worker() const { return " WHERE worker_id='" + worker + "'"; }
};

// Follows one execution from start to approval and then a second one. The brief's run stays open
// and holds the task until the review, the approval completes both the run and its execution, and
// only then does a start find the plan as its next stage.
TEST_F(MarketingRunsTest, ABriefWaitsForReviewAndTheNextRunPreparesThePlanOnceItIsApproved) {
    // The stage asks the provider before the command returns, so the answer has to be queued ahead
    // of the start.
    stub.reply({200, provider_answer(k_bakery_brief)});
    json detail = ok("start_marketing_action", json{{"input", {{"workerId", worker}}}}.dump());
    EXPECT_EQ(detail["worker"]["id"], worker);

    std::string run = text("SELECT id FROM worker_runs" + where_worker());
    // Joins the columns into one line so that a single comparison covers the row. The closing 1 is
    // completed_at IS NULL: a run waiting for review has not ended.
    EXPECT_EQ(text("SELECT status||','||trigger_type||','||execution_mode||','||resolved_execution_location||','||"
                   "(completed_at IS NULL) FROM worker_runs WHERE id='" + run + "'"),
              "approval_required,manual,marketing,local_supported,1");
    // A brief builds on the source snapshots only: one reused input, then the stage itself.
    EXPECT_EQ(text("SELECT group_concat(worker_step_id||'@'||position||':'||status||':'||label_snapshot, ' | ') FROM "
                   "(SELECT * FROM worker_step_runs WHERE worker_run_id='" + run + "' ORDER BY position)"),
              "marketing:marketing_sources:input@0:completed:Learn from approved sources | "
              "marketing:brand_brief@1:approval_required:Prepare the brand brief");
    EXPECT_EQ(text("SELECT output_json FROM worker_step_runs WHERE position=0 AND worker_run_id='" + run + "'"),
              R"({"message":"Used the approved source snapshots.","reused":true})");
    // The start named no kind, so all four request fields are recorded as null rather than left
    // out. The text is compared exactly, which works because nlohmann's json writes object keys in
    // sorted order.
    EXPECT_EQ(text("SELECT config_json_snapshot FROM worker_step_runs WHERE position=1 AND worker_run_id='" + run + "'"),
              R"({"requestedFormat":null,"requestedKind":null,"revisionDraftId":null,"revisionInstruction":null})");
    // The fingerprint joins the worker and the stage and holds no run id, so it would read the
    // same for another run of the stage. json_extract gives a JSON false as 0, hence the last
    // field.
    EXPECT_EQ(text("SELECT title||' | '||fingerprint||' | '||json_extract(metadata_json,'$.publicationPerformed') "
                   "FROM worker_results" + where_worker()),
              "Brand brief ready for review | marketing:" + worker + ":brand_brief | 0");
    std::string execution = text("SELECT id FROM marketing_workflow_executions" + where_worker());
    EXPECT_EQ(text("SELECT status||','||current_stage FROM marketing_workflow_executions WHERE id='" + execution + "'"),
              "waiting_for_approval,brand_brief");
    // The completed event is written when the stage's own work is done, so it is already there
    // while the run still waits for approval. The inner query sorts first because group_concat has
    // no order of its own here.
    EXPECT_EQ(text("SELECT group_concat(event_type) FROM (SELECT event_type FROM activity_events" + where_worker() +
                   " AND event_type IN ('worker_started','worker_completed','worker_failed') ORDER BY created_at)"),
              "worker_started,worker_completed");

    // The brief is not reviewed yet: its run still holds the task.
    EXPECT_EQ(action({{"workerId", worker}, {"kind", "plan"}}), "error:This worker already has a live run.");
    // The refused plan must not leave a second run behind: the count is still the brief's own run.
    EXPECT_EQ(count("SELECT COUNT(*) FROM worker_runs" + where_worker()), 1);

    std::string brief = text("SELECT id FROM marketing_artifacts" + where_worker());
    ok("set_marketing_review_state", json{{"entityType", "artifact"}, {"id", brief}, {"action", "approve"}}.dump());
    EXPECT_NE(text("SELECT status FROM worker_runs WHERE id='" + run + "'"), "approval_required");

    // Approving the brief completes its execution: the plan that follows is new work.
    EXPECT_EQ(text("SELECT status FROM marketing_workflow_executions WHERE id='" + execution + "'"), "completed");
    EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id='" + run + "'"), "completed");
    stub.reply({200, provider_answer(k_office_plan)});
    ok("start_marketing_action", json{{"input", {{"workerId", worker}}}}.dump());
    // The task has two runs by now, so the new one is picked by excluding the first.
    std::string second = text("SELECT id FROM worker_runs" + where_worker() + " AND id<>'" + run + "'");
    // The ending ":input" marks a stage taken over as finished. A plan takes over three of them,
    // including the strategy, which the profile from SetUp supplies; the brief's run took over the
    // sources alone.
    EXPECT_EQ(text("SELECT group_concat(worker_step_id, ' | ') FROM (SELECT * FROM worker_step_runs WHERE "
                   "worker_run_id='" + second + "' ORDER BY position)"),
              "marketing:marketing_sources:input | marketing:brand_brief:input | marketing:marketing_strategy:input | "
              "marketing:content_plan");
    // The execution is reached through the second run because the task now owns two: the completed
    // one of the brief and this one.
    EXPECT_EQ(text("SELECT status||','||current_stage FROM marketing_workflow_executions WHERE id=(SELECT "
                   "workflow_execution_id FROM worker_runs WHERE id='" + second + "')"),
              "waiting_for_approval,content_plan");
}

// One provider error has to reach four places with a single sentence where a sentence is kept: the
// command's answer, the run and the execution, with the task marked as needing attention. The
// later start with the same kind adds a second run to the failed execution instead of opening a
// new one.
TEST_F(MarketingRunsTest, AFailedStageFailsTheRunTheTaskAndTheExecutionAndALaterRunResumesIt) {
    stub.reply({401, R"({"error":{"message":"Incorrect API key provided"}})"});
    std::string answer = action({{"workerId", worker}, {"kind", "brief"}});
    ASSERT_TRUE(answer.starts_with("error:")) << answer;
    // Drops the six characters of "error:", leaving the sentence that the run and its execution
    // must both have stored word for word.
    std::string error = answer.substr(6);
    EXPECT_EQ(text("SELECT status||'|'||error_summary||'|'||failed_step_label FROM worker_runs" + where_worker()),
              "failed|" + error + "|Prepare the brand brief");
    // IFNULL is needed because a null next_run_at would turn the whole joined line into null. None
    // means that the failed task is not due again by itself.
    EXPECT_EQ(text("SELECT status||'|'||IFNULL(next_run_at,'none') FROM workers WHERE id='" + worker + "'"),
              "needs_attention|none");
    std::string execution = text("SELECT id FROM marketing_workflow_executions" + where_worker());
    EXPECT_EQ(text("SELECT status||'|'||error_message FROM marketing_workflow_executions WHERE id='" + execution + "'"),
              "failed|" + error);
    EXPECT_EQ(text("SELECT json_extract(metadata_json,'$.stage') FROM activity_events" + where_worker() +
                   " AND event_type='worker_failed'"),
              "brand_brief");
    EXPECT_EQ(count("SELECT COUNT(*) FROM worker_results" + where_worker()), 0);

    // The retry of the same stage carries on the failed execution.
    stub.reply({200, provider_answer(k_bakery_brief)});
    ok("start_marketing_action", json{{"input", {{"workerId", worker}, {"kind", "brief"}}}}.dump());
    EXPECT_EQ(count("SELECT COUNT(*) FROM marketing_workflow_executions" + where_worker()), 1);
    // Two runs on the first execution's id, together with the single execution counted above, show
    // that the retry joined it and did not replace it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM worker_runs WHERE workflow_execution_id='" + execution + "'"), 2);
    EXPECT_EQ(text("SELECT status FROM marketing_workflow_executions WHERE id='" + execution + "'"),
              "waiting_for_approval");
}

// Stops the run that `where` picks, in a forked process, as the run controls of another
// process stop a run; the caller reads the store to see that it did.
void stop_in_another_process(const std::string& where) {
    // Answers false at the first step that fails instead of using the test macros: a failure
    // recorded by gtest in a forked child stays in the child's memory and would never show in the
    // parent's report.
    tovik::testing::run_in_child([&where] {
        auto other = store::open_database();
        if (!other)
            return false;
        // An immediate transaction takes SQLite's write lock before the first read, so the run
        // found by the query cannot change before it is cancelled. Each early return leaves the
        // transaction uncommitted, so the store keeps none of a half-made stop.
        auto transaction = store::Transaction::begin(*other, store::TransactionKind::Immediate);
        if (!transaction)
            return false;
        // No order is given, so the condition has to fit just the one run the caller means. The
        // check below tells apart two things: a query that failed, and a query that found no row.
        auto run_id = store::query_row(*other, "SELECT id FROM worker_runs WHERE " + where,
                                       [](const store::Row& row) { return row.text(0); });
        if (!run_id || !*run_id)
            return false;
        const std::int64_t now = store::now_ms();
        // The steps are chained so that the commit is reached only when the run was really
        // cancelled and its work ended. Both take the same time. A failed cancel and one that
        // answers false end alike, because value_or(false) folds the error into false.
        return run_records::cancel_run(*other, **run_id, {.from = run_records::k_unfinished_runs, .at = now})
                   .value_or(false) &&
               tovik::runs::end_work_of_stopped_run(*other, std::nullopt, **run_id, now).has_value() &&
               transaction->commit().has_value();
    });
}

// The provider works with no transaction open, so another process may stop the run
// meanwhile: the stage's ending then writes nothing, and the stopped run, its skipped step
// and the worker's results stay as the stop left them.
TEST_F(MarketingRunsTest, AStageThatEndsAfterAnotherProcessStoppedItsRunRecordsNothing) {
    // The two ways a stage can end, called directly and without a provider, so that the stop falls
    // exactly between opening the run and recording its end.
    const struct {
        const char* name;
        std::function<Result<>(store::Database&, const runs::MarketingRunRequest&, const runs::OpenedRun&)> end;
    } endings[] = {
        {"its work ready for review",
         [](store::Database& db, const runs::MarketingRunRequest& request, const runs::OpenedRun& run) {
             // The stage's saving is passed in as a callback that answers the outcome. This one
             // saves nothing itself, so the checks below are about what the recording function
             // writes around it.
             return runs::record_run_waiting_for_approval(db, request, run, [](store::Database&) -> Result<json> {
                 return json{{"artifactType", "brand_brief"}, {"message", "Brief ready"}};
             });
         }},
        {"its work failed",
         [](store::Database& db, const runs::MarketingRunRequest& request, const runs::OpenedRun& run) {
             return runs::record_run_failure(db, request, run, "The provider failed");
         }},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        // Builds by hand what a start prepares: fresh run and step-run ids, the chosen stage and
        // an execution. All of them have to be filled in before open_marketing_run, which stores
        // the rows that the later queries look up by these ids. The second pass can use the same
        // task because the first pass left its run cancelled.
        runs::MarketingRunRequest request;
        request.worker_id = worker;
        request.kind = "brief";
        runs::OpenedRun run;
        run.started_at = store::now_ms();
        run.run_id = store::new_id("run");
        run.stage_step_run_id = store::new_id("step-run");
        run.preparation = MUST(stages::select_marketing_preparation(worker, "brief"));
        run.execution_id = MUST(start_or_resume_marketing_execution(
            {worker, "manual", std::nullopt, run.preparation.stage, std::nullopt}));
        // This connection opens the run and later records its end, with the other process
        // committing in between, so the ending has to go by what the store says then and not by
        // what it wrote itself.
        store::Database db = MUST(store::open_database());
        MUST(runs::open_marketing_run(db, request, run));

        const std::string run_id = run.run_id;
        stop_in_another_process("id='" + run_id + "'");
        // Asserted, not merely expected: had the stop not happened, both endings would be free to
        // record their work and the checks below would mean nothing.
        ASSERT_EQ(text("SELECT status FROM worker_runs WHERE id='" + run_id + "'"), "cancelled");

        auto ended = ending.end(db, request, run);
        ASSERT_FALSE(ended);
        EXPECT_EQ(ended.error(), runs::k_run_ended_meanwhile);
        // The kind is checked besides the sentence, so that code handling the error can tell an
        // ended run from a failure without comparing words.
        EXPECT_TRUE(ended.error().is(ErrorKind::run_ended));
        EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id='" + run_id + "'"), "cancelled");
        EXPECT_EQ(text("SELECT status FROM worker_step_runs WHERE id='" + run.stage_step_run_id + "'"), "skipped");
        EXPECT_EQ(count("SELECT COUNT(*) FROM worker_results WHERE worker_run_id='" + run_id + "'"), 0);
        // Looks for both event types on each pass, so an ending that wrote the other one's event
        // would be caught too.
        EXPECT_EQ(count("SELECT COUNT(*) FROM activity_events WHERE worker_run_id='" + run_id +
                        "' AND event_type IN ('worker_completed','worker_failed')"),
                  0);
    }
}

// The same stop while the provider is still answering, for each stage that saves a version
// for review: the stage stores nothing of what the provider answered, its execution ends,
// and the next start of the stage is not held up by a version nobody asked for.
TEST_F(MarketingRunsTest, AStageStoppedWhileTheProviderAnswersSavesNothingAndEndsItsExecution) {
    // Each row is one stage with an answer it would accept, so only the stop keeps that answer
    // from being saved. The draft row, for example, first has the brief and the plan prepared and
    // approved.
    const struct {
        const char* name;
        const char* kind;
        json answer;
        const char* versions;  // the table of the versions the stage saves
        std::size_t approved;  // how many stages are prepared and approved before this one may run
    } stages[] = {
        {"brand brief", "brief", k_bakery_brief, "marketing_artifact_versions", 0},
        {"content plan", "plan", k_office_plan, "marketing_artifact_versions", 1},
        {"draft", "draft", k_source_post, "marketing_draft_versions", 2},
    };
    // Listed in workflow order because the loop below takes the first `approved` entries: 0 for
    // the brief, 1 for the plan and 2 for the draft.
    const std::pair<const char*, json> earlier[] = {{"brief", k_bakery_brief}, {"plan", k_office_plan}};
    for (const auto& stage : stages) {
        SCOPED_TRACE(stage.name);
        // A new task for each stage starts without artifacts or earlier runs. Assigning it to the
        // fixture's member points where_worker() at it too.
        worker = marketing_task(std::string("Bakery ") + stage.name);
        // The source is moved to the new task instead of being inserted again, since its ids are
        // fixed and the queued answers cite v1. The earlier task loses it, which does no harm here
        // because this test does not start that task again.
        sql("INSERT INTO marketing_profiles(worker_id,goal,audience,created_at,updated_at) "
            "VALUES('" + worker + "','More office orders','Office managers in Leeds',1,1);"
            "UPDATE marketing_sources SET worker_id='" + worker + "'");
        for (std::size_t e = 0; e < stage.approved; ++e) {
            stub.reply({200, provider_answer(earlier[e].second)});
            ok("start_marketing_action", json{{"input", {{"workerId", worker}, {"kind", earlier[e].first}}}}.dump());
            // Approving each stage both makes it count as finished and ends the run that would
            // otherwise hold the task. The artifact is picked as the one not yet approved: after
            // the brief is approved and the plan prepared, that is the plan.
            ok("set_marketing_review_state",
               json{{"entityType", "artifact"},
                    {"id", text("SELECT id FROM marketing_artifacts" + where_worker() + " AND status<>'approved'")},
                    {"action", "approve"}}
                   .dump());
        }
        // The table is counted over all tasks, and earlier passes leave versions in it, so the
        // checks compare with this number instead of with zero.
        const std::int64_t versions_before = count(std::string("SELECT COUNT(*) FROM ") + stage.versions);
        const std::string running = "worker_id='" + worker + "' AND status='running'";
        std::atomic<bool> stopped = false;
        // The stop is committed while the request is being answered, after the run was opened and
        // before the stage has anything to save. The reply that follows is a good one, so the
        // refusal can come only from the ended run.
        stub.reply_by([&](const tovik::testing::StubProvider::Request&) {
            stop_in_another_process(running);
            stopped = true;
            return tovik::testing::StubProvider::Reply{200, provider_answer(stage.answer)};
        });
        EXPECT_EQ(action({{"workerId", worker}, {"kind", stage.kind}}),
                  "error:" + std::string(runs::k_run_ended_meanwhile));
        // Shows that the provider was really asked. Without it, a start refused earlier would
        // leave the tables just as empty.
        ASSERT_TRUE(stopped);
        // Two runs can start within the same millisecond, so the rowid settles a tie in favour of
        // the later insert. The text is kept as a query because it is run again as a subquery once
        // the next start has added a run.
        const std::string latest_run =
            "SELECT id FROM worker_runs" + where_worker() + " ORDER BY started_at DESC, rowid DESC LIMIT 1";
        const std::string run = text(latest_run);
        const std::string execution = text("SELECT workflow_execution_id FROM worker_runs WHERE id='" + run + "'");
        EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id='" + run + "'"), "cancelled");
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + stage.versions), versions_before);
        EXPECT_EQ(count("SELECT COUNT(*) FROM worker_results WHERE worker_run_id='" + run + "'"), 0);
        // An execution item left behind would tie the stopped execution to work that was never
        // saved.
        EXPECT_EQ(count("SELECT COUNT(*) FROM marketing_execution_items WHERE execution_id='" + execution + "'"), 0);
        // The last field is 1 when completed_at is set: a cancelled execution has ended, in
        // contrast to one that waits for review.
        EXPECT_EQ(text("SELECT status||'|'||error_message||'|'||(completed_at IS NOT NULL) FROM "
                       "marketing_workflow_executions WHERE id='" + execution + "'"),
                  "cancelled|" + std::string(runs::k_run_ended_meanwhile) + "|1");
        // Checks the number of rows as well as the status: two occurrences would read
        // "cancelled,cancelled", and none would read "<null>".
        EXPECT_EQ(text("SELECT group_concat(status) FROM marketing_campaign_occurrences WHERE workflow_execution_id='" +
                       execution + "'"),
                  "cancelled");
        EXPECT_NE(text("SELECT status FROM workers WHERE id='" + worker + "'"), "running");

        // The next start prepares the same stage afresh and leaves it for review.
        stub.reply({200, provider_answer(stage.answer)});
        ok("start_marketing_action", json{{"input", {{"workerId", worker}, {"kind", stage.kind}}}}.dump());
        // Just one version more than before the stopped attempt, so nothing of the first answer
        // turned up late.
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + stage.versions), versions_before + 1);
        EXPECT_EQ(text("SELECT e.status FROM marketing_workflow_executions e JOIN worker_runs r ON "
                       "r.workflow_execution_id=e.id WHERE r.id=(" + latest_run + ")"),
                  "waiting_for_approval");
    }
}

// The refusals build on one another: first those that the request and the task decide, then those
// of the campaign's copy policy, then that of a run already queued. The counts in between cover
// the whole tables, so a run or execution left by any of the earlier cases would show.
TEST_F(MarketingRunsTest, RefusalsComeBeforeAnyRunIsOpened) {
    ok("save_worker", json{{"input",
                            {{"name", "Plain"}, {"purpose", "Plain task"}, {"scheduleType", "manual"},
                             {"steps", {{{"stepType", "open_page"}, {"label", "Open the shop"},
                                         {"configJson", R"({"url":"https://example.com/"})"}}}}}}}
                          .dump());
    std::string plain = text("SELECT id FROM workers WHERE name='Plain'");
    struct Case {
        const char* name;
        json input;
        std::string answer;
    } cases[] = {
        {"unknown task", {{"workerId", "nobody"}}, "error:Task not found"},
        {"not a marketing task", {{"workerId", plain}}, "error:This task is not a Marketing workflow."},
        {"blank revision", {{"workerId", worker}, {"draftId", "d1"}, {"revisionInstruction", " \n\t "}},
         "error:Describe the change you want Tovik to make"},
        {"unknown kind", {{"workerId", worker}, {"kind", "drafts"}}, "error:Unsupported marketing preparation request"},
        {"no worker id", {{"kind", "brief"}}, "error:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares only as many characters as the case gives. Most cases give the full sentence or
        // its beginning; the one without a worker id gives "error:", so any wording is accepted
        // there.
        EXPECT_EQ(action(c.input).substr(0, c.answer.size()), c.answer);
    }

    // Written copy of the active campaign decides whether drafts may be generated; the brief
    // is not affected.
    sql("INSERT INTO marketing_campaigns(id,worker_id,name,status,copy_policy_json,created_at,updated_at) "
        "VALUES('c1','" + worker + "','Ongoing campaign','active','{\"mode\":\"use_own\"}',1,1)");
    EXPECT_EQ(action({{"workerId", worker}, {"kind", "draft"}}),
              "error:This campaign uses your own written copy. Add the exact text you want to review instead of "
              "generating a draft.");
    // The table holds one campaign, so the update needs no condition. The same draft request now
    // meets a different sentence: use_own asks for the user's text, while none says that copy is
    // turned off.
    sql("UPDATE marketing_campaigns SET copy_policy_json='{\"mode\":\"none\"}'");
    EXPECT_EQ(action({{"workerId", worker}, {"kind", "draft"}}),
              "error:Written copy is turned off for this campaign. Change the campaign choices before asking Tovik to "
              "write a post.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM worker_runs"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM marketing_workflow_executions"), 0);

    // The run is written straight into the store as queued. It blocks a start with another
    // sentence than the live run that waited for review in the first test.
    sql("INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at) "
        "VALUES('queued-run','" + worker + "','queued',1,'manual',1)");
    EXPECT_EQ(action({{"workerId", worker}, {"kind", "brief"}}), "error:This task already has work in progress");
    // Counted at the very end, so it covers all the refusals above: not one of them got as far as
    // recording a request to the provider.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests"), 0);
}

// The waiting execution is inserted without a run, and no provider answer is queued. The start has
// to succeed, move the schedule on and leave an event, without opening a run or touching the
// execution.
TEST_F(MarketingRunsTest, AScheduledStartWhileItsStageWaitsOnlyReschedules) {
    sql("INSERT INTO marketing_workflow_executions(id,worker_id,trigger_type,status,current_stage,started_at,"
        "created_at,updated_at) VALUES('e1','" + worker + "','manual','waiting_for_approval','brand_brief',1,1,1);"
        "UPDATE workers SET status='active',schedule_type='interval',schedule_config='{\"amount\":1,\"unit\":\"hours\"}',"
        "next_run_at=1000 WHERE id='" + worker + "'");
    runs::MarketingRunRequest request;
    request.worker_id = worker;
    request.trigger_type = "scheduled";
    request.execution_mode = "live";
    // Has to equal the task's next_run_at, here 1000. This is how the start knows that the
    // occurrence it was meant for is still the one due.
    request.scheduled_for = 1000;
    MUST(runs::run_marketing_workflow(request, *services));
    EXPECT_EQ(count("SELECT COUNT(*) FROM worker_runs"), 0);
    EXPECT_EQ(text("SELECT status FROM workers WHERE id='" + worker + "'"), "active");
    // Moved past the occurrence just handled; had it stayed at 1000, the task would be due again
    // at once.
    EXPECT_GT(count("SELECT next_run_at FROM workers WHERE id='" + worker + "'"), 1000);
    // The event names the stage and the occurrence in its metadata and has no run to point to,
    // which gives the closing 1.
    EXPECT_EQ(text("SELECT json_extract(metadata_json,'$.stage')||','||json_extract(metadata_json,'$.scheduledFor')||"
                   "','||(worker_run_id IS NULL) FROM activity_events WHERE event_type='marketing_schedule_waiting_for_review'"),
              "brand_brief,1000,1");
    EXPECT_EQ(text("SELECT status FROM marketing_workflow_executions WHERE id='e1'"), "waiting_for_approval");

    // A schedule that moved on refuses the start and writes nothing.
    request.scheduled_for = 999;
    // The value 999 does not match the next_run_at stored by now, so the start is refused before
    // it writes: the event count below stays at the one from the first start.
    EXPECT_EQ(runs::run_marketing_workflow(request, *services).error(),
              "The task's schedule changed before this run could start.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM activity_events WHERE event_type='marketing_schedule_waiting_for_review'"), 1);
}

// Changes that read the store before they write it, made three times each while another
// writer commits every few milliseconds. In write-ahead-log mode a transaction that read
// before such a commit can never write after it, and one that finds the write lock taken
// after its first read is not let wait for it: either answered "database is locked" at
// once. Each change here waits for its turn and goes on.
TEST_F(MarketingRunsTest, ChangesThatReadFirstWaitForAnotherWritersCommits) {
    {
        // Write-ahead logging is a lasting setting of the database file, so this connection can be
        // closed again and the ones opened later still use it.
        store::Database db = MUST(store::open_database());
        ASSERT_TRUE(MUST(store::use_write_ahead_log(db)));
    }
    // The other writer gets a table of its own, so its commits compete for the lock without
    // touching a row the cases check. There are three facts, f0 to f2, because each attempt
    // withdraws a different one.
    sql("CREATE TABLE held_by_another(n INTEGER);"
        "INSERT INTO marketing_workflow_executions(id,worker_id,trigger_type,status,current_stage,started_at,"
        "created_at,updated_at) VALUES('e1','" + worker + "','manual','waiting_for_approval','brand_brief',1,1,1);"
        "UPDATE workers SET status='active',schedule_type='interval',schedule_config='{\"amount\":1,\"unit\":\"hours\"}' "
        "WHERE id='" + worker + "';"
        "INSERT INTO marketing_confirmed_facts(id,worker_id,statement,created_at) VALUES"
        "('f0','" + worker + "','We deliver to offices.',1),('f1','" + worker + "','We bake at night.',1),"
        "('f2','" + worker + "','We open at six.',1)");
    struct Case {
        const char* change;
        // Gets the attempt number, 0 to 2, so that each attempt has something new to change.
        std::function<Result<>(int)> make;
        // Casts its count to text because the result is read with text(). Three attempts that all
        // went through give "3"; one that was turned away would leave a lower number.
        std::string check;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a scheduled start while its stage waits",
         [&](int attempt) -> Result<> {
             // Each start moves next_run_at on, so it is set anew before each attempt, to 1000,
             // 1001 and 1002, and the request names the same value. Otherwise the second attempt
             // would be refused for a changed schedule and not tested for waiting.
             const std::int64_t due = 1000 + attempt;
             sql("UPDATE workers SET next_run_at=" + std::to_string(due) + " WHERE id='" + worker + "'");
             runs::MarketingRunRequest request;
             request.worker_id = worker;
             request.trigger_type = "scheduled";
             request.execution_mode = "live";
             request.scheduled_for = due;
             TRY(runs::run_marketing_workflow(request, *services));
             return {};
         },
         "SELECT CAST(count(*) AS TEXT) FROM activity_events WHERE event_type='marketing_schedule_waiting_for_review'",
         "3"},
        {"a withdrawn fact",
         [](int attempt) -> Result<> {
             // TRY passes an error on to the caller, and the value is dropped because only success
             // counts here.
             TRY(confirmed::revoke_marketing_fact("f" + std::to_string(attempt)));
             return {};
         },
         "SELECT CAST(count(*) AS TEXT) FROM marketing_confirmed_facts WHERE revoked_at IS NOT NULL", "3"},
    };
    for (const Case& c : cases) {
        std::atomic<bool> done = false;
        // The writer uses a connection opened inside its own thread and starts anew for each case,
        // so both changes meet the same competition.
        std::thread other_writer([&done] {
            store::Database db = MUST(store::open_database());
            while (!done) {
                // Holds the write lock for about 20 ms and then leaves it free for about 2 ms, so
                // an attempt most likely arrives while it is taken, yet gets a chance to go on
                // soon after.
                auto transaction = MUST(store::Transaction::begin(db, store::TransactionKind::Immediate));
                MUST(db.execute("INSERT INTO held_by_another VALUES(1)"));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                MUST(transaction.commit());
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        for (int attempt = 0; attempt < 3; ++attempt) {
            Result<> made = c.make(attempt);
            // Expected and not asserted: an assertion would leave the test with the thread still
            // running, and destroying a std::thread that was not joined ends the whole program.
            // The error is read only on failure, since gtest evaluates the streamed message only
            // then.
            EXPECT_TRUE(made) << c.change << ": " << made.error();
        }
        // Set before the join, because the writer loops until it sees it. The final count is read
        // after the join, when nothing competes for the store any more.
        done = true;
        other_writer.join();
        EXPECT_EQ(text(c.check), c.expected) << c.change;
    }
}

// The run engine's starts with the marketing hand-off installed as the application installs
// it, and a headless application to carry the runs that are not handed off.
class MarketingStartHandOffTest : public MarketingRunsTest {
protected:
    // Optional because the application can only be built in SetUp, once the base fixture has
    // prepared the store. It is kept as a member so that it outlives the runs started through the
    // handle below.
    std::optional<platform::shell::Application> application;
    platform::shell::AppHandle app;

    void SetUp() override {
        MarketingRunsTest::SetUp();
        auto built = platform::shell::ApplicationBuilder(std::make_unique<platform::shell::headless::HeadlessShell>())
                         .key_value_store(std::make_unique<platform::shell::KeyValueStorePlugin>())
                         .link_opener(std::make_unique<platform::shell::headless::RecordingLinkOpener>())
                         .clipboard(std::make_unique<platform::shell::headless::MemoryClipboard>())
                         .build();
        application.emplace(MUST(std::move(built)));
        app = application->handle();
        // The hand-off is installed for the whole process, not for this fixture alone, and the
        // function captures `this` for the services. It must therefore not stay installed after
        // the test.
        tovik::runs::install_marketing_workflow_start([this](const tovik::runs::LiveRunRequest& request) {
            return runs::run_handed_off_marketing_start(request, *services);
        });
    }
    void TearDown() override {
        // Taken out before the base fixture is torn down, so that a later test's start cannot call
        // into a fixture that no longer exists.
        tovik::runs::install_marketing_workflow_start(nullptr);
        MarketingRunsTest::TearDown();
    }
    // One line for the task's run, read as status, trigger, mode, scheduled time and whether an
    // execution is linked. A null time reads "none", since it would otherwise make the whole line
    // null. It suits tests in which the task has a single run.
    std::string run_line() {
        return text("SELECT status||','||trigger_type||','||execution_mode||','||IFNULL(scheduled_for,'none')||','||"
                    "(workflow_execution_id IS NOT NULL) FROM worker_runs" + where_worker());
    }
};

TEST_F(MarketingStartHandOffTest, AScheduledStartOfTheTaskPreparesItsNextStageInsteadOfItsSteps) {
    // A minute in the past, so the occurrence is already due when the tick runs.
    const std::int64_t due = store::now_ms() - 60'000;
    sql("UPDATE workers SET status='active',schedule_type='interval',schedule_config='{\"amount\":1,\"unit\":\"hours\"}',"
        "next_run_at=" + std::to_string(due) + " WHERE id='" + worker + "'");
    stub.reply({200, provider_answer(k_bakery_brief)});
    // The tick answers 1 for the one due task. The marketing preparation has finished by the time
    // it returns, which is why the next lines can read its outcome directly.
    EXPECT_EQ(MUST(tovik::runs::run_scheduler_tick(app, store::now_ms(), tovik::runs::program_scheduler_passes({}, {}))), 1);

    // The run keeps the engine's own mode, live, and the occurrence it was due for, whereas a run
    // started by the user's action is recorded with the mode marketing.
    EXPECT_EQ(run_line(), "approval_required,scheduled,live," + std::to_string(due) + ",1");
    // The stage's step runs stand in for the task's placeholder step, which never ran.
    EXPECT_EQ(text("SELECT group_concat(worker_step_id, ' | ') FROM (SELECT * FROM worker_step_runs WHERE "
                   "worker_run_id=(SELECT id FROM worker_runs" + where_worker() + ") ORDER BY position)"),
              "marketing:marketing_sources:input | marketing:brand_brief");
    EXPECT_EQ(text("SELECT config_json_snapshot FROM worker_step_runs WHERE worker_step_id='marketing:brand_brief'"),
              R"({"requestedFormat":null,"requestedKind":null,"revisionDraftId":null,"revisionInstruction":null})");
    EXPECT_EQ(text("SELECT message FROM activity_events" + where_worker() + " AND event_type='worker_started'"),
              "Scheduled marketing preparation started.");
    EXPECT_EQ(text("SELECT status||','||current_stage FROM marketing_workflow_executions" + where_worker()),
              "waiting_for_approval,brand_brief");
    EXPECT_EQ(count("SELECT COUNT(*) FROM marketing_artifacts" + where_worker()), 1);
    // The missed occurrence is spent: the task is due next after it, not again at once.
    EXPECT_GT(count("SELECT next_run_at FROM workers WHERE id='" + worker + "'"), due);
    // A preparation that was handed off and went through must not be booked as a start to be tried
    // again.
    EXPECT_EQ(count("SELECT COUNT(*) FROM worker_schedule_retries"), 0);
}

// Covers both outcomes of a campaign start: one that prepares the brief and hands back its run's
// id, and one whose stage fails and hands back the error. The brief has to be approved in between,
// since its waiting run would hold the task.
TEST_F(MarketingStartHandOffTest, ACampaignStartCarriesItsOccurrenceIntoTheMarketingRun) {
    // A campaign run does not use up the task's own schedule. The 4000 set here must turn up in
    // the run as the preserved next run, next to the campaign's own time of 5000.
    sql("UPDATE workers SET next_run_at=4000 WHERE id='" + worker + "'");
    stub.reply({200, provider_answer(k_bakery_brief)});
    Result<std::string> run_id = tovik::runs::start_campaign_occurrence_run(
        app, worker, "occurrence-1", "assignment-1", json{{"decisions", {{"topic", "Office lunches"}}}}, 5000);
    ASSERT_TRUE(run_id) << run_id.error();

    EXPECT_EQ(text("SELECT id FROM worker_runs" + where_worker()), *run_id);
    EXPECT_EQ(run_line(), "approval_required,campaign,campaign,5000,1");
    // The item's input is stored as compact JSON exactly as it was passed, next to the ids of the
    // occurrence and the assignment.
    EXPECT_EQ(text("SELECT campaign_occurrence_id||','||campaign_assignment_id||','||campaign_preserved_next_run_at||"
                   "','||campaign_input_json FROM worker_runs WHERE id='" + *run_id + "'"),
              R"(occurrence-1,assignment-1,4000,{"decisions":{"topic":"Office lunches"}})");
    EXPECT_EQ(text("SELECT message FROM activity_events" + where_worker() + " AND event_type='worker_started'"),
              "Marketing preparation started.");
    EXPECT_EQ(text("SELECT trigger_type||','||status FROM marketing_workflow_executions" + where_worker()),
              "campaign,waiting_for_approval");
    // An item that asks for no visual gets no image step.
    EXPECT_EQ(count("SELECT COUNT(*) FROM worker_step_runs WHERE step_type_snapshot='campaign_image'"), 0);

    // A failing stage is the campaign start's error, and its failed run stays recorded.
    ok("set_marketing_review_state",
       json{{"entityType", "artifact"}, {"id", text("SELECT id FROM marketing_artifacts" + where_worker())},
            {"action", "approve"}}
           .dump());
    // With the brief approved the next stage is the plan, and it is the plan's request that meets
    // this answer.
    stub.reply({401, R"({"error":{"message":"Incorrect API key provided"}})"});
    Result<std::string> failed = tovik::runs::start_campaign_occurrence_run(app, worker, "occurrence-2", "assignment-2",
                                                                             json::object(), std::nullopt);
    ASSERT_FALSE(failed);
    EXPECT_EQ(text("SELECT status||','||error_summary FROM worker_runs WHERE campaign_occurrence_id='occurrence-2'"),
              "failed," + failed.error());
}

// A campaign run whose copy, asked for twice, only repeats an earlier post saves nothing and
// ends without failing: the preparation's duplicate reaches the run by its kind.
TEST_F(MarketingStartHandOffTest, ACampaignRunEndsWithoutFailureOnlyWhenItsCopyRepeatsAnEarlierPost) {
    // Both artifacts are stored as approved, so the next stage is the drafts. The older post
    // differs from the new copy in two ways, a small first letter in both words of the name and a
    // doubled space, and it was dismissed. It must count as the same post all the same.
    sql("INSERT INTO marketing_artifacts(id,worker_id,artifact_type,status,current_version_id,approved_version_id,"
        "created_at,updated_at) VALUES('b1','" + worker + "','brand_brief','approved','bv1','bv1',1,1),"
        "('p1','" + worker + "','content_plan','approved','pv1','pv1',2,2);"
        "INSERT INTO marketing_artifact_versions(id,artifact_id,version_number,origin,content_json,created_at) "
        "VALUES('bv1','b1',1,'ai_generated','{\"positioning\":\"Bread\"}',1),('pv1','p1',1,'ai_generated','{}',2);"
        "INSERT INTO marketing_drafts(id,worker_id,format,title,status,dismissed,current_version_id,created_at,"
        "updated_at) VALUES('old','" + worker + "','x_post','Old','dismissed',1,'old-v1',1,1);"
        "INSERT INTO marketing_draft_versions(id,draft_id,version_number,origin,content,created_at) "
        "VALUES('old-v1','old',1,'ai_generated','hillside bakery  delivers fresh sourdough loaves to offices across "
        "Leeds every weekday morning.',1)");
    // Copy taken word for word from the approved source, so that only its repetition stops it.
    const json& post = k_source_post;
    // Two equal answers are queued because the copy is asked for a second time after the first one
    // repeats the older post.
    stub.reply({200, provider_answer(post)});
    stub.reply({200, provider_answer(post)});
    Result<std::string> repeating = tovik::runs::start_campaign_occurrence_run(
        app, worker, "occurrence-1", "assignment-1", json{{"decisions", {{"topic", "Office lunches"}}}}, 5000);
    ASSERT_TRUE(repeating) << repeating.error();
    EXPECT_EQ(text("SELECT status||','||IFNULL(error_summary,'none') FROM worker_runs WHERE id='" + *repeating + "'"),
              "completed,none");
    EXPECT_EQ(count("SELECT COUNT(*) FROM activity_events WHERE event_type='marketing_duplicate_skipped'"), 1);
    // The one version is the old post's own, so neither of the two answers was saved.
    EXPECT_EQ(count("SELECT COUNT(*) FROM marketing_draft_versions"), 1);
}

TEST_F(MarketingStartHandOffTest, StepTestsRunTheStepsAndABlockedMarketingTaskStartsNothing) {
    // An isolated step test is the run engine's own: its placeholder step meets the engine's
    // browser rule, and no preparation or provider call is made.
    tovik::runs::LiveRunRequest test;
    // The mode test_step is what keeps this start with the run engine, although the task is a
    // marketing task and the hand-off is installed.
    test.worker_id = worker;
    test.execution_mode = "test_step";
    test.test_position = 0;
    test.single_step = true;
    EXPECT_EQ(tovik::runs::start_live_run(app, test).error(),
              "Add an enabled Open a website step before opening this task's browser.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM marketing_workflow_executions"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests"), 0);

    // The readiness sentence of a Marketing task ends its start in every mode.
    sql("UPDATE workers SET template_version=NULL WHERE id='" + worker + "'");
    tovik::runs::LiveRunRequest live;
    live.worker_id = worker;
    // Both requests now meet the same sentence. For the step test that means the missing starter
    // version is found before the browser rule that stopped it above.
    for (const tovik::runs::LiveRunRequest& request : {live, test})
        EXPECT_EQ(tovik::runs::start_live_run(app, request).error(),
                  "This task's starter version is missing. Review its setup before running.")
            << request.execution_mode;
    EXPECT_EQ(count("SELECT COUNT(*) FROM worker_runs"), 0);
}

// The switch applies from 0.054 up to but not including 0.087: at 0.0539 and at 0.087 the
// account's model is kept, and at 0.0869 the lighter one is used. Without a limit nothing changes,
// and neither does an account model that is already the lighter one or is not known here.
TEST(CampaignImageModel, TheLighterModelServesOnlyTheLimitsBetweenTheTwoPrices) {
    struct Case {
        const char* account_model;
        std::optional<double> limit;
        const char* model;
    } cases[] = {
        {"gemini-3.1-flash-image", std::nullopt, "gemini-3.1-flash-image"},
        {"gemini-3.1-flash-image", 0.0539, "gemini-3.1-flash-image"},
        {"gemini-3.1-flash-image", 0.054, "gemini-3.1-flash-lite-image"},
        {"gemini-3.1-flash-image", 0.0869, "gemini-3.1-flash-lite-image"},
        {"gemini-3.1-flash-image", 0.087, "gemini-3.1-flash-image"},
        {"gemini-3.1-flash-lite-image", 0.15, "gemini-3.1-flash-lite-image"},
        {"gemini-other", 0.06, "gemini-other"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(images::campaign_image_model(c.account_model, c.limit), c.model)
            << c.account_model << " " << c.limit.value_or(-1);
}

// Campaign starts whose items ask for a visual, with a ready Google image account played by
// the loopback stub (the brief goes to OpenAI, the image to Google).
class CampaignImageRunTest : public MarketingStartHandOffTest {
protected:
    void SetUp() override {
        MarketingStartHandOffTest::SetUp();
        // The instructions carry spaces on both sides on purpose: the prompt checked below has
        // them without those spaces.
        sql("INSERT INTO marketing_campaigns(id,worker_id,name,status,visual_policy_json,created_at,updated_at) "
            "VALUES('c1','" + worker + "','Ongoing campaign','active',"
            "'{\"instructions\":\" Warm morning light \",\"allowOnImageText\":false}',1,1)");
        // Tells the two providers apart by the end of the path alone, so one stub can answer the
        // copy request and the image request in whatever order they come.
        stub.reply_by([](const tovik::testing::StubProvider::Request& request) {
            if (request.path.ends_with("/interactions"))
                return image_reply();
            return tovik::testing::StubProvider::Reply{200, provider_answer(k_bakery_brief)};
        });
    }
    // Google's answer carrying one small PNG.
    static tovik::testing::StubProvider::Reply image_reply() {
        const std::string png = tovik::testing::make_png(48, 32);
        return {200, json{{"steps",
                           {{{"type", "model_output"},
                             {"content",
                              {{{"type", "image"}, {"mime_type", "image/png"}, {"data", support::encode_base64(png)}}}}}}}}
                         .dump()};
    }
    void ready_google() {
        // The command has to come first, because it writes the row that the update then marks as
        // ready and able to make images. A test that leaves this helper out runs without a usable
        // image account.
        ok("save_google_provider_configuration", json{{"input", {{"apiKey", "AIza-test-key-1234567890"}}}}.dump());
        sql("UPDATE ai_provider_configurations SET status='ready',capabilities_json='[\"image_generation\"]' "
            "WHERE provider_id='google'");
    }
    Result<std::string> start_item(const json& input) {
        return tovik::runs::start_campaign_occurrence_run(app, worker, "occurrence-1", "assignment-1", input, 5000);
    }
    std::string image_step(const std::string& columns) {
        return text("SELECT " + columns + " FROM worker_step_runs WHERE step_type_snapshot='campaign_image'");
    }
};

TEST_F(CampaignImageRunTest, AnItemThatAsksForAVisualGetsItsImageForReviewAfterItsCopy) {
    ready_google();
    Result<std::string> run = start_item({{"decisions", {{"imageMode", "fresh_generation"}}},
                                          {"sharedDecisions", {{"audience", "Office managers in Leeds"}}}});
    ASSERT_TRUE(run) << run.error();

    EXPECT_EQ(image_step("worker_step_id||'@'||position||':'||status||':'||approval_state||':'||label_snapshot||':'||"
                         "plan_step_id||':'||config_json_snapshot"),
              R"(marketing:campaign_image@6:approval_required:pending:Create the campaign image:campaign-image:)"
              R"({"imageMode":"fresh_generation"})")
        << image_step("error_message");
    // Asserted before the output is parsed, since a step that did not get this far need not hold
    // readable JSON and the parser would throw.
    ASSERT_EQ(image_step("status"), "approval_required");
    json output = json::parse(image_step("output_json"));
    EXPECT_EQ(output["message"], "Campaign image ready for review");
    std::string artifact = text("SELECT id FROM creative_artifacts WHERE worker_id='" + worker + "'");
    EXPECT_EQ(output["artifact"]["id"], artifact);
    // The marketing side keeps an occurrence of its own, with another id than the "occurrence-1"
    // passed to the start. The event checked below records both, each under its own name.
    std::string occurrence = text("SELECT id FROM marketing_campaign_occurrences WHERE campaign_id='c1'");
    // The image is the marketing occurrence's primary creative.
    EXPECT_EQ(text("SELECT occurrence_id||','||role FROM marketing_campaign_occurrence_creatives WHERE artifact_id='" +
                   artifact + "'"),
              occurrence + ",primary");
    EXPECT_EQ(text("SELECT metadata_json FROM activity_events WHERE event_type='campaign_image_ready'"),
              R"({"campaignOccurrenceId":"occurrence-1","copyUsedAsImageInput":false,"marketingOccurrenceId":")" +
                  occurrence + R"("})");
    // The copy still waits for review alongside its image.
    EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id='" + *run + "'"), "approval_required");
    EXPECT_EQ(text("SELECT status FROM worker_step_runs WHERE worker_step_id='marketing:brand_brief'"),
              "approval_required");

    // The image was asked of Google alone, from the item's audience and the campaign's
    // direction, and never from the copy.
    std::vector<tovik::testing::StubProvider::Request> sent = stub.requests();
    // The stub has also seen the copy's request, so the image request is searched for by its path
    // and not taken by its place.
    auto image = std::find_if(sent.begin(), sent.end(), [](const auto& r) { return r.path.ends_with("/interactions"); });
    ASSERT_NE(image, sent.end());
    json body = json::parse(image->body);
    EXPECT_EQ(body["model"], "gemini-3.1-flash-image");
    std::string prompt = body["input"][0]["text"];
    // Joins three origins: the audience from the item's shared decisions, the direction from the
    // campaign's visual policy with its outer spaces gone, and a fixed sentence around them.
    EXPECT_TRUE(prompt.starts_with("Create an original, polished campaign image for Office managers in Leeds. Visual "
                                   "direction: Warm morning light. Use the approved brand direction"))
        << prompt;
    // The word stands in the approved source, so text carried over from there into the prompt
    // would most likely bring it along.
    EXPECT_EQ(prompt.find("sourdough"), std::string::npos) << prompt;
}

// The image is recorded in the transaction that finds its step still running, so a stop
// written by another process while the image provider answers keeps no image.
TEST_F(CampaignImageRunTest, AnImageWhoseRunWasStoppedWhileTheProviderAnsweredIsNotKept) {
    ready_google();
    // By the time the image is requested the copy stage has already left the run waiting for
    // approval, so the stop has to look for that status and not for running.
    const std::string waiting = "worker_id='" + worker + "' AND status='approval_required'";
    std::atomic<bool> stopped = false;
    stub.reply_by([&](const tovik::testing::StubProvider::Request& request) {
        if (!request.path.ends_with("/interactions"))
            return tovik::testing::StubProvider::Reply{200, provider_answer(k_bakery_brief)};
        stop_in_another_process(waiting);
        stopped = true;
        return image_reply();
    });
    Result<std::string> run = start_item({{"decisions", {{"imageMode", "fresh_generation"}}}});
    ASSERT_TRUE(stopped);
    // A stopped run is an error of the start, unlike a failed image, after which the start still
    // hands back its run.
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), runs::k_run_ended_meanwhile);
    EXPECT_EQ(text("SELECT status FROM worker_runs" + where_worker()), "cancelled");
    EXPECT_EQ(image_step("status"), "skipped");
    EXPECT_EQ(count("SELECT COUNT(*) FROM creative_artifact_versions"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM marketing_campaign_occurrence_creatives"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM activity_events WHERE event_type='campaign_image_ready'"), 0);
    std::error_code error;
    // The rows alone do not prove that nothing was kept, since an image is also written as a file.
    // The walk takes an error code so that a folder that cannot be opened does not throw here.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path(), error))
        EXPECT_FALSE(entry.path().filename().string().starts_with("marketing-image-")) << entry.path();
}

// No image account is made ready here. The start still succeeds because the copy was prepared;
// only the image step and the run read as failed, and the execution keeps waiting for the copy's
// review.
TEST_F(CampaignImageRunTest, AFailedImageFailsTheRunButLeavesTheCopyWaiting) {
    Result<std::string> run = start_item({{"decisions", {{"imageMode", "fresh_generation"}}}});
    ASSERT_TRUE(run) << run.error();
    const std::string sentence = "Connect a Google image account before this Campaign can create its visual";
    EXPECT_EQ(image_step("status||'|'||error_message"), "failed|" + sentence);
    // The run reads as failed but its completed_at stays null, shown as "open": the copy in it can
    // still be reviewed.
    EXPECT_EQ(text("SELECT status||'|'||error_summary||'|'||failed_step_label||'|'||IFNULL(completed_at,'open') FROM "
                   "worker_runs WHERE id='" + *run + "'"),
              "failed|" + sentence + "|Create the campaign image|open");
    EXPECT_EQ(text("SELECT status FROM worker_step_runs WHERE worker_step_id='marketing:brand_brief'"),
              "approval_required");
    EXPECT_EQ(text("SELECT status FROM marketing_workflow_executions" + where_worker()), "waiting_for_approval");
    EXPECT_EQ(text("SELECT message||'|'||json_extract(metadata_json,'$.recovery') FROM activity_events WHERE "
                   "event_type='campaign_image_failed'"),
              sentence + "|Open this Campaign item and retry its image.");
}

TEST_F(CampaignImageRunTest, TheImageRequestRefusesWhatItCannotIllustrate) {
    ready_google();
    // An input entry for the source image exists but carries no file, so the two modes that need
    // the user's picture must look past the entry itself to what it holds.
    sql("INSERT INTO step_content_inputs(id,worker_id,plan_step_id,step_type,created_at,updated_at) VALUES"
        "('i1','" + worker + "','marketing-image-source','image_generation',1,1)");
    struct Case {
        const char* name;
        json decisions;
        std::string error;
    } cases[] = {
        {"no decisions", json::object(), "This Campaign item does not request an image"},
        {"no mode", {{"decisions", {{"imageDirection", "Bright"}}}}, "This Campaign item does not request an image"},
        {"mode as a number", {{"decisions", {{"imageMode", 3}}}}, "This Campaign item does not request an image"},
        {"no visual", {{"decisions", {{"imageMode", "none"}}}}, "This Campaign item does not request an image"},
        {"the user's upload without one", {{"decisions", {{"imageMode", "user_supplied"}}}},
         "Add a product or brand image for this Campaign item, then retry its image."},
        {"a reference without one", {{"decisions", {{"imageMode", "reference_preferred"}}}},
         "Add a product or brand image for this Campaign item, then retry its image."},
    };
    // Calls the image function directly, without a campaign run, so each refusal is read as the
    // function gives it. A mode that is absent, not text or "none" counts as no request at all,
    // and a member beside it, such as imageDirection, does not change that.
    for (const Case& c : cases)
        EXPECT_EQ(images::generate_campaign_image(worker, "o1", c.decisions).error(), c.error) << c.name;
    // An account that does not offer images is no image account.
    sql("UPDATE ai_provider_configurations SET capabilities_json='[\"video_generation\"]' WHERE provider_id='google'");
    EXPECT_EQ(images::generate_campaign_image(worker, "o1", {{"decisions", {{"imageMode", "fresh_generation"}}}}).error(),
              "Connect a Google image account before this Campaign can create its visual");
    // Counted after all the cases, including the account without image support: each one was
    // refused before a request went out.
    EXPECT_TRUE(stub.requests().empty());
}

// A stored result names the AI request behind it, and the listing follows that request to the
// version it produced. The version is then compared with what is approved and current now, which
// gives approved, superseded or nothing while it still waits.
TEST_F(MarketingRunsTest, ListedResultsTellWhetherTheVersionTheyAnnouncedWasApprovedOrReplaced) {
    // Each draft stands for one outcome. In "kept" the announced version is the approved one; in
    // "edited" the current version is a later one by the user, with no request id, so the first is
    // superseded; in "waiting" the announced version is still current. The brief's content is
    // broken JSON on purpose.
    sql("INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at) VALUES('r1','" + worker +
        "','completed',1,'manual',1);"
        "INSERT INTO marketing_drafts(id,worker_id,format,title,status,current_version_id,approved_version_id,created_at,"
        "updated_at) VALUES('kept','" + worker + "','x_post','Kept','approved','kept-v1','kept-v1',1,1),"
        "('edited','" + worker + "','x_post','Edited','review_required','edited-v2',NULL,1,1),"
        "('waiting','" + worker + "','x_post','Waiting','review_required','waiting-v1',NULL,1,1);"
        "INSERT INTO marketing_draft_versions(id,draft_id,version_number,origin,content,call_to_action,"
        "origin_request_id,created_at) VALUES('kept-v1','kept',1,'ai_generated','Fresh loaves.','Order now','req-kept',1),"
        "('edited-v1','edited',1,'ai_generated','Old text.',NULL,'req-edited',1),"
        "('edited-v2','edited',2,'user_edited','New text.',NULL,NULL,2),"
        "('waiting-v1','waiting',1,'ai_generated','Soon.',NULL,'req-waiting',1);"
        "INSERT INTO marketing_artifacts(id,worker_id,artifact_type,status,current_version_id,created_at,updated_at) "
        "VALUES('b1','" + worker + "','brand_brief','review_required','b1-v1',1,1);"
        "INSERT INTO marketing_artifact_versions(id,artifact_id,version_number,origin,content_json,origin_request_id,"
        "created_at) VALUES('b1-v1','b1',1,'ai_generated','{not json','req-brief',1)");
    struct Case {
        const char* title;
        std::string metadata;
        std::string resolved;  // "" for none
        std::string outcome_member;  // a member the annotation adds, "" when the metadata stays as stored
    } cases[] = {
        {"approved draft", R"({"kind":"marketing_artifact","outcome":{"artifactType":"draft","aiRequestId":"req-kept"}})",
         "approved", "reviewCallToAction"},
        {"replaced draft", R"({"kind":"marketing_artifact","outcome":{"artifactType":"draft","aiRequestId":"req-edited"}})",
         "superseded", "reviewBody"},
        {"draft under review",
         R"({"kind":"marketing_artifact","outcome":{"artifactType":"draft","originRequestId":"req-waiting"}})", "",
         "reviewTitle"},
        {"brief with unreadable content",
         R"({"kind":"marketing_artifact","outcome":{"artifactType":"brand_brief","aiRequestId":"req-brief"}})", "",
         "reviewContent"},
        {"numeric request id",
         R"({"kind":"marketing_artifact","outcome":{"artifactType":"draft","aiRequestId":7,"originRequestId":"req-kept"}})",
         "", ""},
        {"unknown type", R"({"kind":"marketing_artifact","outcome":{"artifactType":"poster","aiRequestId":"req-kept"}})",
         "superseded", ""},
        {"outcome as text", R"({"kind":"marketing_artifact","outcome":"req-kept","aiRequestId":"req-kept"})", "", ""},
        {"other kind", R"({"kind":"page","outcome":{"artifactType":"draft","aiRequestId":"req-kept"}})", "", ""},
        {"not JSON", "{oops", "", ""},
    };
    // Gives each result a later time than the one before, so that no two share a created_at.
    int at = 10;
    for (const Case& c : cases) {
        store::Database db = MUST(store::open_database());
        // The title is bound once and used as the id too, so the titles in the table have to be
        // unique.
        MUST(store::execute(db,
                            "INSERT INTO worker_results(id,worker_id,worker_run_id,title,metadata_json,created_at) "
                            "VALUES(?1,?2,'r1',?1,?3,?4)",
                            std::string(c.title), worker, c.metadata, at++));
    }
    store::Database db = MUST(store::open_database());
    // The task's results and a search of the result history tell the same.
    items::ResultHistoryFilter history;
    history.worker_id = worker;
    const std::pair<const char*, std::vector<records::WorkerResult>> listings[] = {
        {"task results", MUST(items::query_worker_results(db, worker, 50, std::nullopt))},
        {"result history", MUST(items::search_result_history(db, history, std::nullopt)).items},
    };
    for (const auto& [listing, results] : listings) {
        SCOPED_TRACE(listing);
        ASSERT_EQ(results.size(), std::size(cases));
        // Looks a result up by its title, so the checks do not depend on the order in which either
        // listing returns its rows.
        auto titled = [&](const std::string& title) {
            return std::find_if(results.begin(), results.end(), [&](const auto& r) { return r.title == title; });
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.title);
            auto found = titled(c.title);
            ASSERT_NE(found, results.end());
            EXPECT_EQ(found->resolved_state.value_or(""), c.resolved);
            // Where nothing is added, the metadata must come back character for character, even
            // when it is not JSON at all. A numeric request id lands here as well: it is not
            // passed over in favour of the valid originRequestId beside it.
            if (c.outcome_member.empty()) {
                EXPECT_EQ(found->metadata_json, c.metadata);
                continue;
            }
            json outcome = json::parse(found->metadata_json)["outcome"];
            EXPECT_TRUE(outcome.contains(c.outcome_member)) << outcome.dump();
        }
        // The results can be used here without another check for the end of the list, because the
        // assertion in the loop above would already have ended the test had one been missing.
        EXPECT_EQ(json::parse(titled("approved draft")->metadata_json)["outcome"]["reviewBody"], "Fresh loaves.");
        // Content that cannot be read is given as null under its member instead of failing the
        // listing, so one broken version does not hide the task's other results.
        EXPECT_TRUE(
            json::parse(titled("brief with unreadable content")->metadata_json)["outcome"]["reviewContent"].is_null());
    }
}

}  // namespace
}  // namespace tovik::marketing
