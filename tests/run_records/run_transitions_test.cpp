// Every run transition moves a run only from the statuses it is given or names itself, and
// from each of those it does move it: tried from every status a run can hold, a transition
// answers whether it moved the run, writes the columns it says it writes (this process as
// the carrier of a run it makes running) and leaves a run it refuses exactly as it was.

#include <functional>

#include <gtest/gtest.h>

#include "run_records/run_transitions.h"
#include "run_transition_store.h"

namespace tovik::run_records {
namespace {

namespace status = records::run_statuses;

using Move = std::function<Result<bool>(store::Database& connection)>;

struct Transition {
    const char* name;
    Move move;
    RunStatuses moves_from;
    // The run's line after the move; "{from}" stands for the status it moved from.
    std::string after;
    // The line when the run moved from 'running', where that differs.
    std::string after_from_running = {};
};

constexpr RunStatuses k_none = {};
constexpr RunStatuses k_running = {status::running};
constexpr RunStatuses k_paused = {status::paused};
constexpr RunStatuses k_waiting = {status::waiting};
constexpr RunStatuses k_running_or_paused = {status::running, status::paused};
constexpr RunStatuses k_cancelled = {status::cancelled};

using testing::with_from;

class RunTransitions : public testing::RunTransitionStore {
protected:
    void check(const Transition& transition) {
        SCOPED_TRACE(transition.name);
        for (std::string_view from : k_every_run_status) {
            SCOPED_TRACE(from);
            put_run(from);
            const std::string before = run_line();
            auto moved = transition.move(db);
            ASSERT_TRUE(moved) << moved.error();
            const bool may_move = transition.moves_from.contains(from);
            EXPECT_EQ(*moved, may_move);
            if (!may_move) {
                EXPECT_EQ(run_line(), before);
                continue;
            }
            const std::string& after = from == status::running && !transition.after_from_running.empty()
                                           ? transition.after_from_running
                                           : transition.after;
            EXPECT_EQ(run_line(), with_from(after, from));
        }
    }
};

TEST_F(RunTransitions, PausesResumesAndWaitsMoveOnlyFromTheirStatuses) {
    const Transition transitions[] = {
        {"a pause that keeps the rest", [](auto& db) { return pause_run(db, "r1", {.from = {status::running, status::paused, status::waiting}}); },
         {status::running, status::paused, status::waiting}, "paused|500|Earlier|Earlier step|700|old-carrier"},
        {"a pause for a question of the run's worker",
         [](auto& db) {
             return pause_run(db, "r1", {.from = k_running, .clears = Clears::summary | Clears::end, .of_worker = "w1"});
         },
         k_running, "paused|-|-|Earlier step|700|old-carrier"},
        {"a pause for a question of another worker",
         [](auto& db) { return pause_run(db, "r1", {.from = k_running, .of_worker = "w2"}); }, k_none, ""},
        {"a pause with a summary and no end",
         [](auto& db) {
             return pause_run(db, "r1", {.from = k_running_or_paused, .summary = "Review the call", .clears = Clears::end});
         },
         k_running_or_paused, "paused|-|Review the call|Earlier step|700|old-carrier"},
        {"a pause for an answer", [](auto& db) { return pause_run(db, "r1", {.from = k_running, .clears = Clears::wait}); },
         k_running, "paused|500|Earlier|Earlier step|-|old-carrier"},
        {"a hold of a run outside its websites",
         [](auto& db) { return hold_run_outside_its_websites(db, "r1", "Blocked"); }, k_live_runs,
         "{from}|500|Blocked|Earlier step|700|old-carrier", "paused|500|Blocked|Earlier step|700|old-carrier"},
        {"a continue",
         [](auto& db) { return resume_run(db, "r1", {.from = k_running_or_paused, .clears = Clears::summary | Clears::end}); },
         k_running_or_paused, "running|-|-|Earlier step|700|this"},
        {"a retry of a failed run", [](auto& db) { return resume_run(db, "r1", k_failed_run_retried); },
         {status::failed}, "running|-|-|-|700|this"},
        {"a resume of a wait that is due",
         [](auto& db) {
             return resume_run(db, "r1", {.from = k_waiting, .clears = Clears::summary | Clears::wait, .due_by = 700});
         },
         k_waiting, "running|500|-|Earlier step|-|this"},
        {"a resume of a wait that is not due yet",
         [](auto& db) { return resume_run(db, "r1", {.from = k_waiting, .due_by = 699}); }, k_none, ""},
        {"a wait until a time",
         [](auto& db) { return wait_run(db, "r1", {.from = k_running, .until = 900, .clears = Clears::summary}); },
         k_running, "waiting|500|-|Earlier step|900|old-carrier"},
        {"a wait again for the saved time",
         [](auto& db) { return wait_run(db, "r1", {.from = k_running_or_paused, .clears = Clears::summary | Clears::end}); },
         k_running_or_paused, "waiting|-|-|Earlier step|700|old-carrier"},
        {"a paused child back to running", [](auto& db) { return restore_paused_run_status(db, "r1", status::running); },
         k_paused, "running|500|Earlier|Earlier step|700|this"},
        {"a paused child back to its wait", [](auto& db) { return restore_paused_run_status(db, "r1", status::waiting); },
         k_paused, "waiting|500|Earlier|Earlier step|700|old-carrier"},
        {"a wait for the user's review", [](auto& db) { return await_run_approval(db, "r1"); }, k_running,
         "approval_required|-|Earlier|Earlier step|700|old-carrier"},
    };
    for (const Transition& transition : transitions)
        check(transition);
}

TEST_F(RunTransitions, EndsMoveOnlyFromTheirStatuses) {
    const Transition transitions[] = {
        {"a completion of a settled run", [](auto& db) { return complete_run(db, "r1", {.from = k_running, .at = 900}); },
         k_running, "completed|900|Earlier|Earlier step|700|old-carrier"},
        {"a completion that keeps an earlier end and clears the failure",
         [](auto& db) {
             return complete_run(db, "r1",
                                 {.from = {status::failed},
                                  .at = 900,
                                  .keeps_earlier_end = true,
                                  .clears = Clears::summary | Clears::failed_step});
         },
         {status::failed}, "completed|500|-|-|700|old-carrier"},
        {"a completion once no question blocks the run",
         [](auto& db) { return complete_run_after_questions(db, "r1", "w1", 900); }, k_paused,
         "completed|500|-|Earlier step|700|old-carrier"},
        {"a completion of another worker's run",
         [](auto& db) { return complete_run_after_questions(db, "r1", "w2", 900); }, k_none, ""},
        {"a stop",
         [](auto& db) {
             return cancel_run(db, "r1",
                               {.from = k_unfinished_runs | RunStatuses{status::failed}, .at = 900, .clears = Clears::wait});
         },
         k_unfinished_runs | RunStatuses{status::failed}, "cancelled|900|Earlier|Earlier step|-|old-carrier"},
        {"a cancellation of a run waiting for information",
         [](auto& db) {
             return cancel_run(db, "r1",
                               {.from = k_paused,
                                .at = 900,
                                .summary = "Cancelled while waiting for information",
                                .of_worker = "w1"});
         },
         k_paused, "cancelled|900|Cancelled while waiting for information|Earlier step|700|old-carrier"},
        {"a cancellation of another worker's run",
         [](auto& db) { return cancel_run(db, "r1", {.from = k_paused, .at = 900, .of_worker = "w2"}); }, k_none, ""},
        {"a failure naming its step",
         [](auto& db) {
             return fail_run(db, "r1",
                             {.from = k_running_or_paused,
                              .summary = "Broke",
                              .failed_step = FailedStepLabel::text("Open page"),
                              .at = 900,
                              .clears = Clears::wait});
         },
         k_running_or_paused, "failed|900|Broke|Open page|-|old-carrier"},
        {"a failure at a step run's label",
         [](auto& db) {
             return fail_run(db, "r1",
                             {.from = k_waiting, .summary = "Broke", .failed_step = FailedStepLabel::of_step_run("sr"), .at = 900});
         },
         k_waiting, "failed|900|Broke|Snapshot label|700|old-carrier"},
        {"a failure at no step run",
         [](auto& db) {
             return fail_run(db, "r1",
                             {.from = k_waiting, .summary = "Broke", .failed_step = FailedStepLabel::of_step_run(std::nullopt), .at = 900});
         },
         k_waiting, "failed|900|Broke|-|700|old-carrier"},
        {"a failure at the label of a step run's step",
         [](auto& db) {
             return fail_run(db, "r1",
                             {.from = k_running_or_paused,
                              .summary = "Broke",
                              .failed_step = FailedStepLabel::of_step_run_or_its_step("sr2"),
                              .at = 900});
         },
         k_running_or_paused, "failed|900|Broke|Step label|700|old-carrier"},
        {"a failure that keeps its failed step",
         [](auto& db) { return fail_run(db, "r1", {.from = k_running, .summary = "Broke", .at = 900}); }, k_running,
         "failed|900|Broke|Earlier step|700|old-carrier"},
        {"a failure that leaves the end",
         [](auto& db) {
             return fail_run(db, "r1",
                             {.from = {status::approval_required},
                              .summary = "Broke",
                              .failed_step = FailedStepLabel::text("Campaign image")});
         },
         {status::approval_required}, "failed|500|Broke|Campaign image|700|old-carrier"},
        {"a workflow run derived as running",
         [](auto& db) { return set_workflow_run_status(db, "r1", status::running, std::nullopt); }, k_unfinished_runs,
         "running|-|Earlier|Earlier step|700|this", "running|-|Earlier|Earlier step|700|old-carrier"},
        {"a workflow run derived as waiting for review",
         [](auto& db) { return set_workflow_run_status(db, "r1", status::approval_required, std::nullopt); },
         k_any_run_status - k_cancelled, "approval_required|-|Earlier|Earlier step|700|old-carrier"},
        {"a workflow run derived as completed",
         [](auto& db) { return set_workflow_run_status(db, "r1", status::completed, 900); },
         k_any_run_status - k_cancelled, "completed|900|Earlier|Earlier step|700|old-carrier"},
        {"a workflow run derived as failed",
         [](auto& db) { return set_workflow_run_status(db, "r1", status::failed, 900); },
         k_any_run_status - k_cancelled, "failed|900|Earlier|Earlier step|700|old-carrier"},
    };
    for (const Transition& transition : transitions)
        check(transition);
}

// A question that still blocks the run holds its completion back until it is answered.
TEST_F(RunTransitions, AnOpenBlockingQuestionHoldsTheCompletionBack) {
    put_run(status::paused);
    sql("INSERT INTO worker_information_requests (id, worker_id, worker_run_id, question, status, blocks_worker, "
        "dismissed, created_at) VALUES ('q1', 'w1', 'r1', 'Which size?', 'open', 1, 0, 1)");
    EXPECT_FALSE(MUST(complete_run_after_questions(db, "r1", "w1", 900)));
    EXPECT_EQ(run_line(), "paused|500|Earlier|Earlier step|700|old-carrier");
    sql("UPDATE worker_information_requests SET status='resumed'");
    EXPECT_TRUE(MUST(complete_run_after_questions(db, "r1", "w1", 900)));
    EXPECT_EQ(run_line(), "completed|500|-|Earlier step|700|old-carrier");
}

}  // namespace
}  // namespace tovik::run_records
