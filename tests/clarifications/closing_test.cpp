// Skipping and cancelling questions, through the dispatcher, and the update claims that
// keep two changes of one question apart.

#include "questions/question_update_claims.h"
#include "runs/scheduler/run_schedule_resume.h"
#include "question_store.h"

namespace tovik::clarifications {
namespace {

// Written to safe_alternative_json as plain text. The first skip test expects the same text back
// in the event's metadata, so a change here means changing that expected string too.
constexpr std::string_view safe_alternative = R"({"id":"skip","label":"Continue without it"})";
// The draftId must stay equal to the id that add_draft inserts, or a question with this context
// points at no draft.
constexpr std::string_view draft_context = R"({"resumeKind":"message_draft","draftId":"d1"})";

// Fixture for closing questions. Helpers send skip and cancel through the dispatcher, and results
// are read back by SQL, so the tests check stored state as well as the command's reply.
class Closing : public testing::QuestionStore {
protected:
    // The worker starts with a next_run_at of 5 although its schedule is manual. A '-' read later
    // therefore shows that a command cleared the time, not that it was never set.
    void SetUp() override {
        add_worker({.id = "w1", .status = "needs_attention", .schedule_type = "manual", .next_run_at = 5});
        add_recipe("w1", "learning");
    }

    // Without a revision the current one is looked up at call time, so the skip matches the
    // question as it stands. Pass a revision read earlier to act on an outdated view of it.
    workers::testing::Answer skip(const std::string& id, std::optional<std::string> review_revision = std::nullopt) {
        return call(
            "skip_information_request",
            nlohmann::json{{"id", id}, {"reviewRevision", review_revision ? *review_revision : revision(id)}}.dump());
    }

    // Cancelling sends the id alone. Unlike a skip it carries no revision, so a changed question
    // text plays no part in these tests.
    workers::testing::Answer cancel(const std::string& id) {
        return call("cancel_information_request", nlohmann::json{{"id", id}}.dump());
    }

    // Sets both conditions for a skip: a stored alternative and can_continue. SkippingRefusals
    // shows that either one alone is refused.
    testing::QuestionRow skippable(std::string id) {
        return {.id = std::move(id), .safe_alternative = std::string(safe_alternative), .can_continue = true};
    }

    // A seller-message draft whose current version was made by the request ai-1.
    void add_draft(const std::string& validation_status) {
        // Two requests exist so their ids can be told apart: the draft row starts on ai-0 while
        // its version names ai-1. Finding ai-1 on the draft later proves it was taken from the
        // version.
        for (const char* request : {"ai-0", "ai-1"})
            sql("INSERT INTO ai_requests (id, skill_id, skill_version, prompt_id, prompt_version, provider_id, "
                "model_id, requested_capability, routing_reason, started_at, status, created_at) "
                "VALUES (?1, 'skill', 1, 'prompt', 1, 'mock', 'model', 'text', 'test', 1, 'completed', 1)",
                std::string(request));
        // Status, grounding status and request id all start at values that differ from those a
        // successful skip must leave, so an update that misses one of them shows up.
        sql("INSERT INTO message_drafts (id, worker_id, dismissed, current_version_id, status, grounding_status, "
            "ai_request_id, destination_type, destination_label, intent, source_summary, approved_input_json, "
            "created_at, updated_at) VALUES ('d1', 'w1', 0, 'v1', 'setup_required', 'pending', 'ai-0', 'seller', "
            "'Seller', 'initial_inquiry', '', '{}', 1, 1)");
        // The caller picks the validation status, which decides whether a skip has a grounded
        // version to fall back on.
        sql("INSERT INTO message_draft_versions (id, draft_id, version_number, origin, message_body, "
            "validation_status, validation_json, ai_request_id, created_at) "
            "VALUES ('v1', 'd1', 1, 'generation', 'Hello', ?1, '{}', 'ai-1', 1)",
            validation_status);
    }
};

TEST_F(Closing, SkippingTakesTheSafeAlternativeAndFreesTheTask) {
    add_question(skippable("q1"));
    auto skipped = skip("q1");
    ASSERT_TRUE(skipped.ok) << skipped.error;
    EXPECT_EQ(skipped.value, nullptr);
    // In SQLite, joining a NULL with || makes the whole result NULL. The final 1 therefore proves
    // that both times are set as well as equal.
    EXPECT_EQ(text("SELECT status||' '||answer_scope||' '||(resolved_at=resumed_at) FROM worker_information_requests"),
              "skipped safe_alternative 1");
    // A manual schedule has no next run.
    EXPECT_EQ(text("SELECT status||' '||COALESCE(next_run_at,'-') FROM workers"), "active -");
    // safeAlternative is kept as a string holding JSON, not as a nested object, which is why its
    // inner quotes are escaped in the expected text.
    EXPECT_EQ(text("SELECT event_type||' '||message||' '||metadata_json FROM activity_events"),
              "information_skipped Tovik continued using the safe alternative. "
              R"({"requestId":"q1","safeAlternative":"{\"id\":\"skip\",\"label\":\"Continue without it\"}"})");
}

TEST_F(Closing, SkippingRefusals) {
    add_question(skippable("q-stale"));
    // The revision must be read before the UPDATE below. Read afterwards, it would match the
    // changed question and the stale case would no longer be stale.
    std::string shown = revision("q-stale");
    sql("UPDATE worker_information_requests SET question='Changed?' WHERE id='q-stale'");
    // This row and the next each lack one half of what a skip needs: first the alternative, then
    // the permission to continue. Both get the same refusal.
    add_question({.id = "q-no-alternative", .can_continue = true});
    add_question({.id = "q-not-allowed", .safe_alternative = std::string(safe_alternative)});
    add_question(skippable("q-answered"));
    sql("UPDATE worker_information_requests SET status='answered' WHERE id='q-answered'");
    struct Case {
        const char* id;
        // Left empty, skip fetches the current revision, so a mismatch cannot be what refuses
        // those cases. The answered question gets the made-up value 'any' and still reports that
        // it is closed, so its status takes precedence over the revision.
        std::optional<std::string> revision;
        std::string error;
    } cases[] = {
        {"q-stale", shown, "The question changed. Review the current question before continuing."},
        {"q-no-alternative", {}, "This task cannot safely continue without an answer"},
        {"q-not-allowed", {}, "This task cannot safely continue without an answer"},
        {"q-answered", "any", "This question has been closed or dismissed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(skip(c.id, c.revision).error, c.error);
    }
    // Three questions are still open and one is answered, which makes 4: no refusal changed a
    // status.
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_information_requests WHERE status IN ('open','answered')"), 4);
    EXPECT_EQ(text("SELECT status FROM workers"), "needs_attention");
}

// q2 keeps the defaults of QuestionRow, open and blocking, so the worker must go on waiting after
// q1 is skipped.
TEST_F(Closing, SkippingOneOfTwoBlockingQuestionsKeepsTheTaskWaiting) {
    add_question(skippable("q1"));
    add_question({.id = "q2"});
    ASSERT_TRUE(skip("q1").ok);
    EXPECT_EQ(text("SELECT status FROM workers"), "needs_attention");
}

TEST_F(Closing, SkippingADraftQuestionPutsTheGroundedDraftBackAndCompletesItsRun) {
    add_run({.id = "r1", .worker_id = "w1", .status = "paused"});
    // Starts from a question that may be skipped, so the first refusal below can come only from
    // the state of the draft.
    testing::QuestionRow row = skippable("q1");
    row.run_id = "r1";
    row.context = draft_context;
    add_question(row);
    add_draft("draft");
    EXPECT_EQ(skip("q1").error, "There is no grounded draft to keep. Answer the question or cancel the revision.");
    // The refusal must leave the question open, because the same question is skipped again once
    // its version is grounded.
    EXPECT_EQ(status_of("q1"), "open");

    // Changes the version and not the draft row. The values the draft shows after the skip are
    // therefore the work of the command.
    sql("UPDATE message_draft_versions SET validation_status='grounded_review_required'");
    ASSERT_TRUE(skip("q1").ok);
    // The version's validation status becomes the draft's grounding status, and its request ai-1
    // replaces ai-0.
    EXPECT_EQ(text("SELECT status||' '||grounding_status||' '||ai_request_id FROM message_drafts"),
              "ready_for_review grounded_review_required ai-1");
    // The paused run ends as completed with no error summary, unlike a cancelled question, whose
    // run ends as cancelled with one.
    EXPECT_EQ(text("SELECT status||' '||COALESCE(error_summary,'-') FROM worker_runs"), "completed -");
}

// Closing covers the other pending questions of the same run whatever form they are in: q2 is
// already answered and q3 is dismissed. q-other shares the worker but has no run, so it stays
// open.
TEST_F(Closing, CancellingAPausedRunsQuestionClosesTheRunAndItsOtherQuestions) {
    add_run({.id = "r1", .worker_id = "w1", .status = "paused"});
    add_question({.id = "q1", .run_id = "r1"});
    add_question({.id = "q2", .run_id = "r1", .status = "answered"});
    add_question({.id = "q3", .run_id = "r1"});
    add_question({.id = "q-other"});
    sql("UPDATE worker_information_requests SET dismissed=1 WHERE id='q3'");
    ASSERT_TRUE(cancel("q1").ok);
    // The inner SELECT fixes the order in which group_concat sees the rows. q-other comes first
    // because '-' sorts before '1'.
    EXPECT_EQ(text("SELECT group_concat(id||'='||status, ' ') FROM (SELECT * FROM worker_information_requests "
                   "ORDER BY id)"),
              "q-other=open q1=cancelled q2=cancelled q3=cancelled");
    EXPECT_EQ(text("SELECT status||' '||error_summary||' '||(completed_at IS NOT NULL) FROM worker_runs"),
              "cancelled Cancelled while waiting for information 1");
    EXPECT_EQ(text("SELECT status||' '||COALESCE(next_run_at,'-') FROM workers"), "paused -");
    // Three questions are closed but one event is written, for the question the user cancelled. A
    // second event would appear after a ' | '.
    EXPECT_EQ(text("SELECT group_concat(event_type||' '||worker_run_id||' '||message||' '||metadata_json, ' | ') "
                   "FROM activity_events"),
              R"(information_cancelled r1 The paused task was cancelled. {"requestId":"q1"})");
}

// The cancelled run ends whole, as a stop ends it: its running step and that step's
// attempt, the steps still queued and its local session, none left under way.
TEST_F(Closing, CancellingAPausedRunsQuestionEndsEverythingTheRunHadUnderWay) {
    add_run({.id = "r1", .worker_id = "w1", .status = "paused"});
    // The session starts in 'pause', so the 'idle' read at the end shows that cancelling reset it.
    sql("INSERT INTO local_execution_sessions (run_id, runtime_id, worker_id, control_state, updated_at) "
        "VALUES ('r1', 'local-run:r1', 'w1', 'pause', 1)");
    // One step for each situation a run can leave behind here: finished, under way and not yet
    // started. The finished one must come through unchanged.
    add_step_run("sr0", "r1", "s0", 0, "completed");
    add_step_run("sr1", "r1", "s1", 1, "running");
    add_step_run("sr2", "r1", "s2", 2, "queued");
    // ?1 is used for both ids and for the status: 'sr0' gives the attempt sr0-a1 as completed,
    // 'sr1' gives sr1-a1 as running. The queued sr2 has no attempt.
    for (const char* step_run : {"sr0", "sr1"})
        sql("INSERT INTO worker_step_attempts (id, worker_step_run_id, worker_run_id, attempt_number, status, "
            "started_at, created_at) VALUES (?1 || '-a1', ?1, 'r1', 1, CASE ?1 WHEN 'sr0' THEN 'completed' ELSE "
            "'running' END, 1, 1)",
            std::string(step_run));
    // The attempts were inserted directly, so the counters on their steps are brought into line by
    // hand.
    sql("UPDATE worker_step_runs SET attempt_count=1 WHERE id IN ('sr0','sr1')");
    add_question({.id = "q1", .run_id = "r1"});
    ASSERT_TRUE(cancel("q1").ok);
    EXPECT_EQ(text("SELECT status||' '||error_summary||' '||(completed_at IS NOT NULL) FROM worker_runs"),
              "cancelled Cancelled while waiting for information 1");
    // Steps and attempts carry this text, while the run itself keeps its own summary about waiting
    // for information.
    const std::string stopped = "Stopped by the user; any in-flight website action may already have occurred.";
    // The 0 after sr0 means its completed_at is still empty, as the setup left it: a finished step
    // is not stamped again. The two unfinished steps get the message and a time.
    EXPECT_EQ(text("SELECT group_concat(line, ' | ') FROM (SELECT id||' '||status||' '||COALESCE(error_message,'-')||"
                   "' '||(completed_at IS NOT NULL) AS line FROM worker_step_runs ORDER BY position)"),
              "sr0 completed - 0 | sr1 skipped " + stopped + " 1 | sr2 skipped " + stopped + " 1");
    EXPECT_EQ(text("SELECT group_concat(line, ' | ') FROM (SELECT id||' '||status||' '||COALESCE(error_message,'-')||"
                   "' '||(completed_at IS NOT NULL) AS line FROM worker_step_attempts ORDER BY id)"),
              "sr0-a1 completed - 0 | sr1-a1 skipped " + stopped + " 1");
    EXPECT_EQ(text("SELECT control_state FROM local_execution_sessions"), "idle");
    EXPECT_EQ(text("SELECT status||' '||COALESCE(next_run_at,'-') FROM workers"), "paused -");
    EXPECT_EQ(status_of("q1"), "cancelled");
}

// Here the run is running, not paused, so cancelling must leave the run and its second question
// alone. The worker is still paused, because q1 blocks it.
TEST_F(Closing, CancellingWithoutAPausedRunClosesOnlyTheQuestion) {
    add_run({.id = "r1", .worker_id = "w1", .status = "running"});
    add_question({.id = "q1", .run_id = "r1"});
    add_question({.id = "q2", .run_id = "r1"});
    add_question({.id = "q-alone"});
    add_question({.id = "q-draft", .blocks_worker = false});
    ASSERT_TRUE(cancel("q1").ok);
    EXPECT_EQ(text("SELECT status FROM worker_runs"), "running");
    EXPECT_EQ(status_of("q2"), "open");
    EXPECT_EQ(text("SELECT status FROM workers"), "paused");

    // Puts the worker back to active so that a change made by the next cancel would be seen.
    // q-draft does not block the worker and must leave it active.
    sql("UPDATE workers SET status='active'");
    ASSERT_TRUE(cancel("q-draft").ok);
    EXPECT_EQ(text("SELECT status FROM workers"), "active");
    // Newest first, because the cancel of q1 has already written an event of its own.
    EXPECT_EQ(text("SELECT message FROM activity_events ORDER BY rowid DESC"), "The draft revision was cancelled.");
    ASSERT_TRUE(cancel("q-alone").ok);
    // q-alone has no run, so closing it must not reach q2, which belongs to r1 and the same
    // worker.
    EXPECT_EQ(status_of("q2"), "open");
}

TEST_F(Closing, OnlyPendingQuestionsCanBeCancelled) {
    // The status doubles as the question's id, which keeps the ids unique across the loop.
    for (const char* status : {"cancelled", "skipped", "resumed", "resolved"}) {
        SCOPED_TRACE(status);
        add_question({.id = status, .status = status});
        EXPECT_EQ(cancel(status).error, "This clarification is no longer active");
    }
    // Dismissing hides nothing from a cancel: the status is still open, so the question can be
    // closed.
    add_question({.id = "q-dismissed"});
    sql("UPDATE worker_information_requests SET dismissed=1 WHERE id='q-dismissed'");
    EXPECT_TRUE(cancel("q-dismissed").ok);
}

TEST_F(Closing, AQuestionStepsQuestionIsCancelledByStoppingItsRun) {
    add_run({.id = "r1", .worker_id = "w1", .status = "paused"});
    add_step_run("sr1", "r1", "s1", 0, "waiting");
    add_question({.id = "q1", .run_id = "r1"});
    // This row ties the question to a step of the run, and with it the cancel goes through run
    // control. The earlier paused-run tests have no such row, and there the cancel closes the run
    // without needing that route.
    sql("INSERT INTO workflow_question_attempts (request_id, step_run_id, attempt) VALUES ('q1', 'sr1', 1)");
    // Without an execution session the run cannot be stopped.
    EXPECT_EQ(cancel("q1").error, "The question lost its execution session.");
    sql("INSERT INTO local_execution_sessions (run_id, runtime_id, worker_id, control_state, updated_at) "
        "VALUES ('r1', 'local-run:r1', 'w1', 'needs_attention', 1)");
    ASSERT_TRUE(cancel("q1").ok);
    // Run control stopped the run, and the run's end closed the question at that time.
    EXPECT_EQ(text("SELECT status FROM worker_runs"), "cancelled");
    // An answer of 1 needs both times to be set and equal, so the question was closed with the run
    // and not in a separate change.
    EXPECT_EQ(text("SELECT q.status||' '||(q.resolved_at=r.completed_at) FROM worker_information_requests q JOIN "
                   "worker_runs r ON r.id=q.worker_run_id"),
              "cancelled 1");
    // The direct way of cancelling writes this event. When the run is stopped instead, none is
    // written.
    EXPECT_EQ(number("SELECT COUNT(*) FROM activity_events WHERE event_type='information_cancelled'"), 0);
}

TEST_F(Closing, AQuestionBeingUpdatedRefusesEveryOtherChange) {
    add_question(skippable("q1"));
    add_question({.id = "q2", .status = "answered"});
    // answer_json holds JSON text, so the string a is stored with its quotes.
    sql("UPDATE worker_information_requests SET answer_json='\"a\"' WHERE id='q2'");
    const std::string busy = "This question is already being updated.";
    {
        // The claim lasts as long as this object, so it must stay in a named variable. It is given
        // back at the closing brace, and the calls after the block depend on that.
        auto claim = MUST(questions::claim_question_update("q1"));
        EXPECT_EQ(questions::claim_question_update("q1").error(), busy);
        EXPECT_EQ(skip("q1").error, busy);
        EXPECT_EQ(cancel("q1").error, busy);
        // Succeeds while q1 is still claimed, so claims are kept per question and do not block one
        // another.
        auto other = MUST(questions::claim_question_update("q2"));
        EXPECT_EQ(call("retry_information_request", R"({"id":"q2"})").error, busy);
    }
    EXPECT_EQ(status_of("q1"), "open");
    // The claim is a temporary that ends with this statement. Held in a variable, it would make
    // the skip on the next line fail as busy.
    EXPECT_TRUE(questions::claim_question_update("q1").has_value());
    EXPECT_TRUE(skip("q1").ok);
    EXPECT_TRUE(call("retry_information_request", R"({"id":"q2"})").ok);
}

}  // namespace
}  // namespace tovik::clarifications

namespace tovik::clarifications {
namespace {

// A question changes its worker while a run holds the worker's schedule to give back: the
// run's later end keeps what the question, or the user, chose.
class QuestionsAndRunEnds : public testing::QuestionStore {
protected:
    void SetUp() override {
        add_worker({.id = "w1", .status = "active", .schedule_type = "hourly", .next_run_at = 9000});
        add_recipe("w1");
        add_run({.id = "r1", .worker_id = "w1", .status = "running"});
        sql("UPDATE worker_runs SET completed_at=NULL");
        // Must come before any question is asked, so that what is saved is the active hourly
        // schedule with its next run at 9000.
        MUST(runs::save_run_schedule_resume_state(db, "r1"));
    }

    // Ends the run by SQL and then restores the schedule directly. The result is the worker's
    // status followed by 1 if a next run is set, or 0 if not.
    std::string after_run_end() {
        sql("UPDATE worker_runs SET status='completed', completed_at=1");
        MUST(runs::restore_worker_schedule_after_run(db, "r1", store::now_ms(), runs::LastRun::keep));
        return text("SELECT status||' '||(next_run_at IS NOT NULL) FROM workers");
    }

    std::string ask() {
        auto asked = call("request_worker_information",
                          R"({"input":{"workerId":"w1","workerRunId":"r1","question":"Which city?"}})");
        // EXPECT is used because ASSERT returns without a value, which does not compile in a
        // function returning a string.
        EXPECT_TRUE(asked.ok) << asked.error;
        return asked.value["id"];
    }
};

TEST_F(QuestionsAndRunEnds, AWaitingQuestionOutlivesItsRun) {
    ask();
    EXPECT_EQ(after_run_end(), "needs_attention 0");
}

// The answer frees the worker before the run ends, so the end of the run leaves it active with a
// next run.
TEST_F(QuestionsAndRunEnds, AnAnsweredQuestionGivesTheScheduleBack) {
    std::string id = ask();
    ASSERT_TRUE(answer(id, R"("Lisbon")").ok);
    EXPECT_EQ(after_run_end(), "active 1");
}

TEST_F(QuestionsAndRunEnds, CancellingKeepsTheTaskPausedAfterItsRunEnds) {
    std::string id = ask();
    // Puts the run in the running state, where a cancel leaves it alone. With a paused run the
    // cancel would end the run itself, and there would be no later end to test.
    sql("UPDATE worker_runs SET status='running'");
    ASSERT_TRUE(call("cancel_information_request", nlohmann::json{{"id", id}}.dump()).ok);
    EXPECT_EQ(text("SELECT status FROM worker_runs"), "running");
    // The saved schedule was active, yet the worker stays paused with no next run: the user's
    // cancel outranks it.
    EXPECT_EQ(after_run_end(), "paused 0");
}

}  // namespace
}  // namespace tovik::clarifications
