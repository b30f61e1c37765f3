// Every step run transition moves a step run only from the statuses it is given or names
// itself, and from each of those it does move it: tried from every status a step run can
// hold, a transition answers whether it moved the step run, writes the columns it says it
// writes and leaves a step run it refuses exactly as it was, so a late caller (another
// thread, another process) never moves a step run that has ended or moved on. The sweeps
// over a run's step runs and the review decisions are tried on a run holding a step run in
// every status at once.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_records/step_run_reviews.h"
#include "run_records/step_run_sweeps.h"
#include "run_records/step_run_transitions.h"
#include "run_transition_store.h"
#include "store/sqlite/query.h"

namespace tovik::run_records::step_run_tests {
namespace {

namespace status = records::step_run_statuses;

using Move = std::function<Result<bool>(store::Database& connection)>;

struct Transition {
    const char* name;
    Move move;
    StepRunStatuses moves_from;
    // The step run's line after the move; "{from}" stands for the status it moved from.
    std::string after;
};

constexpr StepRunStatuses k_none = {};
constexpr StepRunStatuses k_queued = {status::queued};
constexpr StepRunStatuses k_running = {status::running};
constexpr StepRunStatuses k_waiting = {status::waiting};
constexpr StepRunStatuses k_iterating = {status::iterating};
constexpr StepRunStatuses k_completed = {status::completed};
constexpr StepRunStatuses k_failed = {status::failed};

// The output every step run starts with: a campaign creative's artifact, which the review
// decisions match on.
constexpr const char* k_output = R"({"artifact":{"currentVersionId":"v1","id":"a1"}})";

using testing::with_from;

class StepRunTransitions : public testing::RunTransitionStore {
protected:
    StepRunTransitions() { put_run(records::run_statuses::running); }

    // Step run `id` of run "r1" in `status`: a click in attempt 2, started at 100, ended at
    // 500 with the artifact output and an error, waiting until 700, approved at 400 after a
    // request at 300. Replaces every step run of an earlier call when `id` is "sr".
    void put_step_run(std::string_view status, std::string_view id = "sr") {
        if (id == "sr")
            sql("DELETE FROM worker_step_runs");
        sql("INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, status, started_at, "
            "completed_at, output_json, error_message, resume_at, attempt_count, step_type_snapshot, approval_state, "
            "approval_authorization, approval_decided_at, approval_requested_at) VALUES (?1, 'r1', 'ws', "
            "(SELECT COUNT(*) FROM worker_step_runs), ?2, 100, 500, ?3, 'Earlier', 700, 2, 'click', 'approved', "
            "'explicit_focused_browser', 400, 300)",
            id, status, k_output);
    }

    // "status|started|ended|output|error|resume|attempt|approval state|authorization|decided|
    // requested|repair|screenshot" of step run `id`, NULL as "-" and the starting output as "out".
    std::string step_line(std::string_view id = "sr") {
        auto statement = MUST(db.prepare(
            "SELECT status||'|'||started_at||'|'||COALESCE(completed_at,'-')||'|'||"
            "CASE WHEN output_json=?2 THEN 'out' ELSE COALESCE(output_json,'-') END||'|'||"
            "COALESCE(error_message,'-')||'|'||COALESCE(resume_at,'-')||'|'||COALESCE(attempt_count,'-')||'|'||"
            "COALESCE(approval_state,'-')||'|'||COALESCE(approval_authorization,'-')||'|'||"
            "COALESCE(approval_decided_at,'-')||'|'||COALESCE(approval_requested_at,'-')||'|'||"
            "COALESCE(repair_config_json,'-')||'|'||COALESCE(screenshot_path,'-') FROM worker_step_runs WHERE id=?1"));
        MUST(statement.bind_all(id, k_output));
        if (!MUST(statement.step()))
            return "no step run";
        return MUST(statement.row().text(0));
    }

    void check(const Transition& transition) {
        SCOPED_TRACE(transition.name);
        for (std::string_view from : k_every_step_run_status) {
            SCOPED_TRACE(from);
            put_step_run(from);
            const std::string before = step_line();
            auto moved = transition.move(db);
            ASSERT_TRUE(moved) << moved.error();
            const bool may_move = transition.moves_from.contains(from);
            EXPECT_EQ(*moved, may_move);
            EXPECT_EQ(step_line(), may_move ? with_from(transition.after, from) : before);
        }
    }
};

TEST_F(StepRunTransitions, CompletionsAndFailuresMoveOnlyFromTheirStatuses) {
    const Transition transitions[] = {
        {"a live step's completion",
         [](auto& db) { return complete_step_run(db, "sr", {.from = k_running, .at = 900, .output_json = "{}"}); },
         k_running, "completed|100|900|{}|Earlier|700|2|approved|explicit_focused_browser|400|300|-|-"},
        {"a completion with no output",
         [](auto& db) { return complete_step_run(db, "sr", {.from = k_running, .at = 900}); }, k_running,
         "completed|100|900|-|Earlier|700|2|approved|explicit_focused_browser|400|300|-|-"},
        {"a save step's completion in its own run",
         [](auto& db) {
             return complete_step_run(db, "sr", {.from = k_running, .at = 900, .output_json = "{}", .of_run = "r1"});
         },
         k_running, "completed|100|900|{}|Earlier|700|2|approved|explicit_focused_browser|400|300|-|-"},
        {"a save step's completion in another run",
         [](auto& db) {
             return complete_step_run(db, "sr", {.from = k_running, .at = 900, .output_json = "{}", .of_run = "r2"});
         },
         k_none, ""},
        {"a finished repeated group",
         [](auto& db) { return complete_step_run(db, "sr", {.from = k_iterating, .at = 900, .output_json = "{}"}); },
         k_iterating, "completed|100|900|{}|Earlier|700|2|approved|explicit_focused_browser|400|300|-|-"},
        {"a wait that is over",
         [](auto& db) {
             return complete_step_run(db, "sr",
                                      {.from = k_waiting, .at = 900, .output_json = "{}", .clears = StepClears::wait});
         },
         k_waiting, "completed|100|900|{}|Earlier|-|2|approved|explicit_focused_browser|400|300|-|-"},
        {"a call whose child completed in the step's attempt",
         [](auto& db) {
             return complete_step_run(db, "sr",
                                      {.from = {status::waiting_for_child},
                                       .at = 900,
                                       .output_json = "{}",
                                       .clears = StepClears::error,
                                       .in_attempt = 2});
         },
         {status::waiting_for_child}, "completed|100|900|{}|-|700|2|approved|explicit_focused_browser|400|300|-|-"},
        {"a call whose child completed in an earlier attempt",
         [](auto& db) {
             return complete_step_run(db, "sr",
                                      {.from = {status::waiting_for_child}, .at = 900, .output_json = "{}", .in_attempt = 1});
         },
         k_none, ""},
        {"a screenshot",
         [](auto& db) { return complete_screenshot_step_run(db, "sr", 900, "{}", "shots/a.png"); }, k_running,
         "completed|100|900|{}|Earlier|700|2|approved|explicit_focused_browser|400|300|-|shots/a.png"},
        {"a live step's failure",
         [](auto& db) { return fail_step_run(db, "sr", {.from = k_running, .at = 900, .error = "Broke"}); }, k_running,
         "failed|100|900|out|Broke|700|2|approved|explicit_focused_browser|400|300|-|-"},
        {"a failure before the first attempt, clearing the wait",
         [](auto& db) {
             return fail_step_run(db, "sr", {.from = k_queued, .at = 900, .error = "Broke", .clears = StepClears::wait});
         },
         k_queued, "failed|100|900|out|Broke|-|2|approved|explicit_focused_browser|400|300|-|-"},
        {"a restart's failure of an interrupted step",
         [](auto& db) {
             return fail_step_run(db, "sr",
                                  {.from = {status::running, status::queued}, .at = 900, .error = "Broke", .clears = StepClears::wait});
         },
         {status::running, status::queued}, "failed|100|900|out|Broke|-|2|approved|explicit_focused_browser|400|300|-|-"},
        {"a repeated group that stops",
         [](auto& db) { return fail_step_run(db, "sr", {.from = k_iterating, .at = 900, .error = "Broke"}); },
         k_iterating, "failed|100|900|out|Broke|700|2|approved|explicit_focused_browser|400|300|-|-"},
        {"a skip of a queued step",
         [](auto& db) { return skip_queued_step_run(db, "sr", 900, "{}"); }, k_queued,
         "skipped|100|900|{}|Earlier|700|2|approved|explicit_focused_browser|400|300|-|-"},
        {"a skip of a running step after its failure",
         [](auto& db) { return skip_running_step_run(db, "sr", 900, "Broke"); }, k_running,
         "skipped|100|900|out|Broke|700|2|approved|explicit_focused_browser|400|300|-|-"},
    };
    for (const Transition& transition : transitions)
        check(transition);
}

TEST_F(StepRunTransitions, StartsQueuesWaitsAndApprovalsMoveOnlyFromTheirStatuses) {
    const Transition transitions[] = {
        {"a pause before the step's work began",
         [](auto& db) { return requeue_step_run(db, "sr", paused_before_its_work("Paused")); }, k_running,
         "queued|100|500|out|Paused|700|2|approved|explicit_focused_browser|400|300|-|-"},
        {"a pause before a question was asked",
         [](auto& db) { return requeue_step_run(db, "sr", paused_before_its_work(std::nullopt)); }, k_running,
         "queued|100|500|out|Earlier|700|2|approved|explicit_focused_browser|400|300|-|-"},
        {"a pause in the screenshot's attempt",
         [](auto& db) { return requeue_step_run(db, "sr", {.from = k_running, .message = "Paused", .in_attempt = 2}); },
         k_running, "queued|100|500|out|Paused|700|2|approved|explicit_focused_browser|400|300|-|-"},
        {"a pause in an earlier attempt",
         [](auto& db) { return requeue_step_run(db, "sr", {.from = k_running, .message = "Paused", .in_attempt = 1}); },
         k_none, ""},
        {"a retry after a failure",
         [](auto& db) {
             return requeue_step_run(db, "sr", {.from = k_running, .message = "Broke", .clears = StepClears::end});
         },
         k_running, "queued|100|-|out|Broke|700|2|approved|explicit_focused_browser|400|300|-|-"},
        {"a source page read again",
         [](auto& db) { return reopen_completed_step_run(db, "sr", "r1"); }, k_completed,
         "queued|0|-|-|Earlier|700|2|approved|explicit_focused_browser|400|300|-|-"},
        {"a source page of another run", [](auto& db) { return reopen_completed_step_run(db, "sr", "r2"); }, k_none,
         ""},
        {"an approval in the focused browser",
         [](auto& db) { return approve_step_run_in_focused_browser(db, "sr", 900); }, {status::approval_required},
         "queued|100|500|out|Earlier|700|2|approved|explicit_focused_browser|900|300|-|-"},
        {"an attempt's start", [](auto& db) { return start_queued_step_attempt(db, "sr", 900); }, k_queued,
         "running|900|-|out|-|700|3|approved|explicit_focused_browser|400|300|-|-"},
        {"a staged step's start", [](auto& db) { return start_queued_step_run(db, "sr", 900); }, k_queued,
         "running|900|500|out|Earlier|700|2|approved|explicit_focused_browser|400|300|-|-"},
        {"a website action held for approval",
         [](auto& db) { return hold_step_run_for_approval(db, "sr", 900); }, k_queued,
         "approval_required|100|500|out|Earlier|700|2|pending|explicit_focused_browser|400|300|-|-"},
        {"a website action sent back to ask again",
         [](auto& db) { return requeue_step_run_for_new_approval(db, "sr", 2, "Moved"); }, k_running,
         "queued|100|500|out|Moved|700|2|pending|-|-|-|-|-"},
        {"a website action of an earlier attempt sent back",
         [](auto& db) { return requeue_step_run_for_new_approval(db, "sr", 1, "Moved"); }, k_none, ""},
        {"a staged draft's review", [](auto& db) { return request_step_approval(db, "sr", 900, "{}"); }, k_running,
         "approval_required|100|900|{}|Earlier|700|2|pending|explicit_focused_browser|400|900|-|-"},
        {"a repeated group's start", [](auto& db) { return start_iterating_step_run(db, "sr", "{}"); }, k_running,
         "iterating|100|500|{}|Earlier|700|2|approved|explicit_focused_browser|400|300|-|-"},
        {"a repeated group's progress", [](auto& db) { return set_iterating_step_run_output(db, "sr", "{}"); },
         k_iterating, "iterating|100|500|{}|Earlier|700|2|approved|explicit_focused_browser|400|300|-|-"},
        {"a call's wait for its child", [](auto& db) { return wait_step_run_for_child(db, "sr"); }, k_running,
         "waiting_for_child|100|500|out|Earlier|700|2|approved|explicit_focused_browser|400|300|-|-"},
        {"a timed wait's start", [](auto& db) { return start_step_run_wait(db, "sr", 800, "{}"); }, k_running,
         "waiting|100|500|{}|Earlier|800|2|approved|explicit_focused_browser|400|300|-|-"},
        {"a question's wait for its answer", [](auto& db) { return hold_step_run_for_answer(db, "sr"); }, k_running,
         "waiting|100|500|out|Earlier|-|2|approved|explicit_focused_browser|400|300|-|-"},
        {"an answered question's resume time", [](auto& db) { return set_step_run_resume_at(db, "sr", 800); },
         k_waiting, "waiting|100|500|out|Earlier|800|2|approved|explicit_focused_browser|400|300|-|-"},
        {"a corrected wait deadline", [](auto& db) { return set_step_run_wait_deadline(db, "sr", 800, "{}"); },
         k_waiting, "waiting|100|500|{}|Earlier|800|2|approved|explicit_focused_browser|400|300|-|-"},
        {"a completed wait armed again", [](auto& db) { return reopen_step_run_wait(db, "sr", 800); }, k_completed,
         "waiting|100|-|-|Earlier|800|2|approved|explicit_focused_browser|400|300|-|-"},
        {"a repaired target of a failed click", [](auto& db) { return set_step_run_repair(db, "sr", "{}"); },
         k_failed, "failed|100|500|out|Earlier|700|2|pending|-|-|300|{}|-"},
    };
    for (const Transition& transition : transitions)
        check(transition);
}

// The page an approval names belongs to the one request it was asked for: only that
// request (its attempt and time) takes it, and the next request forgets it until its own is
// named.
TEST_F(StepRunTransitions, AnApprovalsPageIsNamedForItsOwnRequestOnly) {
    put_step_run(status::approval_required);
    sql("UPDATE worker_step_runs SET approval_state='pending'");
    auto page = [&] {
        auto named = MUST(store::query_row(db, "SELECT COALESCE(approval_page_json,'-') FROM worker_step_runs",
                                           [](const store::Row& row) { return row.text(0); }));
        return named.value_or("no step run");
    };
    EXPECT_FALSE(MUST(name_step_run_approval_page(db, "sr", 1, 300, R"({"url":"a"})"))) << "an earlier attempt's";
    EXPECT_FALSE(MUST(name_step_run_approval_page(db, "sr", 2, 301, R"({"url":"a"})"))) << "another request's";
    EXPECT_EQ(page(), "-");
    EXPECT_TRUE(MUST(name_step_run_approval_page(db, "sr", 2, 300, R"({"url":"a"})")));
    EXPECT_EQ(page(), R"({"url":"a"})");
    sql("UPDATE worker_step_runs SET status='queued'");
    EXPECT_TRUE(MUST(hold_step_run_for_approval(db, "sr", 900)));
    EXPECT_EQ(page(), "-");
}

// A sweep over a run's step runs, tried on a run that holds one step run in every status.
struct Sweep {
    const char* name;
    std::function<Result<std::int64_t>(store::Database& connection)> sweep;
    StepRunStatuses moves_from;
    // The line of a step run it moved; "{from}" stands for the status it moved from.
    std::string after;
};

TEST_F(StepRunTransitions, SweepsAndReviewsMoveOnlyTheStepRunsInTheirStatuses) {
    constexpr StepRunStatuses stopped = {status::running, status::queued, status::waiting, status::approval_required,
                                         status::iterating};
    const Sweep sweeps[] = {
        {"a stop", [](auto& db) { return skip_stopped_step_runs(db, "r1", 900); }, stopped,
         "skipped|100|900|out|Stopped by the user; any in-flight website action may already have "
         "occurred.|-|2|approved|explicit_focused_browser|400|300|-|-"},
        {"a call's stop after a restart", [](auto& db) { return skip_unfinished_step_runs(db, "r1", 900, "Gone"); },
         k_unfinished_step_runs, "skipped|100|900|out|Gone|-|2|approved|explicit_focused_browser|400|300|-|-"},
        {"a restart's failure of unfinished marketing work",
         [](auto& db) { return fail_unfinished_step_runs(db, "r1", 900, "Gone"); }, {status::queued, status::running},
         "failed|100|900|out|Gone|-|2|approved|explicit_focused_browser|400|300|-|-"},
        {"a wait that cannot resume", [](auto& db) { return fail_waiting_step_runs(db, "r1", 900, "Gone"); },
         k_waiting, "failed|100|900|out|Gone|-|2|approved|explicit_focused_browser|400|300|-|-"},
        {"an interrupted child", [](auto& db) { return fail_interrupted_child_step_runs(db, "r1", 900, "Gone"); },
         {status::running, status::waiting}, "failed|100|900|out|Gone|-|2|pending|-|-|300|-|-"},
        {"a reviewed child tried again", [](auto& db) { return requeue_failed_step_runs_for_review(db, "r1"); },
         k_failed, "queued|100|-|out|-|700|2|pending|-|-|-|-|-"},
        {"a failed run tried again", [](auto& db) { return requeue_failed_step_runs_for_retry(db, "r1"); }, k_failed,
         "queued|100|-|out|-|700|2|pending|-|-|-|-|-"},
        {"a stop of repeated groups", [](auto& db) { return skip_stopped_repeat_groups(db, "r1", 900); }, k_iterating,
         "skipped|100|900|out|Repeated group stopped by the user.|700|2|approved|explicit_focused_browser|400|300|-|-"},
        {"an approved creative",
         [](auto& db) { return approve_creative_on_step_runs(db, "r1", "a1", "v1", 900); }, k_reviewed_step_runs,
         R"(completed|100|500|{"artifact":{"currentVersionId":"v1","id":"a1","status":"approved",)"
         R"("approvedVersionId":"v1"},"message":"Campaign creative approved for this run"}|-|700|2|approved|)"
         "explicit_creative_review|900|300|-|-"},
        {"a creative sent back for changes",
         [](auto& db) { return request_creative_changes_on_step_runs(db, "r1", "a1", "v1", 900); },
         k_reviewed_step_runs,
         R"(failed|100|500|{"artifact":{"currentVersionId":"v1","id":"a1","status":"changes_requested",)"
         R"("approvedVersionId":null},"message":"Changes requested for this campaign creative"}|Changes were requested )"
         "for this version.|700|2|rejected|explicit_creative_review|900|300|-|-"},
        {"a decision on another creative",
         [](auto& db) { return approve_creative_on_step_runs(db, "r1", "a2", "v1", 900); }, {}, ""},
    };
    for (const Sweep& sweep : sweeps) {
        SCOPED_TRACE(sweep.name);
        put_step_run(k_every_step_run_status[0]);
        for (std::size_t i = 1; i < k_every_step_run_status.size(); ++i)
            put_step_run(k_every_step_run_status[i], k_every_step_run_status[i]);
        std::vector<std::string> before;
        for (std::string_view from : k_every_step_run_status)
            before.push_back(step_line(from == k_every_step_run_status[0] ? "sr" : from));
        auto moved = sweep.sweep(db);
        ASSERT_TRUE(moved) << moved.error();
        std::int64_t expected = 0;
        for (std::size_t i = 0; i < k_every_step_run_status.size(); ++i) {
            std::string_view from = k_every_step_run_status[i];
            SCOPED_TRACE(from);
            const bool may_move = sweep.moves_from.contains(from);
            expected += may_move ? 1 : 0;
            EXPECT_EQ(step_line(i == 0 ? "sr" : from), may_move ? with_from(sweep.after, from) : before[i]);
        }
        EXPECT_EQ(*moved, expected);
    }
}

// Only a click or a text entry, the actions that change the website, is asked for approval
// again when its target is repaired or its failed run is tried again; any other step keeps
// the approval it has.
TEST_F(StepRunTransitions, OnlyWebsiteChangingStepsAreAskedForApprovalAgain) {
    const struct {
        const char* type;
        const char* approval;
    } cases[] = {{"click", "pending"}, {"enter_text", "pending"}, {"extract_text", "approved"}, {"open_page", "approved"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        put_step_run(status::failed);
        sql("UPDATE worker_step_runs SET step_type_snapshot=?1", c.type);
        ASSERT_TRUE(MUST(set_step_run_repair(db, "sr", "{}")));
        EXPECT_EQ(MUST(store::query_row(db, "SELECT approval_state FROM worker_step_runs WHERE id='sr'",
                                        [](const store::Row& row) { return row.text(0); })),
                  c.approval);
        put_step_run(status::failed);
        sql("UPDATE worker_step_runs SET step_type_snapshot=NULL");
        sql("UPDATE worker_steps SET step_type=?1", c.type);
        ASSERT_EQ(MUST(requeue_failed_step_runs_for_retry(db, "r1")), 1);
        EXPECT_EQ(MUST(store::query_row(db, "SELECT approval_state FROM worker_step_runs WHERE id='sr'",
                                        [](const store::Row& row) { return row.text(0); })),
                  c.approval);
    }
}

// A website action that fails while its approval is still asked for ends that request with
// it: nobody can approve a failed step (its retry asks again). Another step's pending review
// (a draft's) and a decided approval stay as they were.
TEST_F(StepRunTransitions, AFailedWebsiteActionEndsTheApprovalItWasAskingFor) {
    const struct {
        const char* type;
        const char* before;
        const char* after;
    } cases[] = {{"click", "pending", "not_required"},       {"enter_text", "pending", "not_required"},
                 {"click", "approved", "approved"},          {"marketing_draft", "pending", "pending"},
                 {"enter_text", "not_required", "not_required"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.before);
        put_step_run(status::approval_required);
        sql("UPDATE worker_step_runs SET step_type_snapshot=NULL, approval_state=?1", c.before);
        sql("UPDATE worker_steps SET step_type=?1", c.type);
        ASSERT_TRUE(MUST(fail_step_run(db, "sr", {.from = {status::approval_required}, .at = 900, .error = "Gone"})));
        EXPECT_EQ(MUST(store::query_row(db, "SELECT status||' '||approval_state FROM worker_step_runs WHERE id='sr'",
                                        [](const store::Row& row) { return row.text(0); })),
                  std::string("failed ") + c.after);
    }
}

}  // namespace
}  // namespace tovik::run_records::step_run_tests
