// The end of a task call: the budget charge of the child's attempts, the decision a child's
// new state makes of its call, and the settlement that resumes or stops the parent.

#include "runs/calls/task_call_settlement.h"

#include "run_test_support.h"
#include "runs/advance/step_admission.h"
#include "runs/local/step_inputs.h"
#include "task_calls/task_call_test_support.h"

namespace tovik::runs {
namespace {

// Settles the call of a child run whose end is arranged with plain SQL, then compares the decision
// and the stored state of parent, child, browsers and call. Most cases go through settle(), which
// turns the result into a string: the decision's name from this switch, or the error text. state()
// then gives a one-line snapshot to hold against the expected text. Two cases use
// settle_task_call_child_run, which starts from the child's run id and also moves the parent on.
// The last two read, through load_preceding_step_items, what a settled or frozen call hands to a
// step. The child's rows must be arranged before settling, because the decision is taken from what
// the store holds.
const char* settlement_name(CallSettlement settlement) {
    switch (settlement) {
    case CallSettlement::none: return "none";
    case CallSettlement::already_settled: return "already_settled";
    case CallSettlement::completed: return "completed";
    case CallSettlement::continued: return "continued";
    case CallSettlement::needs_review: return "needs_review";
    case CallSettlement::failed: return "failed";
    case CallSettlement::cancelled: return "cancelled";
    }
    return "?";
}

// The cases lean on rows the base store arranges: parent run r1 on profile p1, held in step run
// sr-call with attempt a-call and followed by sr-next, and the run "child" on p2 with step run
// sr-child, joined by the invocation "call". Renaming one of these ids there breaks the literals
// here.
class TaskCallSettlement : public task_calls::testing::CallTreeStore<testing::RunStore> {
protected:
    // The child ran its two actions: "collect" provided the listing and "limit" kept it.
    void complete_child() {
        sql("UPDATE worker_step_runs SET status='completed', plan_step_id='collect' WHERE id='sr-child'");
        add_step_run("sr-limit", "child", "st-child", 1, "completed");
        // The settlement needs both JSON columns: the contract must declare the items port and the
        // output must hold a value for it. The review cases below take one away at a time and get
        // a different message for each.
        sql("UPDATE worker_step_runs SET plan_step_id='limit', worker_step_id='a2', step_type_snapshot='limit_items', "
            "contract_json_snapshot='{\"produces\":[\"items\"]}', output_json='{\"items\":[{\"name\":\"Flat\"}]}' "
            "WHERE id='sr-limit'");
        sql("UPDATE worker_runs SET status='completed', completed_at=5 WHERE id='child'");
    }

    // The decision inside a savepoint of the test's connection (so inside a case's own
    // savepoint too), rolled back unless `keep`: its name or error.
    std::string settle(bool keep = false) {
        // Savepoints nest, so a case can wrap this one in its own and still undo a kept
        // settlement. ROLLBACK TO undoes the writes but leaves the savepoint open, so the RELEASE
        // is needed on both paths.
        sql("SAVEPOINT settle");
        auto settled = settle_task_call_invocation(db, "call", 9000);
        if (!keep)
            sql("ROLLBACK TO settle");
        sql("RELEASE settle");
        // An error comes back as its message, so a refusal and a decision are compared the same
        // way. With keep set, the savepoint is released on an error too, without a rollback.
        return settled ? settlement_name(*settled) : settled.error();
    }

    // Five parts separated by slashes: the runs, the call step, its attempt, the browsers and the
    // invocation. The COALESCE calls matter because joining NULL with || gives NULL in SQLite and
    // would lose the whole line. The invocation is read without a WHERE, which relies on the store
    // holding a single call.
    std::string state() {
        return rows("SELECT id||' '||status||' '||COALESCE(error_summary,'-') AS line FROM worker_runs ORDER BY id") +
               " / " + text("SELECT status||' '||COALESCE(output_json,'-') FROM worker_step_runs WHERE id='sr-call'") +
               " / " + text("SELECT status FROM worker_step_attempts WHERE id='a-call'") + " / " +
               rows("SELECT profile_id||' '||control_state AS line FROM browser_runtime_state ORDER BY 1") + " / " +
               text("SELECT status||' '||COALESCE(error_message,'-') FROM task_call_invocations");
    }
};

// The same failed child is settled under three behaviours. "pause" holds the parent for review
// with its step and attempt still open, "continue" completes the step and lets r1 run on, and
// "stop" fails step, attempt and run. The child's browser p2 stays as it was in all three.
TEST_F(TaskCallSettlement, AFailedChildFollowsTheCallsFailureBehaviour) {
    sql("UPDATE worker_runs SET status='failed', error_summary='Site refused' WHERE id='child'");
    // Compared as exact text, so the alphabetical key order counts. The step that reads this
    // output finds the failure under "call" and an empty "outputs".
    const std::string continued_output =
        R"({"call":{"childRunId":"child","error":"Site refused","invocationId":"call","status":"failed"},"outputs":{}})";
    // A second settlement of a finished call answers already_settled, the default here. The
    // "pause" case overrides it with none, because a call in review has not been settled yet and
    // waits for the user.
    struct Case {
        const char* behaviour;
        const char* settlement;
        std::string state;
        const char* again = "already_settled";
    } cases[] = {
        {"pause", "needs_review",
         "child failed Site refused | r1 paused Site refused / waiting_for_child - / running / p1 needs_attention | "
         "p2 running / needs_review Site refused", "none"},
        {"continue", "continued",
         "child failed Site refused | r1 running - / completed " + continued_output +
             " / completed / p1 running | p2 running / continued_failed Site refused"},
        {"stop", "failed",
         "child failed Site refused | r1 failed Site refused / failed - / failed / p1 needs_attention | p2 running / "
         "failed Site refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // The savepoint gives each behaviour the same start: the settlement kept inside it is
        // undone with the reopened call, while the failed child set up before the loop remains.
        sql("SAVEPOINT arrange");
        reopen_call(c.behaviour);
        EXPECT_EQ(settle(true), c.settlement);
        EXPECT_EQ(state(), c.state);
        // Settling twice must not change the outcome, since the same child's end can be reported
        // again. This second call is rolled back by settle() itself.
        EXPECT_EQ(settle(), c.again);
        sql("ROLLBACK TO arrange");
        sql("RELEASE arrange");
    }
    // Without a summary of its own the child's failure has the default sentence.
    sql("UPDATE worker_runs SET error_summary=NULL WHERE id='child'");
    // The loop's rollbacks brought back the fixture's own call, which behaves as "pause"; hence
    // the review.
    EXPECT_EQ(settle(true), "needs_review");
    EXPECT_EQ(text("SELECT error_message FROM task_call_invocations"), "The child task failed; review its run evidence");
    EXPECT_EQ(settle(), "none");
}

// A cancelled child is not treated as a failure: the call does not go to review, and r1 is
// cancelled with it. The call step and its attempt become skipped and both browsers idle. The
// message is stored on the parent and the call, while the child's own summary stays empty.
TEST_F(TaskCallSettlement, AStoppedChildCancelsTheCallWithItsParent) {
    sql("UPDATE worker_runs SET status='cancelled' WHERE id='child'");
    EXPECT_EQ(settle(true), "cancelled");
    const std::string message = "The child was stopped; the parent call was cancelled";
    EXPECT_EQ(state(), "child cancelled - | r1 cancelled " + message + " / skipped - / skipped / p1 idle | p2 idle / "
                       "cancelled " + message);
    // The parent's later step must be closed as well, or a cancelled run would keep a step that
    // still looks runnable.
    EXPECT_EQ(text("SELECT status FROM worker_step_runs WHERE id='sr-next'"), "skipped");
}

// While the call is paused, a completed child has to wait for the user to continue, so the
// settlement answers none and writes nothing. A failed child is moved to review at once, as there
// is nothing left to continue.
TEST_F(TaskCallSettlement, APausedCallMovesOnlyWhenItsChildFailedOrStopped) {
    sql("UPDATE task_call_invocations SET status='paused'");
    sql("UPDATE worker_runs SET status='paused' WHERE id='r1'");
    // The call, the parent run and the parent's browser are paused together, so the settlement
    // meets a parent whose three records agree.
    sql("UPDATE browser_runtime_state SET control_state='paused' WHERE profile_id='p1'");
    complete_child();
    std::string before = state();
    EXPECT_EQ(settle(true), "none");
    EXPECT_EQ(state(), before);

    // The call is still paused here because the settlement above wrote nothing. With the summary
    // cleared, the sentence used is the one for a failure during a pause, which differs from the
    // default for an active call.
    sql("UPDATE worker_runs SET status='failed', error_summary=NULL WHERE id='child'");
    EXPECT_EQ(settle(true), "needs_review");
    EXPECT_EQ(text("SELECT status||' '||error_message FROM task_call_invocations"),
              "needs_review The child failed while paused; review its evidence");
}

// A call is current while its parent attempt is open. Once a-call has ended, the child's result
// has no step to go to, so the settlement returns an error instead of a decision.
TEST_F(TaskCallSettlement, ASettlementOfAParentThatMovedOnIsRefusedBeforeAnyWrite) {
    sql("UPDATE worker_runs SET status='failed' WHERE id='child'");
    sql("UPDATE worker_step_attempts SET status='failed' WHERE id='a-call'");
    std::string before = state();
    EXPECT_EQ(settle(), "The parent call is no longer current; this callback cannot change it");
    EXPECT_EQ(state(), before);
    // With the attempt open again and the child still running, the answer is none: the call is
    // current, but there is no end to settle yet.
    sql("UPDATE worker_step_attempts SET status='running' WHERE id='a-call'");
    sql("UPDATE worker_runs SET status='running' WHERE id='child'");
    EXPECT_EQ(settle(), "none");
}

// The child's port and the parent's output have different names. The items of sr-limit,
// [{"name":"Flat"}], arrive in the parent's step as "listings", and the provenance entry of that
// name records the run, step and port they came from.
TEST_F(TaskCallSettlement, ACompletedChildHandsItsDeclaredOutputsToTheParentStep) {
    complete_child();
    EXPECT_EQ(settle(true), "completed");
    // Taken from the frozen call rather than written out, so a change to the called version in the
    // test support does not break the expected text.
    std::string digest = task_calls::testing::frozen_call().version_digest;
    std::string result =
        R"({"call":{"childRunId":"child","invocationId":"call","status":"completed","target":{"digest":")" + digest +
        R"(","taskId":"called-task","versionId":"called-version"}},"listings":[{"name":"Flat"}],)"
        R"("provenance":{"listings":{"outputKey":"items","pointer":null,"runId":"child","stepId":"limit",)"
        R"("stepRunId":"sr-limit"}}})";
    EXPECT_EQ(state(), "child completed - | r1 running - / completed " + result +
                           " / completed / p1 running | p2 running / completed -");
    // The call keeps the same text as the step. This copy is the receipt that later reads of the
    // step's output are compared with.
    EXPECT_EQ(text("SELECT output_json FROM task_call_invocations"), result);
}

// A child marked completed is not taken at its word: unfinished steps, a missing output, a value
// of the wrong shape or a port its contract does not declare each send the call to review. The
// reason is written to both the call and the parent run.
TEST_F(TaskCallSettlement, ACompletedChildWhoseResultIsRefusedSendsTheCallToReview) {
    struct Case {
        const char* name;
        const char* arrange;
        std::string message;
    } cases[] = {
        {"unfinished action", "UPDATE worker_step_runs SET status='queued' WHERE id='sr-child'",
         "The child was marked complete with unfinished actions; review its run evidence"},
        {"required output missing", "UPDATE worker_step_runs SET output_json=NULL WHERE id='sr-limit'",
         "The child did not produce its required listings output."},
        {"output of the wrong type",
         "UPDATE worker_step_runs SET output_json='{\"items\":[{\"title\":\"Flat\"}]}' WHERE id='sr-limit'",
         "value[0] contains an undeclared field."},
        {"undeclared contract", "UPDATE worker_step_runs SET contract_json_snapshot='{}' WHERE id='sr-limit'",
         "The frozen source contract does not declare its items output port"},
    };
    // Done once, outside the savepoints, so each case breaks one thing in an otherwise acceptable
    // child.
    complete_child();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sql("SAVEPOINT arrange");
        sql(c.arrange);
        EXPECT_EQ(settle(true), "needs_review");
        EXPECT_EQ(text("SELECT error_message FROM task_call_invocations"), c.message);
        EXPECT_EQ(text("SELECT status||' '||error_summary FROM worker_runs WHERE id='r1'"), "paused " + c.message);
        // The step stays waiting_for_child, so no output of the refused result reaches the
        // parent's later steps.
        EXPECT_EQ(text("SELECT status FROM worker_step_runs WHERE id='sr-call'"), "waiting_for_child");
        sql("ROLLBACK TO arrange");
        sql("RELEASE arrange");
    }
}

// The child's attempt is recorded under its own run id but charged to r1 as root, so a child
// cannot get a fresh budget by being a separate run.
TEST_F(TaskCallSettlement, AChildsAttemptsAreChargedToTheRootAndAnUncalledRunDoesNotStart) {
    auto admitted = begin_step_attempt(db, "p2", "child");
    ASSERT_TRUE(std::holds_alternative<AdmittedStep>(admitted));
    EXPECT_EQ(std::get<AdmittedStep>(admitted).attempt_number, 1);
    EXPECT_EQ(text("SELECT run_id||' '||root_run_id||' '||attempt_number FROM task_call_action_charges WHERE "
                   "step_run_id='sr-child'"),
              "child r1 1");
    EXPECT_EQ(number("SELECT action_attempts_used FROM task_call_roots"), 2);

    add_worker({.id = "orphan-task", .status = "active"});
    add_profile("p3");
    // Its execution mode says it was called, yet no invocation row names it. The runtime, the
    // active worker and the queued step are all there, so the missing call is what keeps it idle.
    add_run({.id = "orphan", .worker_id = "orphan-task", .status = "running", .execution_mode = "call_task"});
    add_runtime("p3", "orphan-task", "orphan");
    add_step_run("sr-orphan", "orphan", "st-child", 0, "queued");
    // A called run that no call names is not driven at all.
    auto refused = begin_step_attempt(db, "p3", "orphan");
    EXPECT_TRUE(std::holds_alternative<admission::Idle>(refused));
    // The refusal must come before the attempt row is written, or an idle run would be left with
    // an open attempt.
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_step_attempts WHERE worker_run_id='orphan'"), 0);
}

// Unlike settle(), this entry point takes a run id and finds the call itself. It also updates the
// parent's worker and publishes the run states, which the decision alone does not show here.
TEST_F(TaskCallSettlement, SettlingTheChildRunCommitsPublishesAndResumesOrHoldsTheParent) {
    // A run that is no child: nothing happens.
    MUST(settle_task_call_child_run(app(), "r1"));
    EXPECT_TRUE(events("focused-run-state").empty());

    // A failed child under "pause": the parent's worker needs attention, both states sent.
    sql("UPDATE worker_runs SET status='failed', error_summary='Site refused' WHERE id='child'");
    MUST(settle_task_call_child_run(app(), "child"));
    EXPECT_EQ(text("SELECT status||' '||COALESCE(next_run_at,'-') FROM workers WHERE id='w1'"), "needs_attention -");
    EXPECT_EQ(events("focused-run-state").size(), 2u);
    EXPECT_EQ(text("SELECT status FROM task_call_invocations"), "needs_review");
}

TEST_F(TaskCallSettlement, ACompletedChildResumesItsParentToTheEnd) {
    complete_child();
    // The results are read straight afterwards with no wait, so the case relies on the parent
    // being driven to its end before this returns.
    MUST(settle_task_call_child_run(app(), "child"));
    // The parent's next step ran under the root's budget and the parent run completed.
    EXPECT_EQ(rows("SELECT id||' '||status AS line FROM worker_step_runs WHERE worker_run_id='r1' ORDER BY id"),
              "sr-call completed | sr-next completed");
    EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id='r1'"), "completed");
    EXPECT_EQ(number("SELECT COUNT(*) FROM task_call_action_charges WHERE step_run_id='sr-next'"), 1);
    EXPECT_EQ(text("SELECT status FROM task_call_invocations"), "completed");
}

// Reading a call's output goes through two checks: the step's stored output must equal the call's
// receipt, and the pinned child version must declare the output that the connection names.
TEST_F(TaskCallSettlement, AParentStepConnectedToTheCallReceivesItsSettledOutput) {
    publish_called_version();
    complete_child();
    ASSERT_EQ(settle(true), "completed");
    // The connection finds its source by plan step id, so this must match fromStepId in the
    // contract set below.
    sql("UPDATE worker_step_runs SET plan_step_id='call-node' WHERE id='sr-call'");
    sql("UPDATE worker_step_runs SET contract_json_snapshot=?1 WHERE id='sr-next'",
        R"({"accepts":["items"],"incoming":[{"fromStepId":"call-node","outputKey":"listings","inputKey":"items"}]})");
    auto received = MUST(load_preceding_step_items(db, "r1", "sr-next"));
    ASSERT_TRUE(received);
    // The value leaves the call as "listings" and arrives under the connection's inputKey,
    // "items".
    EXPECT_EQ((*received)["items"], nlohmann::json::parse(R"([{"name":"Flat"}])"));
    EXPECT_EQ((*received)["callSource"],
              nlohmann::json::parse(R"({"childRunId":"child","invocationId":"call","outputKey":"listings"})"));
    EXPECT_EQ((*received)["itemProvenance"].size(), 1u);

    // The first case empties the listings in the step while the receipt still holds
    // [{"name":"Flat"}]. The second renames the output in the connection to "rows", which the
    // child version does not have.
    struct Case {
        const char* name;
        const char* arrange;
        std::string error;
    } cases[] = {
        {"output changed after the settlement",
         "UPDATE worker_step_runs SET output_json=json_set(output_json,'$.listings',json('[]')) WHERE id='sr-call'",
         "The child output differs from its settled receipt"},
        {"undeclared output",
         "UPDATE worker_step_runs SET contract_json_snapshot=replace(contract_json_snapshot,'listings','rows') "
         "WHERE id='sr-next'",
         "The pinned child version does not declare this output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sql("SAVEPOINT arrange");
        sql(c.arrange);
        auto refused = load_preceding_step_items(db, "r1", "sr-next");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), c.error);
        sql("ROLLBACK TO arrange");
        sql("RELEASE arrange");
    }
}

// The source step holds two items, Flat and Loft, but the call froze just Flat. Receiving Flat
// alone shows that the child works from the frozen value and not from the parent's present output.
TEST_F(TaskCallSettlement, AChildStepReceivesTheItemsItsCallFrozeForIt) {
    add_step_run("sr-source", "r1", "st-next", 5, "completed");
    sql("UPDATE worker_step_runs SET output_json='{\"items\":[{\"name\":\"Flat\"},{\"name\":\"Loft\"}]}', "
        "step_type_snapshot='create_items' WHERE id='sr-source'");
    sql("UPDATE worker_step_runs SET plan_step_id='collect' WHERE id='sr-child'");
    nlohmann::json injected = nlohmann::json::parse(
        R"([{"stepId":"collect","inputKey":"items","inputName":"seed","value":[{"name":"Flat"}]}])");
    // The run id is a parameter so that the same evidence can name the real parent or a foreign
    // run, leaving that one field as the difference between the accepted and the refused call.
    auto provenance_from = [](const char* run) {
        return nlohmann::json{{"seed",
                               {{"outputKey", "items"}, {"pointer", nullptr}, {"runId", run}, {"stepId", "source"},
                                {"stepRunId", "sr-source"}}}};
    };
    reopen_call("pause", task_calls::testing::frozen_call(injected, provenance_from("r1")));
    auto received = MUST(load_preceding_step_items(db, "child", "sr-child"));
    ASSERT_TRUE(received);
    EXPECT_EQ((*received)["items"], nlohmann::json::parse(R"([{"name":"Flat"}])"));
    EXPECT_EQ((*received)["callInput"]["inputName"], "seed");
    EXPECT_EQ((*received)["callInput"]["parentRunId"], "r1");
    EXPECT_EQ((*received)["itemProvenance"].size(), 1u);

    // The frozen value is unchanged, but its evidence names a run other than r1, and that alone is
    // enough to refuse it.
    reopen_call("pause", task_calls::testing::frozen_call(injected, provenance_from("elsewhere")));
    auto refused = load_preceding_step_items(db, "child", "sr-child");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The child's input evidence belongs to another parent run");

    // A step the call froze nothing for takes no input from the parent.
    reopen_call("pause", task_calls::testing::frozen_call());
    sql("UPDATE worker_step_runs SET contract_json_snapshot=NULL WHERE id='sr-child'");
    // MUST takes the success apart from an error; the false behind it is an empty optional,
    // meaning no input rather than a failed read.
    EXPECT_FALSE(MUST(load_preceding_step_items(db, "child", "sr-child")));
}

}  // namespace
}  // namespace tovik::runs
