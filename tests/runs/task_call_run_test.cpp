// A parent task calling a local child task, driven by the engine itself: the call opens
// the child, the child runs on its own session, its result (or its failure, by the call's
// choice) comes back to the parent, and the call is paused, continued, stopped and
// retried as a whole through the run controls.

#include "runs/calls/child_call_start.h"

#include "ipc/call_harness.h"
#include "ipc/window_labels.h"
#include "runs/calls/task_call_run_view.h"
#include "task_call_run_support.h"

namespace tovik::runs {
namespace {

using testing::TaskCallRun;
using task_calls::testing::call_configuration;
using task_calls::testing::callable_snapshot;
using testing::failing_snapshot;

// The parent is driven once and then only watched: the child and the step after the call finish on
// background drives, so everything read before settle() returns could still be changing.
TEST_F(TaskCallRun, ACalledLocalTaskRunsAndItsResultFeedsTheParentsNextStep) {
    parent_run(call("stop"));
    ASSERT_EQ(drive("r1"), "ok");
    // settle() gives up after about five seconds and returns whatever status r1 has, so a stuck
    // run shows here as "running" or "paused" instead of hanging the test.
    ASSERT_EQ(settle("completed"), "completed");
    std::string child = child_id();
    EXPECT_EQ(text("SELECT status||' '||execution_mode||' '||trigger_type||' '||worker_id FROM worker_runs WHERE id=?1",
                   child),
              "completed call_task task_call called-task");
    EXPECT_EQ(invocation(), "completed");
    EXPECT_EQ(rows("SELECT worker_step_id||' '||status AS line FROM worker_step_runs WHERE worker_run_id='" + child +
                   "' ORDER BY position"),
              "a1 completed | a2 completed");
    // The seed bound by the call reached the child's first action, and the child's
    // declared output came back to the call step and on to the step connected to it.
    EXPECT_EQ(text("SELECT json_extract(config_json_snapshot,'$.items[0].name') FROM worker_step_runs WHERE "
                   "worker_run_id=?1 AND worker_step_id='a1'",
                   child),
              "Flat");
    EXPECT_EQ(text("SELECT json_extract(output_json,'$.listings[0].name') FROM worker_step_runs WHERE id='sr-call'"),
              "Flat");
    // The contract written by parent_run maps the call's "listings" to this step's "items", so the
    // same listing is found under a different key here than in the call step's output.
    EXPECT_EQ(text("SELECT json_extract(output_json,'$.items[0].name') FROM worker_step_runs WHERE id='sr-keep'"),
              "Flat");
    // Every attempt of the tree was charged to the parent's root: the call, the child's
    // two actions and the step after the call.
    EXPECT_EQ(text("SELECT invocations_used||' '||action_attempts_used FROM task_call_roots WHERE root_run_id='r1'"),
              "1 4");
    // The root's counter and the charge rows are separate records of the same attempts, so both
    // must come to 4.
    EXPECT_EQ(number("SELECT COUNT(*) FROM task_call_action_charges WHERE root_run_id='r1'"), 4);
}

// The child fails in the same way in each case, because its second action needs a "price" that the
// seed listings lack. Only the call's failureBehavior differs, so the differences in the end
// states come from that choice.
TEST_F(TaskCallRun, AFailingChildFollowsTheCallsFailureChoice) {
    // This is a second version of the same task. The call names it through the returned pin, while
    // the fixture's own pin still names the version that succeeds.
    records::CallableVersionPin failing = publish(failing_snapshot("called-task"), "failing-version");
    // After the behavior come the expected statuses of the parent run, its call step, the
    // invocation and worker w1. The child has no column because it ends as "failed" in each case.
    struct Case {
        const char* behavior;
        const char* parent;
        const char* call_step;
        const char* call;
        const char* worker;
    };
    // With "continue" the call step counts as completed and only the invocation records the
    // failure. With "pause" the step stays at waiting_for_child, so the call can still be settled
    // later.
    const Case cases[] = {
        {"stop", "failed", "failed", "failed", "needs_attention"},
        {"continue", "completed", "completed", "continued_failed", "active"},
        {"pause", "paused", "waiting_for_child", "needs_review", "needs_attention"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behavior);
        // The checks below read task_call_invocations without naming a run, so each case has to
        // start clear of the call made by the one before it.
        sql("UPDATE task_call_invocations SET status='cancelled'");
        sql("DELETE FROM worker_runs");
        // The case before leaves w1 as needs_attention or active. Putting back the values from
        // SetUp makes the status checked at the end the result of this case's run alone.
        sql("UPDATE workers SET status='running', next_run_at=7000 WHERE id='w1'");
        nlohmann::json configuration = call_configuration(failing);
        // failing_snapshot removes the second declared input, so the matching second binding has
        // to go too; otherwise the call would bind an input its version does not declare.
        configuration["inputBindings"].erase(1);
        configuration["failureBehavior"] = c.behavior;
        // No step follows the call, so the parent's end state depends on the call alone. The usual
        // next step requires "listings", which a failed child does not deliver.
        parent_run(configuration, false);
        ASSERT_EQ(drive("r1"), "ok");
        EXPECT_EQ(settle(c.parent), c.parent);
        EXPECT_EQ(text("SELECT status FROM worker_step_runs WHERE id='sr-call'"), c.call_step);
        EXPECT_EQ(text("SELECT status FROM task_call_invocations"), c.call);
        EXPECT_EQ(run_state(child_id()), "failed");
        EXPECT_EQ(text("SELECT status FROM workers WHERE id='w1'"), c.worker);
        // A continued failure still writes an output for the call step: call.status says "failed"
        // and outputs is an empty object, so the failure stays visible in a step marked completed.
        if (std::string(c.behavior) == "continue") {
            EXPECT_EQ(text("SELECT json_extract(output_json,'$.call.status')||' '||json(json_extract(output_json,"
                           "'$.outputs')) FROM worker_step_runs WHERE id='sr-call'"),
                      "failed {}");
        }
    }
}

// open_call never starts the child, so no background drive is at work and the states can be read
// right after the stop, without settle().
TEST_F(TaskCallRun, StoppingTheParentStopsItsChild) {
    parent_run(call("stop"));
    auto opened = open_call();
    ASSERT_TRUE(opened) << opened.error();
    auto answer = control("r1", "stop");
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(run_state("r1"), "cancelled");
    EXPECT_EQ(run_state("child-1"), "cancelled");
    EXPECT_EQ(invocation(),
              "cancelled Stopped by the user; any in-flight child website action may already have occurred");
    // Both child actions were still queued, and the parent's call step had already been admitted,
    // yet all of them end as skipped. The child's rows sort first because "child-1" comes before
    // "r1".
    EXPECT_EQ(rows("SELECT id||' '||status AS line FROM worker_step_runs ORDER BY worker_run_id, position"),
              "child-1:action:0 skipped | child-1:action:1 skipped | sr-call skipped | sr-keep skipped");
    // The parent's worker is no longer held by the run.
    EXPECT_EQ(text("SELECT status FROM workers WHERE id='w1'"), "active");
}

// One control on the parent moves both runs: pausing r1 also pauses the child and the invocation,
// and continuing r1 takes all three to completion.
TEST_F(TaskCallRun, APausedCallContinuesAsAWholeAndFinishes) {
    parent_run(call("stop"));
    ASSERT_TRUE(open_call());
    auto paused = control("r1", "pause");
    ASSERT_TRUE(paused.ok) << paused.error;
    EXPECT_EQ(invocation(), "paused");
    EXPECT_EQ(run_state("r1") + " " + run_state("child-1"), "paused paused");
    // Only the call's own controls move its runs: the child may not retry alone, the
    // parent never retries its child.
    EXPECT_EQ(control("r1", "retry").error,
              "Review the child task's recorded progress and retry from its own controls. Completed child actions "
              "will be kept.");
    // The child has not run any action yet, so continuing has to start it for the first time. That
    // work goes on in the background, which is why settle() is needed here but not after the
    // pause.
    auto continued = control("r1", "continue");
    ASSERT_TRUE(continued.ok) << continued.error;
    ASSERT_EQ(settle("completed"), "completed");
    EXPECT_EQ(invocation(), "completed");
    EXPECT_EQ(run_state("child-1"), "completed");
}

// The call is set to pause on failure, which leaves the child failed, the invocation in
// needs_review and the parent paused: the state from which the child can be retried.
TEST_F(TaskCallRun, AReviewedChildIsRetriedFromItsOwnControls) {
    records::CallableVersionPin failing = publish(failing_snapshot("called-task"), "failing-version");
    nlohmann::json configuration = call_configuration(failing);
    configuration["inputBindings"].erase(1);
    configuration["failureBehavior"] = "pause";
    parent_run(configuration, false);
    ASSERT_EQ(drive("r1"), "ok");
    ASSERT_EQ(settle("paused"), "paused");
    std::string child = child_id();
    ASSERT_EQ(text("SELECT status FROM task_call_invocations"), "needs_review");
    // The child's failed action is mended to copy a detail every listing has, then the
    // child is retried.
    sql("UPDATE worker_step_runs SET config_json_snapshot=replace(replace(config_json_snapshot,'\"price\"',"
        "'\"name\"'),'\"cost\"','\"name\"') WHERE worker_run_id=?1 AND status='failed'",
        child);
    // The retry names the child's run, not r1. The mended action now copies "name" to "name" where
    // it used to copy "price" to "cost".
    auto retried = control(child, "retry");
    ASSERT_TRUE(retried.ok) << retried.error;
    // settle() watches r1 although the control went to the child, so this also proves that the
    // finished child settles its call and sets the paused parent going again.
    ASSERT_EQ(settle("completed"), "completed") << invocation();
    EXPECT_EQ(invocation(), "completed");
    EXPECT_EQ(run_state(child), "completed");
    EXPECT_EQ(text("SELECT status FROM workers WHERE id='w1'"), "active");
}

TEST_F(TaskCallRun, OpeningACallRefusesWhatItMayNotStart) {
    // arrange is optional and changes stored rows once the call step has been admitted; request is
    // what is then passed to the open.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        OpenInvocationRequest request;
        std::string error;
    };
    // This request is acceptable as it stands. Its attempt number is 1 because each case admits
    // the call step of a fresh run once, which is why 2 counts as stale below.
    const OpenInvocationRequest plain{"call-1", "child-1", "r1", "sr-call", "local-run:r1", "local-run:child-1", 1, 10};
    // Works on a copy of plain, so a case differs from the acceptable request only in the field it
    // changes.
    auto with = [&](auto change) {
        OpenInvocationRequest request = plain;
        change(request);
        return request;
    };
    // The first cases spoil one field of the request. The later ones pass plain unchanged and
    // alter the database instead, so their refusal has to come from what is stored.
    std::vector<Case> cases = {
        {"an identity of 201 bytes", nullptr, with([](auto& r) { r.invocation_id = std::string(201, 'x'); }),
         "Invalid callable run identity"},
        {"an identity with a C1 control", nullptr, with([](auto& r) { r.child_run_id = "child\u0085"; }),
         "Invalid callable run identity"},
        {"no current attempt", nullptr, with([](auto& r) { r.parent_attempt = 0; }),
         "A callable invocation needs a current attempt and timestamp"},
        {"a stale attempt", nullptr, with([](auto& r) { r.parent_attempt = 2; }),
         "The parent call attempt is stale, paused, stopped, or not currently authorized to run"},
        {"a browser profile for a local child", nullptr, with([](auto& r) { r.child_profile_id = "p2"; }),
         "A local child needs its exact independent execution session."},
        {"a call of the parent's own task",
         [this] {
             // The request carries no configuration, so the target is changed in the call step's
             // saved snapshot, which is where the open finds it.
             nlohmann::json own = call("stop");
             own["target"]["taskId"] = "w1";
             sql("UPDATE worker_step_runs SET config_json_snapshot=?1 WHERE id='sr-call'", own.dump());
         },
         plain, "A child call must be one level deep and use a separate task and browser profile"},
        {"a call that does not wait for its result",
         [this] {
             nlohmann::json later = call("stop");
             later["waitForResult"] = false;
             sql("UPDATE worker_step_runs SET config_json_snapshot=?1 WHERE id='sr-call'", later.dump());
         },
         plain, "This call must wait for its result and declare a supported failure policy"},
        {"a root that used its 25 calls",
         [this] { sql("INSERT INTO task_call_roots VALUES ('r1', 25, 1, 1)"); }, plain,
         "This root run has exhausted its callable invocation or action-attempt budget"},
        {"a called task already running",
         [this] { add_run({.id = "busy", .worker_id = "called-task", .status = "running"}); }, plain,
         "The child's task or browser profile is already in use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sql("DELETE FROM worker_runs");
        // The budget case leaves r1's root at 25 calls. If that row stayed, the busy-task case
        // after it could be refused for its budget instead of for the running task.
        sql("DELETE FROM task_call_roots");
        parent_run(call("stop"));
        store::Database connection = MUST(store::open_database());
        // Admission comes before arrange, so the step is admitted with a sound configuration and
        // the refusal can only come from opening the call.
        AdmissionOutcome admitted = begin_step_attempt(connection, "local-run:r1", "r1");
        ASSERT_TRUE(std::holds_alternative<AdmittedStep>(admitted));
        if (c.arrange)
            c.arrange();
        // An immediate transaction takes SQLite's write lock at once, so it begins only after
        // arrange has written through the fixture. It is not committed, as nothing should be
        // opened.
        auto transaction = MUST(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        auto opened = open_task_call_invocation(connection, c.request, std::nullopt, {});
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), c.error);
    }
}

// Opening is repeatable for a call step: a second request with new ids gets the existing
// invocation back, provided it names the existing child's session.
TEST_F(TaskCallRun, OpeningTheSameCallStepAgainAnswersItsInvocation) {
    parent_run(call("stop"));
    ASSERT_TRUE(open_call());
    store::Database connection = MUST(store::open_database());
    auto transaction = MUST(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    OpenInvocationRequest again{"call-2", "child-2", "r1", "sr-call", "local-run:r1", "local-run:child-2", 1, 20};
    // The child's runtime names another child run, so this open does not own the call.
    EXPECT_EQ(open_task_call_invocation(connection, again, std::nullopt, {}).error(),
              "This call step already owns a different invocation; retries must review its existing child");
    // Only the session is corrected; the request still says "call-2" and "child-2". The match
    // therefore rests on the child's session, and the answer carries the stored ids, call-1 and
    // child-1.
    again.child_profile_id = "local-run:child-1";
    auto opened = open_task_call_invocation(connection, again, std::nullopt, {});
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->id + " " + opened->child_run_id, "call-1 child-1");
    // The repeated open answered from the existing row and added no second child run.
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_runs WHERE execution_mode='call_task'"), 1);
}

// The same invocation id resolves to the opposite side depending on which run asks: r1 gets the
// child, child-1 gets the parent.
TEST_F(TaskCallRun, EachSideOfACallLinksToTheOther) {
    parent_run(call("stop"));
    ASSERT_TRUE(open_call());
    store::Database connection = MUST(store::open_database());
    auto child = MUST(resolve_linked_call_run(connection, "local-run:r1", "r1", "call-1"));
    EXPECT_EQ(child.profile_id + " " + child.run_id + " " + child.worker_id, "local-run:child-1 child-1 called-task");
    EXPECT_TRUE(child.local);
    auto parent = MUST(resolve_linked_call_run(connection, "local-run:child-1", "child-1", "call-1"));
    EXPECT_EQ(parent.run_id + " " + parent.worker_id, "r1 w1");
    // Both values belong to this call, but the session is the parent's and the run is the child's.
    // They must name the same side, or the link is refused.
    EXPECT_EQ(resolve_linked_call_run(connection, "local-run:r1", "child-1", "call-1").error(),
              "This invocation does not belong to the run shown in this browser.");
    EXPECT_EQ(resolve_linked_call_run(connection, "local-run:r1", "r1", "nothing").error(),
              "This callable invocation is unavailable");
}

// Dispatches `open_task_call_run` from `label` showing `url`, running the shell's posted
// window work until it answers.
std::string open_linked_run(ipc::CommandTable& table, platform::shell::AppHandle app,
                            platform::shell::headless::HeadlessShell& shell, const std::string& label,
                            const std::string& url) {
    // The body is the same for each caller; only the window label and its address vary, so a
    // different answer comes from where the request was made.
    nlohmann::json body = {{"profileId", "local-run:r1"}, {"expectedRunId", "r1"}, {"invocationId", "call-1"}};
    auto test_call = ipc::testing::make_call(label, url, "open_task_call_run", body.dump().c_str());
    test_call.call.app = app;
    EXPECT_TRUE(table.dispatch_command(test_call.call));
    // Waits for at least ten seconds (2000 turns of 5 ms). If no answer arrives, the loop ends and
    // the caller's comparison fails on the description.
    for (int i = 0; i < 2000; ++i) {
        {
            // The lock is held only for this look and released before the posted work runs,
            // because that work may have to take it to store the answer.
            std::lock_guard lock(test_call.answer->mutex);
            if (test_call.answer->kind)
                break;
        }
        shell.run_posted();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return test_call.answer->describe();
}

TEST_F(TaskCallRun, TheParentsBrowserControlsOpenTheLocalChildInTheWorkspace) {
    register_task_call_run_commands(table);
    parent_run(call("stop"));
    ASSERT_TRUE(open_call());
    // The profile in the address is percent-encoded: local-run%3Ar1 reads as local-run:r1, the
    // same session as in the window label and the request body.
    const std::string controls = "tovik://localhost/src/browser.html?profile=local-run%3Ar1";
    EXPECT_EQ(open_linked_run(table, app(), headless_shell(), "workspace-shell", "tovik://localhost/index.html"),
              "error:Use this session's Tovik browser controls to manage its run.");
    EXPECT_EQ(open_linked_run(table, app(), headless_shell(), ipc::focused_shell_label("local-run:r1"), controls),
              "ok:null");
    // Exactly one event after two requests shows that the refused one from the workspace window
    // opened nothing.
    auto opened = events("tovik-open-run");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], nlohmann::json({{"runId", "child-1"}, {"workerId", "called-task"}}));
}

}  // namespace
}  // namespace tovik::runs
