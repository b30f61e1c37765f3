// Campaign occurrences: planning with rotating directions, dispatch with dependencies,
// refusals and blocked task runs, the status sync, the start-up reset, the runtime view's
// pages and running a part now, driven with a stand-in for the occurrence start.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "campaign_store_support.h"
#include "campaigns/campaign_runtime.h"
#include "campaigns/ended_run_sync.h"
#include "campaigns/manual_campaign_runs.h"
#include "campaigns/marketing_campaign_programs.h"
#include "campaigns/occurrence_planning.h"
#include "ipc/blocking_pool.h"
#include "platform/ended_process_mark.h"
#include "records/engine/json_forms.h"
#include "run_records/run_end_observer.h"
#include "runs/scheduler/waiting_run_resume.h"
#include "store/carriers/run_carriers.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"

namespace tovik::campaigns {
namespace {

using nlohmann::json;
using testing::custom_assignment;
using testing::definition;
using testing::slot;

// Drives campaign occurrences over a test database from planning to their end. A program is saved,
// plan writes an occurrence with a task run for each assignment, dispatch starts those whose
// dependencies are complete, and the sync copies the states of worker runs back and derives the
// occurrence's own status. The order counts: the end of a worker run frees a dependent assignment
// once a sync has carried it over. With the fixture's fake starter the tests set run states by
// SQL; with the program's own starter they wait for the run.
class CampaignOccurrences : public testing::CampaignStore {
protected:
    CampaignOccurrences() {
        add_task("w1");
        add_task("w2");
    }

    // A draft program of one manual slot with these assignments; answers its id.
    std::string program(json assignments) {
        return save(blueprint(definition(json::array({slot("s1", {{"kind", "manual"}}, std::move(assignments))}))));
    }

    // Plans one occurrence of the program's first slot and answers its id, or an empty text after
    // a failed expectation. Without a time the occurrence is unscheduled, and calling again adds
    // another; with a time, a second call answers the same occurrence.
    std::string plan(const std::string& id, std::optional<std::int64_t> at = std::nullopt) {
        auto definition_value = json::parse(text("SELECT definition_json FROM campaign_program_versions v JOIN "
                                                 "campaign_programs c ON c.active_version_id=v.id WHERE c.id=?1",
                                                 id));
        // An immediate transaction takes SQLite's write lock at the start, so the planner's reads
        // and inserts belong to one write. Nothing is kept unless the commit below is reached.
        auto transaction = MUST(store::Transaction::begin(db, store::TransactionKind::Immediate));
        // The version id is formed here as the program's id with -v1, so this helper fits programs
        // that still have their first version. Only slots[0] is planned, so other slots need
        // another way in.
        auto planned = plan_campaign_occurrences(db, id, id + "-v1", definition_value["slots"][0],
                                                 definition_value["sharedDecisions"], at, 1000);
        EXPECT_TRUE(planned) << planned.error();
        MUST(transaction.commit());
        return planned ? *planned : std::string();
    }

    Result<std::int64_t> dispatch(const std::string& occurrence_id) {
        return dispatch_campaign_occurrence(app(), occurrence_id, fake_starter(), 2000);
    }

    std::string task_runs(const std::string& occurrence_id) {
        // In SQLite a null joined to a text gives null, so coalesce takes in the leading space as
        // well: without an error the line is just "a1 running". Sorting by assignment id keeps the
        // expected texts stable.
        return rows("SELECT assignment_id||' '||status||coalesce(' '||error_message,'') AS line FROM "
                    "campaign_occurrence_task_runs WHERE occurrence_id='" + occurrence_id + "' ORDER BY assignment_id");
    }

    // Calls run_campaign_now directly, so that the fake starter can be passed in, and turns the
    // result into an Answer like that of a command. A key missing from the input leaves its field
    // unset, which differs from an empty text: an empty requestId is passed on and refused.
    workers::testing::Answer run_now(const json& input) {
        records::RunCampaignNowInput request;
        request.id = input["id"].get<std::string>();
        if (input.contains("requestId"))
            request.request_id = input["requestId"].get<std::string>();
        if (input.contains("slotId"))
            request.slot_id = input["slotId"].get<std::string>();
        auto answer = run_campaign_now(app(), request, fake_starter());
        return answer ? workers::testing::Answer{true, records::to_value(*answer), records::write_text(*answer), ""} : workers::testing::Answer{false, nullptr, "", answer.error()};
    }
};

TEST_F(CampaignOccurrences, DirectionsRotateWithTheSlotsOccurrencesAndLayTheirDecisionsOver) {
    json assignment = custom_assignment("a1", "w1");
    // A goal that none of the directions uses: if a direction's decisions were not laid over the
    // base, calm would appear in the snapshot.
    assignment["decisions"]["goal"] = "calm";
    assignment["decisionVariants"] = json::array();
    for (const char* label : {"One", "Two", "Three"})
        assignment["decisionVariants"].push_back({{"id", label}, {"label", label}, {"decisions", {{"goal", label}}}});
    assignment.erase("dependsOn");
    const std::string id = program(json::array({assignment}));
    std::string numbers;
    // Seven rounds go past two full turns of three directions. Round i takes direction i % 3 + 1,
    // so i = 3 and i = 6 both come back to direction 1, while slotOccurrenceNumber goes on
    // counting.
    for (int i = 0; i < 7; ++i) {
        const std::string occurrence = plan(id);
        json snapshot = json::parse(text("SELECT input_snapshot_json FROM campaign_occurrence_task_runs WHERE "
                                         "occurrence_id=?1", occurrence));
        numbers += std::to_string(snapshot["campaignDirection"]["number"].get<int>());
        EXPECT_EQ(snapshot["decisions"]["goal"], snapshot["campaignDirection"]["label"]);
        EXPECT_EQ(snapshot["campaignDirection"]["total"], 3);
        EXPECT_EQ(snapshot["slotOccurrenceNumber"], i + 1);
        EXPECT_EQ(snapshot["sharedDecisions"], json({{"city", "Lyon"}}));
        EXPECT_EQ(snapshot["scheduledFor"], nullptr);
    }
    EXPECT_EQ(numbers, "1231231");
    EXPECT_EQ(text("SELECT group_concat(sequence_number) FROM campaign_occurrences"), "1,2,3,4,5,6,7");
    EXPECT_EQ(text("SELECT depends_on_json FROM campaign_occurrence_task_runs LIMIT 1"), "[]");
    // A scheduled time is planned once.
    EXPECT_EQ(plan(id, 5000), plan(id, 5000));
    // Seven unscheduled occurrences plus one for the time 5000, which was planned twice.
    EXPECT_EQ(number("SELECT COUNT(*) FROM campaign_occurrences"), 8);
}

TEST_F(CampaignOccurrences, DispatchStartsWhatMayStartAndBlocksWhatNeverCan) {
    // Second and third depend on first alone, so they become ready together. Both belong to w2,
    // and the fake starter takes both in one pass; it does not refuse a Task that is already
    // running.
    const std::string id = program(json::array({custom_assignment("first", "w1"),
                                                custom_assignment("second", "w2", {"first"}),
                                                custom_assignment("third", "w2", {"first"})}));
    const std::string occurrence = plan(id);
    auto started = dispatch(occurrence);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(*started, 1);
    EXPECT_EQ(task_runs(occurrence), "first running | second planned | third planned");
    EXPECT_EQ(text("SELECT status FROM campaign_occurrences"), "running");

    // Once the first has completed, both that wait for it start in the next pass.
    sql("UPDATE worker_runs SET status='completed'");
    // Carries the completed worker run over to its task run, which is the state that second and
    // third wait for.
    ASSERT_TRUE(sync_campaign_occurrence_status(db, 2500));
    auto next = dispatch(occurrence);
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(*next, 2);
    EXPECT_EQ(task_runs(occurrence), "first completed | second running | third running");

    const std::string blocked = plan(id);
    // Takes the worker away after planning, when the checks made at saving are long past. The
    // block then spreads within one dispatch: second and third are blocked too, since their
    // dependency can no longer complete.
    sql("UPDATE campaign_occurrence_task_runs SET worker_id=NULL WHERE occurrence_id=?1 AND assignment_id='first'",
        blocked);
    ASSERT_TRUE(dispatch(blocked));
    EXPECT_EQ(task_runs(blocked),
              "first blocked The assigned Task is no longer available | second blocked A required earlier Task did not "
              "complete | third blocked A required earlier Task did not complete");
    // No sync has run since the dispatch, so the dispatch itself settles an occurrence that has
    // nothing left to start or wait for.
    EXPECT_EQ(text("SELECT status FROM campaign_occurrences WHERE id=?1", blocked), "failed");

    const std::string unreadable = plan(id);
    // Both broken columns hold JSON that parses but has the wrong shape: a list with a number
    // instead of an assignment id, and below it a list where an object belongs.
    sql("UPDATE campaign_occurrence_task_runs SET depends_on_json='[1]' WHERE occurrence_id=?1 AND "
        "assignment_id='second'", unreadable);
    sql("UPDATE campaign_occurrence_task_runs SET input_snapshot_json='[]' WHERE occurrence_id=?1 AND "
        "assignment_id='third'", unreadable);
    // A plain text, not an error of kind in_use, so the task run fails. Third also depends on
    // first, yet its line names the settings, not the failed dependency.
    fake.refusals["w1"] = "The run could not open its browser";
    ASSERT_TRUE(dispatch(unreadable));
    EXPECT_EQ(task_runs(unreadable),
              "first failed The run could not open its browser | second blocked The saved Task dependencies could not "
              "be read | third blocked The saved assignment settings could not be read");
}

TEST_F(CampaignOccurrences, ABusyTaskLeavesItsTaskRunPlannedForALaterPass) {
    const std::string id = program(json::array({custom_assignment("a1", "w1"), custom_assignment("a2", "w1")}));
    const std::string occurrence = plan(id);
    // The kind of the error decides here: in_use keeps the task run planned with the sentence as
    // its note, where the plain text in the test above ends it as failed.
    fake.refusals["w1"] = Error(ErrorKind::in_use, "This worker already has a live run.");
    ASSERT_TRUE(dispatch(occurrence));
    EXPECT_EQ(task_runs(occurrence),
              "a1 planned This worker already has a live run. | a2 planned This worker already has a live run.");
    EXPECT_EQ(number("SELECT COUNT(*) FROM campaign_occurrence_task_runs WHERE completed_at IS NOT NULL"), 0);
}

// Only the run engine's refusal of a Task that another live run holds leaves its task run
// planned; a refusal that reads like it ("already has", "already being used") fails it.
TEST_F(CampaignOccurrences, OnlyTheRunEnginesRefusalOfABusyTaskLeavesItsTaskRunPlanned) {
    add_task("w3");
    // This live run is what the real engine meets when it is asked to start w1; the status waiting
    // counts as live.
    add_run({.id = "r-live", .worker_id = "w1", .status = "waiting"});
    const std::string id = program(json::array(
        {custom_assignment("a1", "w1"), custom_assignment("a2", "w2"), custom_assignment("a3", "w3")}));
    const std::string occurrence = plan(id);
    CampaignRunStarter engine = program_campaign_run_starter();
    // Sends w1 to the program's own starter and answers for w2 and w3 itself, so one dispatch sees
    // a genuine busy refusal next to two sentences that merely resemble it. If the wording were
    // what is read, a2 and a3 would stay planned too.
    CampaignRunStarter starter = [&](const platform::shell::AppHandle& app, std::string_view worker_id,
                                     std::string_view occurrence_id, std::string_view assignment_id,
                                     const json& input, std::optional<std::int64_t> planned_for) -> Result<std::string> {
        if (worker_id == "w1")
            return engine(app, worker_id, occurrence_id, assignment_id, input, planned_for);
        if (worker_id == "w2")
            return fail("This website session is already being used by another worker.");
        return fail("This job already has an application with different materials. Review its existing queue entry.");
    };
    ASSERT_TRUE(dispatch_campaign_occurrence(app(), occurrence, starter, 2000));
    EXPECT_EQ(task_runs(occurrence),
              "a1 planned This worker already has a live run. | a2 failed This website session is already being used "
              "by another worker. | a3 failed This job already has an application with different materials. Review "
              "its existing queue entry.");
}

TEST_F(CampaignOccurrences, TheSyncCopiesWorkerRunStatesAndDerivesTheOccurrence) {
    const std::string id = program(json::array({custom_assignment("a1", "w1"), custom_assignment("a2", "w2")}));
    struct Case {
        const char* first;
        const char* second;
        // Adds a step with the status approval_required to the first run; it makes a run that says
        // completed count as waiting for approval.
        bool approval_step;
        const char* task_runs;
        const char* occurrence;
    };
    // The occurrence takes the most open state among its task runs: running beats completed and
    // even cancelled, waiting for approval beats completed, and failed counts once nothing is
    // open. A paused worker run shows as waiting_for_approval. Each first run gets the error text
    // Broke, but it shows only where the run failed or was cancelled.
    const Case cases[] = {
        {"running", "completed", false, "a1 running | a2 completed", "running"},
        {"paused", "completed", false, "a1 waiting_for_approval | a2 completed", "waiting_for_approval"},
        {"completed", "completed", true, "a1 waiting_for_approval | a2 completed", "waiting_for_approval"},
        {"completed", "completed", false, "a1 completed | a2 completed", "completed"},
        {"failed", "completed", false, "a1 failed Broke | a2 completed", "failed"},
        {"cancelled", "running", false, "a1 cancelled Broke | a2 running", "running"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.task_runs);
        const std::string occurrence = plan(id);
        ASSERT_TRUE(dispatch(occurrence));
        sql("UPDATE worker_runs SET status=?2, error_summary='Broke' WHERE campaign_occurrence_id=?1 AND "
            "campaign_assignment_id='a1'", occurrence, c.first);
        sql("UPDATE worker_runs SET status=?2 WHERE campaign_occurrence_id=?1 AND campaign_assignment_id='a2'",
            occurrence, c.second);
        if (c.approval_step)
            sql("INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at) SELECT "
                "id||'-s',id,'step',0,'approval_required',1 FROM worker_runs WHERE campaign_occurrence_id=?1 AND "
                "campaign_assignment_id='a1'", occurrence);
        ASSERT_TRUE(sync_campaign_occurrence_status(db, 3000));
        EXPECT_EQ(task_runs(occurrence), c.task_runs);
        EXPECT_EQ(text("SELECT status FROM campaign_occurrences WHERE id=?1", occurrence), c.occurrence);
    }
    // A failed run shown as running again clears its error and end time.
    sql("UPDATE worker_runs SET status='running' WHERE status='failed'");
    sql("UPDATE campaign_occurrences SET status='running' WHERE status='failed'");
    ASSERT_TRUE(sync_campaign_occurrence_status(db, 4000));
    // The worker run still has Broke as its error_summary, so the task run must drop its error
    // because of the new status, not because the source is empty.
    EXPECT_EQ(number("SELECT COUNT(*) FROM campaign_occurrence_task_runs WHERE status='running' AND "
                     "(error_message IS NOT NULL OR completed_at IS NOT NULL)"),
              0);
    // An occurrence without task runs fails at its first sync; an unknown task run status
    // fails the sync and changes nothing.
    const std::string empty = program(json::array());
    const std::string bare = plan(empty);
    ASSERT_TRUE(sync_campaign_occurrence_status(db, 5000));
    EXPECT_EQ(text("SELECT status FROM campaign_occurrences WHERE id=?1", bare), "failed");
    const std::string odd = plan(id);
    sql("UPDATE campaign_occurrence_task_runs SET status='odd' WHERE occurrence_id=?1", odd);
    auto refused = sync_campaign_occurrence_status(db, 6000);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Unrecognized campaign assignment status");
}

// A pass brings statuses up to date before it dispatches and again after each dispatch: a
// run that ended since the last pass lets its dependent start in this pass, and a run that
// ended within its own start settles its occurrence in the pass that started it.
TEST_F(CampaignOccurrences, APassSyncsBeforeAndAfterItDispatches) {
    const std::string id = program(json::array(
        {custom_assignment("a1", "w1"), custom_assignment("a2", "w2", json::array({"a1"}))}));
    const std::string occurrence = plan(id);
    auto status = [&] { return text("SELECT status FROM campaign_occurrences WHERE id=?1", occurrence); };

    // The tick answers the number of runs it started: only a1, since a2 waits for it.
    ASSERT_EQ(run_campaign_tick(app(), 2000, fake_starter()), 1);
    EXPECT_EQ(task_runs(occurrence), "a1 running | a2 planned");
    sql("UPDATE worker_runs SET status='completed' WHERE campaign_assignment_id='a1'");
    // With the dispatch ahead of the first sync, a2 would still see a1 as running and the count
    // would be 0.
    ASSERT_EQ(run_campaign_tick(app(), 3000, fake_starter()), 1);
    EXPECT_EQ(task_runs(occurrence), "a1 completed | a2 running");
    EXPECT_EQ(status(), "running");

    // The second run ends inside its start.
    sql("UPDATE campaign_occurrence_task_runs SET status='planned',worker_run_id=NULL WHERE assignment_id='a2'");
    sql("DELETE FROM worker_runs WHERE campaign_assignment_id='a2'");
    // The callback gets the insert statement with its values and runs it itself, then completes
    // the run before the starter returns. The pass thus gets back the id of a run that is already
    // over.
    CampaignRunStarter ending_at_once =
        fake.starter([this](std::string_view statement, const std::string& run_id, std::string_view worker_id,
                            std::string_view occurrence_id, std::string_view assignment_id) {
            sql(statement, run_id, worker_id, occurrence_id, assignment_id);
            sql("UPDATE worker_runs SET status='completed' WHERE id=?1", run_id);
        });
    ASSERT_EQ(run_campaign_tick(app(), 4000, ending_at_once), 1);
    EXPECT_EQ(task_runs(occurrence), "a1 completed | a2 completed");
    EXPECT_EQ(status(), "completed");
}

// A task run that the pass started but that ends later, here after a timed wait that the
// scheduler's resume pass ends and the blocking pool carries on to the run's end, brings its
// occurrence up to date as it ends, with no campaign pass after it: the program installs the
// occurrence sync as the observer of a run's end.
TEST_F(CampaignOccurrences, ARunThatEndsAfterThePassSettlesItsOccurrenceAtItsEnd) {
    // The wait stands between two other steps, so the run still has work to do when it resumes and
    // cannot end at the wait itself.
    add_step("w1-items", "w1", 0, "create_items", R"({"items":[{"title":"A"}]})", true, "Make items");
    add_step("w1-wait", "w1", 1, "wait_until", R"({"waitMode":"duration","durationMinutes":1})", true, "Wait");
    add_step("w1-limit", "w1", 2, "limit_items", R"({"maximum":1})", true, "Keep one");
    run_records::install_run_end_observer(sync_occurrence_of_ended_run);
    const std::string occurrence = plan(program(json::array({custom_assignment("a1", "w1")})));
    auto status = [&] { return text("SELECT status FROM campaign_occurrences WHERE id=?1", occurrence); };

    const std::int64_t now = store::now_ms();
    ASSERT_EQ(run_campaign_tick(app(), now, program_campaign_run_starter()), 1);
    // The run goes on in the pool after the tick has returned, so its status is read once the pool
    // has nothing left to do.
    ipc::wait_until_blocking_pool_idle();
    ASSERT_EQ(text("SELECT status FROM worker_runs"), "waiting");
    EXPECT_EQ(status(), "running");

    std::vector<std::string> lines;
    // Five minutes past the tick lies well beyond the one-minute wait, so the run is due without
    // the test sleeping through it.
    auto resumed = runs::resume_waiting_runs(db, app(), now + 5 * 60'000, runs::program_waiting_run_services(
                                                                               [&](std::string_view line) {
                                                                                   lines.emplace_back(line);
                                                                               }));
    ASSERT_TRUE(resumed) << resumed.error();
    ASSERT_EQ(*resumed, 1);
    // Has to come before the observer is replaced by an empty one: the run's end is reported from
    // the pool, and without the sync the occurrence would stay running.
    ipc::wait_until_blocking_pool_idle();
    run_records::install_run_end_observer({});
    ASSERT_EQ(text("SELECT status FROM worker_runs"), "completed");
    EXPECT_EQ(task_runs(occurrence), "a1 completed");
    EXPECT_EQ(status(), "completed");
    // front() on an empty vector would be undefined, but gtest evaluates the streamed part only
    // when the expectation fails, and then there is a line.
    EXPECT_TRUE(lines.empty()) << lines.front();
}

TEST_F(CampaignOccurrences, TheStartUpResetLinksStartedRunsAndPlansTheRestAgain) {
    const std::string id = program(json::array({custom_assignment("a1", "w1"), custom_assignment("a2", "w2")}));
    // Two occurrences of the same slot, one left open and one closed below, show that the reset
    // leaves a closed one as it is.
    const std::string open = plan(id);
    const std::string closed = plan(id);
    sql("UPDATE campaign_occurrence_task_runs SET status='running', error_message='left'");
    sql("UPDATE campaign_occurrences SET status='completed' WHERE id=?1", closed);
    add_run({.id = "started", .worker_id = "w1", .status = "failed"});
    // Stands for a start that created its run but stopped before the task run got the link. The
    // pair of occurrence and assignment is enough to find it again.
    sql("UPDATE worker_runs SET campaign_occurrence_id=?1, campaign_assignment_id='a1'", open);
    ASSERT_TRUE(reset_running_campaign_occurrences());
    // The linked a1 keeps running and its old error although its run has failed; the reset adds
    // the link and does not take over that status. a2 has no run, so it is planned again with its
    // error cleared. The lines sort by occurrence first, and the open one was planned first.
    EXPECT_EQ(rows("SELECT occurrence_id||' '||assignment_id||' '||status||' '||coalesce(worker_run_id,'-')||' '||"
                   "coalesce(error_message,'-') AS line FROM campaign_occurrence_task_runs ORDER BY 1"),
              open + " a1 running started left | " + open + " a2 planned - - | " + closed + " a1 running - left | " +
                  closed + " a2 running - left");
}

// A task run claimed for its start by a process that still lives is that process's: only a
// claim whose process has ended is planned again, and one that names no process (an older
// build's) at the start only.
TEST_F(CampaignOccurrences, OnlyAClaimWhoseProcessEndedIsPlannedAgain) {
    const std::string id = program(json::array({custom_assignment("a1", "w1"), custom_assignment("a2", "w1"),
                                                custom_assignment("a3", "w1")}));
    const std::string open = plan(id);
    // All three are claimed without a worker run, so the claiming process is what tells them
    // apart. a1 gets no carrier below and is the claim that names no process.
    sql("UPDATE campaign_occurrence_task_runs SET status='running'");
    sql("UPDATE campaign_occurrence_task_runs SET carrier_id=?1 WHERE assignment_id='a2'",
        MUST(store::this_process_carrier(db)));
    sql("UPDATE campaign_occurrence_task_runs SET carrier_id=?1 WHERE assignment_id='a3'",
        ::tovik::testing::ended_process_mark_id(store::carrier_folder(db)));
    // At a later repair a1 is left alone, as its claim cannot be judged; a3 names an ended process
    // and goes back to planned.
    ASSERT_TRUE(replan_abandoned_task_runs(db, store::RepairTime::later));
    EXPECT_EQ(task_runs(open), "a1 running | a2 running | a3 planned");
    ASSERT_TRUE(reset_running_campaign_occurrences());
    EXPECT_EQ(task_runs(open), "a1 planned | a2 running | a3 planned");
}

TEST_F(CampaignOccurrences, TheRuntimeViewPagesTheHistoryAndFollowsTheSelection) {
    const std::string id = program(json::array({custom_assignment("a1", "w1")}));
    for (int i = 0; i < 30; ++i)
        plan(id);
    struct Case {
        const char* name;
        json arguments;
        int newest, oldest;
        json older, newer;
        bool following;
        int selected;
    };
    auto sequence_id = [&](int n) { return id + "-run-" + std::to_string(n); };
    // A page runs down from its top: with size 12, 30 to 19 leaves 18 as the older bound. The
    // newer bound is the top plus the size, at most 30: 18 + 12 = 30, 5 + 12 = 17, and 25 + 12 =
    // 37 becomes 30. A selection outside the page moves the top to itself, as with 5, or with 25
    // above a bound of 20. Naming a bound or a selection ends the following of the latest, even
    // where the page stays the same.
    const Case cases[] = {
        {"latest", {{"historyPage", {{"size", 12}}}}, 30, 19, 18, nullptr, true, 30},
        {"older", {{"historyPage", {{"size", 12}, {"through", 18}}}}, 18, 7, 6, 30, false, 18},
        {"oldest", {{"historyPage", {{"size", 12}, {"through", 6}}}}, 6, 1, nullptr, 18, false, 6},
        {"beyond", {{"historyPage", {{"size", 12}, {"through", 100}}}}, 30, 19, 18, nullptr, false, 30},
        {"selected far back", {{"historyPage", {{"size", 12}}}, {"occurrenceId", sequence_id(5)}}, 5, 1, nullptr, 17,
         false, 5},
        {"selected on the page", {{"historyPage", {{"size", 12}}}, {"occurrenceId", sequence_id(25)}}, 30, 19, 18,
         nullptr, false, 25},
        {"selected above the bound", {{"historyPage", {{"size", 12}, {"through", 20}}}, {"occurrenceId", sequence_id(25)}},
         25, 14, 13, 30, false, 25},
        {"default size", json::object(), 30, 1, nullptr, nullptr, true, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json arguments = c.arguments;
        arguments["id"] = id;
        auto answer = call("get_campaign_runtime", arguments.dump());
        ASSERT_TRUE(answer.ok) << answer.error;
        const json& occurrences = answer.value["occurrences"];
        ASSERT_FALSE(occurrences.empty());
        EXPECT_EQ(occurrences.front()["sequenceNumber"], c.newest);
        EXPECT_EQ(occurrences.back()["sequenceNumber"], c.oldest);
        EXPECT_EQ(answer.value["history"],
                  json({{"olderThrough", c.older}, {"newerThrough", c.newer}, {"followingLatest", c.following}}));
        EXPECT_EQ(answer.value["selectedOccurrenceId"], sequence_id(c.selected));
        // Task runs come for the selected occurrence only: one, however many occurrences the page
        // lists.
        EXPECT_EQ(answer.value["taskRuns"].size(), 1u);
        EXPECT_EQ(occurrences.front()["slotTitle"], "Part s1");
    }
    struct Refusal {
        json arguments;
        const char* error;
    };
    // The campaign is looked up before the page is judged, so an unknown id with a size of 0
    // answers Campaign not found. Sizes 0 and 51 are refused, and a through of 0 too, as sequence
    // numbers begin at 1.
    for (const Refusal& r : {Refusal{{{"id", "nobody"}, {"historyPage", {{"size", 0}}}}, "Campaign not found"},
                             Refusal{{{"id", id}, {"historyPage", {{"size", 0}}}}, "Choose a valid campaign history page."},
                             Refusal{{{"id", id}, {"historyPage", {{"size", 51}}}}, "Choose a valid campaign history page."},
                             Refusal{{{"id", id}, {"historyPage", {{"through", 0}}}}, "Choose a valid campaign history page."},
                             Refusal{{{"id", id}, {"occurrenceId", "elsewhere"}},
                                     "This run does not belong to the selected campaign."}}) {
        SCOPED_TRACE(r.error);
        EXPECT_EQ(call("get_campaign_runtime", r.arguments.dump()).error, r.error);
    }
    EXPECT_FALSE(call("get_campaign_runtime", json{{"id", id}, {"historyPage", {{"size", -1}}}}.dump()).ok);
}

TEST_F(CampaignOccurrences, TheRuntimeViewReadsStoredJsonLeniently) {
    const std::string id = program(json::array({custom_assignment("a1", "w1")}));
    const std::string empty = program(json::array());
    // A program without occurrences has no bounds and no selection, yet counts as following the
    // latest.
    auto nothing = call("get_campaign_runtime", json{{"id", empty}}.dump());
    ASSERT_TRUE(nothing.ok) << nothing.error;
    EXPECT_EQ(nothing.value["history"], json({{"olderThrough", nullptr}, {"newerThrough", nullptr}, {"followingLatest", true}}));
    EXPECT_EQ(nothing.value["selectedOccurrenceId"], nullptr);
    const std::string occurrence = plan(id);
    ASSERT_TRUE(dispatch(occurrence));
    // None of the three texts is JSON. The view puts an empty object, an empty list and null in
    // their places, so a damaged row does not make the whole view fail.
    sql("UPDATE campaign_occurrence_task_runs SET decisions_json='x', depends_on_json='y', input_snapshot_json='z'");
    // run-1 is the id that the fake starter gave the run. The last of the three completed steps
    // has no output, so the result must come from the step at position 2, the latest that has one.
    sql("INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at,output_json,"
        "plan_step_id) VALUES ('s1','run-1','st',1,'completed',1,'{\"n\":1}','p1'),"
        "('s2','run-1','st',2,'completed',1,'{\"n\":2}','p2'),('s3','run-1','st',3,'completed',1,NULL,'p3')");
    auto view = call("get_campaign_runtime", json{{"id", id}}.dump());
    ASSERT_TRUE(view.ok) << view.error;
    const json& task_run = view.value["taskRuns"][0];
    EXPECT_EQ(task_run["decisions"], json::object());
    EXPECT_EQ(task_run["dependsOn"], json::array());
    EXPECT_EQ(task_run["taskKind"], nullptr);
    EXPECT_EQ(task_run["result"], json({{"n", 2}}));
    EXPECT_EQ(task_run["resultStepId"], "p2");
    EXPECT_EQ(task_run["taskName"], "Watcher");
}

// Each object of a program's answer and of the runtime view is written with its keys in the
// order of its declared table, as the pages receive it.
TEST_F(CampaignOccurrences, ProgramsAndTheRuntimeViewAreWrittenInTheirDeclaredKeyOrder) {
    const std::string id = program(json::array({custom_assignment("a1", "w1")}));
    const std::string occurrence = plan(id);
    ASSERT_TRUE(dispatch(occurrence));
    // Fixed and distinct times from 1 to 6 make the written text predictable, and a value under
    // the wrong key would show.
    sql("UPDATE campaign_programs SET created_at=1,updated_at=2");
    sql("UPDATE campaign_occurrences SET created_at=3,updated_at=4");
    sql("UPDATE campaign_occurrence_task_runs SET created_at=5,updated_at=6");
    sql("INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at,output_json,"
        "plan_step_id) VALUES ('s1','run-1','st',1,'completed',1,'{\"n\":1}','p1')");
    const std::string definition_text =
        text("SELECT definition_json FROM campaign_program_versions WHERE campaign_id=?1", id);
    const std::string program_text = R"({"id":")" + id + R"(","name":"Bike search","status":"draft","activeVersionId":")" +
                                     id + R"(-v1","externalKind":null,"externalId":null,"createdAt":1,"updatedAt":2,)"
                                     R"("versionNumber":1,"creationMode":"manual","scheduleError":null,"definition":)" +
                                     definition_text + "}";
    struct Case {
        const char* command;
        json arguments;
        std::string text;
    };
    // The rows run in this order against one program. The status change sits before the runtime
    // view, which embeds the program, so the loop must undo the change for program_text to fit
    // again.
    const Case cases[] = {
        {"get_campaign_blueprint", {{"id", id}}, program_text},
        {"list_campaign_blueprints", {{"workerId", "w1"}}, "[" + program_text + "]"},
        {"set_campaign_status", {{"input", {{"id", id}, {"status", "paused"}}}}, ""},
        {"get_campaign_runtime", {{"id", id}},
         R"({"campaign":)" + program_text +
             R"(,"schedules":[],"occurrences":[{"id":")" + occurrence +
             R"(","slotId":"s1","sequenceNumber":1,"slotTitle":"Part s1","versionNumber":1,"scheduledFor":null,)"
             R"("status":"running","createdAt":3,"updatedAt":4}],)"
             R"("history":{"olderThrough":null,"newerThrough":null,"followingLatest":true},"selectedOccurrenceId":")" +
             occurrence +
             R"(","taskRuns":[{"assignmentId":"a1","workerId":"w1","taskName":"Watcher","workerRunId":"run-1",)"
             R"("status":"running","taskKind":"custom","decisions":{"approvalPolicy":"always_ask","goal":"Find a bike"},)"
             R"("campaignDirection":null,"slotOccurrenceNumber":1,"dependsOn":[],"error":null,"createdAt":5,)"
             R"("updatedAt":6,"result":{"n":1},"resultStepId":"p1"}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto answer = call(c.command, c.arguments.dump());
        ASSERT_TRUE(answer.ok) << answer.error;
        if (c.text.empty()) {
            // A status change answers the program read afresh, in the same order.
            EXPECT_TRUE(answer.text.starts_with(R"({"id":")" + id + R"(","name":"Bike search","status":"paused",)"))
                << answer.text;
            // Only the start and the end are compared, since updatedAt in between may have moved
            // with the change.
            EXPECT_TRUE(answer.text.ends_with(R"("scheduleError":null,"definition":)" + definition_text + "}"))
                << answer.text;
            sql("UPDATE campaign_programs SET status='draft',created_at=1,updated_at=2");
        } else {
            EXPECT_EQ(answer.text, c.text);
        }
    }
}

TEST_F(CampaignOccurrences, RunningAPartNowIsAnsweredOncePerRequestKey) {
    const std::string id = save(blueprint(definition(json::array(
        {slot("s1", {{"kind", "manual"}}, json::array({custom_assignment("a1", "w1")})),
         slot("s2", {{"kind", "manual"}}, json::array({custom_assignment("a1", "w2")}))}))));
    // Without a slotId the first slot is taken, so this request runs s1.
    auto first = run_now({{"id", id}, {"requestId", "key-1"}});
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.value["selectedOccurrenceId"], id + "-run-1");
    EXPECT_EQ(first.value["taskRuns"][0]["status"], "running");
    EXPECT_EQ(first.value["occurrences"][0]["slotId"], "s1");
    auto repeat = run_now({{"id", id}, {"requestId", "key-1"}});
    EXPECT_EQ(repeat.value["selectedOccurrenceId"], id + "-run-1");
    EXPECT_EQ(fake.starts.size(), 1u);
    auto other = run_now({{"id", id}, {"slotId", "s2"}});
    EXPECT_EQ(other.value["selectedOccurrenceId"], id + "-run-2");

    // A missing worker is allowed in a draft; running a part now applies the activation rules and
    // refuses it.
    const std::string unready = save(blueprint(definition(json::array(
        {slot("s1", {{"kind", "manual"}}, json::array({custom_assignment("a1", nullptr)}))}))));
    const std::string empty = save(blueprint(definition(json::array())));
    struct Case {
        json input;
        const char* error;
    };
    // The first row names s1, the very part that key-1 ran, and is still refused, because the
    // first request named no part. A key therefore stands for the request as it was sent, not for
    // the part it led to. Keys of 0 and 129 bytes are refused, and 128 is accepted below.
    for (const Case& c : {Case{{{"id", id}, {"requestId", "key-1"}, {"slotId", "s1"}},
                               "This request belongs to a different campaign part."},
                          Case{{{"id", id}, {"requestId", ""}}, "Invalid campaign run request"},
                          Case{{{"id", id}, {"requestId", std::string(129, 'k')}}, "Invalid campaign run request"},
                          Case{{{"id", "nobody"}}, "Campaign not found"},
                          Case{{{"id", id}, {"slotId", "gone"}}, "Scheduled Campaign part not found"},
                          Case{{{"id", unready}}, "Choose an existing Task for each assignment in Part s1"},
                          Case{{{"id", empty}}, "Add at least one scheduled campaign slot before activation"}}) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(run_now(c.input).error, c.error);
    }
    EXPECT_TRUE(run_now({{"id", id}, {"requestId", std::string(128, 'k')}}).ok);
    // The three are key-1, the run of s2 and the key of 128 letters; neither the repeat nor a
    // refusal has left an occurrence.
    EXPECT_EQ(number("SELECT COUNT(*) FROM campaign_occurrences WHERE campaign_id=?1", id), 3);
    // The run of s2 had no key and left no row here.
    EXPECT_EQ(number("SELECT COUNT(*) FROM campaign_manual_requests"), 2);
}

TEST_F(CampaignOccurrences, RunNowThroughTheDispatcherStartsTheTasksOwnRun) {
    add_step("w1-items", "w1", 0, "create_items", R"({"items":[{"title":"A"}]})");
    const std::string id = program(json::array({custom_assignment("a1", "w1")}));
    // Calls the command by its name, without the fake starter, so a real worker run is created and
    // carries the occurrence and assignment ids.
    auto answer = call_with_app("run_campaign_now", json{{"input", {{"id", id}, {"requestId", "r"}}}}.dump());
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value["selectedOccurrenceId"], id + "-run-1");
    EXPECT_TRUE(answer.value["taskRuns"][0]["workerRunId"].is_string());
    EXPECT_EQ(text("SELECT campaign_occurrence_id||' '||campaign_assignment_id FROM worker_runs"), id + "-run-1 a1");
    // The run can go on after the command has answered. The loop waits at most 500 times 10 ms,
    // about five seconds, for it to end, so that it does not outlast the fixture it works on.
    for (int i = 0; i < 500 && number("SELECT COUNT(*) FROM worker_runs WHERE status NOT IN ('completed','failed')"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(call_with_app("run_campaign_now", R"({"input":{"id":"nobody"}})").error, "Campaign not found");
    EXPECT_FALSE(call_with_app("run_campaign_now", R"({"input":{"slotId":"s1"}})").ok);
}

}  // namespace
}  // namespace tovik::campaigns
