// Asking the user one question, listing questions and dismissing them, through the
// dispatcher.

#include "question_store.h"

namespace tovik::clarifications {
namespace {

// Sends the ask, list and dismiss commands through the dispatcher and checks both the replies and
// the rows they leave behind. Every test starts with an active, scheduled worker w1 and its
// running run r1, so that pausing the run and holding the worker are visible changes. Asking
// validates the input, looks for a pending question that matches, and only then stores a new one
// and pauses the run. A refusal or a match therefore leaves the run running. Tests that need a
// question without those side effects seed it straight into the store.
class Asking : public testing::QuestionStore {
protected:
    void SetUp() override {
        // The next run is set so that the first test can see it being cleared.
        add_worker({.id = "w1", .status = "active", .next_run_at = 9000});
        add_recipe("w1");
        add_run({.id = "r1", .worker_id = "w1", .status = "running"});
    }

    // Fills in w1 only when workerId is absent. A case that passes an empty workerId keeps it and
    // so reaches "Task not found".
    workers::testing::Answer ask(nlohmann::json input) {
        if (!input.contains("workerId"))
            input["workerId"] = "w1";
        return call("request_worker_information", nlohmann::json{{"input", input}}.dump());
    }
};

TEST_F(Asking, AQuestionPausesItsRunAndHoldsItsWorker) {
    auto asked = ask({{"question", "  What is your budget?  "},
                      {"workerRunId", "r1"},
                      {"operationId", "op-1"},
                      {"allowedAnswerScopesJson", R"(["use_this_time","use_this_time"])"}});
    ASSERT_TRUE(asked.ok) << asked.error;
    const auto& request = asked.value;
    // The record holds the trimmed question, while the event metadata checked further down keeps
    // the text as sent, outer spaces included.
    EXPECT_EQ(request["question"], "What is your budget?");
    EXPECT_EQ(request["status"], "open");
    EXPECT_EQ(request["blocksWorker"], true);
    // This type, the empty choices and the empty context are defaults, since the input names none
    // of them.
    EXPECT_EQ(request["expectedAnswerType"], "short_text");
    // A repeated scope is accepted and stored as sent, not reduced to one.
    EXPECT_EQ(request["allowedAnswerScopesJson"], R"(["use_this_time","use_this_time"])");
    EXPECT_EQ(request["suggestedChoicesJson"], "[]");
    EXPECT_EQ(request["contextJson"], "{}");
    EXPECT_EQ(request["workerRunId"], "r1");
    EXPECT_EQ(request["reviewRevision"].get<std::string>().size(), 64u);
    EXPECT_TRUE(request["id"].get<std::string>().starts_with("info_"));
    // The record's keys keep their declared order on the wire, every one present.
    EXPECT_TRUE(asked.text.starts_with(R"({"reviewRevision":")")) << asked.text;
    // An exact count, so adding or dropping a key of the record fails here even if its value is
    // null.
    EXPECT_EQ(request.size(), 31u);

    // The run is paused without an error summary, because waiting for an answer is not a failure.
    EXPECT_EQ(text("SELECT status||' '||COALESCE(error_summary,'-') FROM worker_runs WHERE id='r1'"), "paused -");
    // The next run of 9000 is cleared together with the status change, so a held worker keeps no
    // scheduled time.
    EXPECT_EQ(text("SELECT status||' '||COALESCE(next_run_at,'-') FROM workers WHERE id='w1'"), "needs_attention -");
    EXPECT_EQ(text("SELECT configuration_state FROM worker_recipes"), "learning");
    // Ids that were not given appear in the metadata as null instead of being left out.
    EXPECT_EQ(text("SELECT event_type||' '||worker_run_id||' '||message||' '||metadata_json FROM activity_events"),
              "information_needed r1 I need one more thing before I can continue. "
              R"({"detectorRequestId":null,"missingFactId":null,"operationId":"op-1","question":)"
              R"("  What is your budget?  ","requestId":")" +
                  request["id"].get<std::string>() + "\"}");
}

// The messages are compared exactly. Answer types must match to the letter, so "Short_text" and "
// number" are both refused, and a run must belong to the worker and be running or paused.
TEST_F(Asking, RefusalsNameTheFirstFailedCheckAndStoreNothing) {
    add_worker({.id = "w2"});
    add_run({.id = "r-done", .worker_id = "w1", .status = "completed"});
    add_run({.id = "r-wait", .worker_id = "w1", .status = "waiting"});
    add_run({.id = "r-other", .worker_id = "w2", .status = "running"});
    // With completed_at cleared on every run, r-done can be refused only for its status.
    sql("UPDATE worker_runs SET completed_at=NULL");
    struct Case {
        const char* name;
        nlohmann::json input;
        std::string error;
    } cases[] = {
        {"blank question", {{"question", "   "}}, "Add the one thing Tovik needs to know"},
        {"type in another case",
         {{"question", "Q"}, {"expectedAnswerType", "Short_text"}},
         "Choose a supported answer type"},
        {"type with spaces", {{"question", "Q"}, {"expectedAnswerType", " number"}}, "Choose a supported answer type"},
        {"scopes not JSON",
         {{"question", "Q"}, {"allowedAnswerScopesJson", "[use"}},
         "Answer scopes must be valid JSON"},
        {"no scope",
         {{"question", "Q"}, {"allowedAnswerScopesJson", "[]"}},
         "Choose at least one supported answer scope"},
        {"skip scope",
         {{"question", "Q"}, {"allowedAnswerScopesJson", R"(["safe_alternative"])"}},
         "Choose at least one supported answer scope"},
        {"choices not JSON",
         {{"question", "Q"}, {"suggestedChoicesJson", "{"}},
         "Suggested choices must be valid JSON"},
        {"choice question with an object",
         {{"question", "Q"}, {"expectedAnswerType", "single_choice"}, {"suggestedChoicesJson", "{}"}},
         "Use a list of answer choices."},
        {"safe alternative",
         {{"question", "Q"}, {"safeAlternativeJson", "nope"}},
         "Safe alternative must be valid JSON"},
        {"provenance", {{"question", "Q"}, {"provenanceJson", "{"}}, "Clarification provenance must be valid JSON"},
        {"unknown task", {{"question", "Q"}, {"workerId", ""}}, "Task not found"},
        {"completed run",
         {{"question", "Q"}, {"workerRunId", "r-done"}},
         "This question needs a running or paused run belonging to this task."},
        {"waiting run",
         {{"question", "Q"}, {"workerRunId", "r-wait"}},
         "This question needs a running or paused run belonging to this task."},
        {"another task's run",
         {{"question", "Q"}, {"workerRunId", "r-other"}},
         "This question needs a running or paused run belonging to this task."},
        {"context after the store checks",
         {{"question", "Q"}, {"workerRunId", "r1"}, {"contextJson", "{"}},
         "Information-request context must be valid JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask(c.input).error, c.error);
    }
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_information_requests"), 0);
    // The last case names r1 with a valid question and fails on its context alone, so this shows
    // that a late refusal does not leave the run paused.
    EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id='r1'"), "running");
    EXPECT_EQ(text("SELECT status FROM workers WHERE id='w1'"), "active");
    // Choices that are not a list are refused only for choice questions. The default short text
    // question accepts the same "{}".
    EXPECT_TRUE(ask({{"question", "Q"}, {"suggestedChoicesJson", "{}"}}).ok);
}

// A pending question is matched by its trimmed text together with its stage, or by its missing
// fact id when it has one. A match returns the existing record instead of adding a row.
TEST_F(Asking, AskingAgainAnswersThePendingQuestion) {
    auto first = ask({{"question", "Which city?"}, {"stageId", "search"}});
    ASSERT_TRUE(first.ok) << first.error;
    auto again = ask({{"question", "  Which city? "}, {"stageId", "search"}});
    EXPECT_EQ(again.value["id"], first.value["id"]);
    // The same words at another stage make a separate question.
    EXPECT_NE(ask({{"question", "Which city?"}, {"stageId", "other"}}).value["id"], first.value["id"]);

    // With a missing fact the wording does not matter.
    auto fact = ask({{"question", "Budget?"}, {"missingFactId", "budget"}});
    EXPECT_EQ(ask({{"question", "How much can you spend?"}, {"missingFactId", "budget"}}).value["id"],
              fact.value["id"]);

    // A dismissed question no longer counts as pending.
    ASSERT_TRUE(
        call("dismiss_information_request", nlohmann::json{{"id", first.value["id"]}, {"dismissed", true}}.dump()).ok);
    EXPECT_NE(ask({{"question", "Which city?"}, {"stageId", "search"}}).value["id"], first.value["id"]);
    // The four rows are "Which city?" at search, the same at other, the budget question, and
    // "Which city?" at search once more after the first was dismissed.
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_information_requests"), 4);
}

TEST_F(Asking, ADuplicateLeavesARunningRunRunning) {
    // Seeded directly, so r1 is still running although a question already hangs on it. Asking
    // would have paused it.
    add_question({.id = "q-old", .run_id = "r1", .question = "Which city?"});
    auto again = ask({{"question", "Which city?"}, {"workerRunId", "r1"}});
    EXPECT_EQ(again.value["id"], "q-old");
    // The match is returned before the pausing step, so a repeated question does not stop a run
    // that has gone on.
    EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id='r1'"), "running");
}

TEST_F(Asking, ListsAreNewestFirstAndOpenOnlyKeepsDismissedOpenQuestions) {
    add_worker({.id = "w2"});
    // The creation times are out of step with the order of insertion, 100, 300 and then 200, so
    // the expected q2 q3 q1 can come only from sorting by time.
    add_question({.id = "q1", .created_at = 100});
    add_question({.id = "q2", .worker_id = "w2", .created_at = 300});
    add_question({.id = "q3", .status = "answered", .created_at = 200});
    sql("UPDATE worker_information_requests SET dismissed=1 WHERE id='q1'");
    auto ids = [&](const std::string& body) {
        std::string joined;
        for (const auto& request : call("list_information_requests", body).value)
            joined += request["id"].get<std::string>() + " ";
        return joined;
    };
    EXPECT_EQ(ids(R"({"openOnly":false})"), "q2 q3 q1 ");
    // The answered q3 drops out, while q1 stays although it is dismissed: openOnly looks at the
    // status, not at the flag.
    EXPECT_EQ(ids(R"({"openOnly":true})"), "q2 q1 ");
    EXPECT_EQ(ids(R"({"workerId":"w1","openOnly":false})"), "q3 q1 ");
    // A null workerId means the same as leaving it out, so questions of both workers are listed.
    EXPECT_EQ(ids(R"({"workerId":null,"openOnly":true})"), "q2 q1 ");
    // The newest question of w1, so it would lead the task detail if resolved questions were
    // included.
    add_question({.id = "q4", .status = "resolved", .created_at = 400});
    add_step("s1", "w1", 0, "save_result", R"({"title":"T","content":"C"})");
    auto detail = call("get_worker", R"({"id":"w1"})");
    ASSERT_TRUE(detail.ok) << detail.error;
    // The task page's detail holds the pending questions only.
    std::string pending;
    for (const auto& request : detail.value["informationRequests"])
        pending += request["id"].get<std::string>() + " ";
    // Pending is wider than open: the answered q3 counts because its continuation is outstanding,
    // and the dismissed q1 is kept as well.
    EXPECT_EQ(pending, "q3 q1 ");
}

// The revision guards an answer against a question that was edited after it was read, so it must
// change with the question's content and stay the same when only its progress does.
TEST_F(Asking, TheReviewRevisionFollowsWhatTheUserWasShownOnly) {
    add_question({.id = "q1"});
    std::string shown = revision("q1");
    EXPECT_EQ(revision("q1"), shown);
    // Changes status, answer, dismissal and resolution time at once, none of which may alter the
    // revision.
    sql("UPDATE worker_information_requests SET status='answered', answer_json='1', dismissed=1, resolved_at=5");
    EXPECT_EQ(revision("q1"), shown);
    sql("UPDATE worker_information_requests SET why_required='Needed'");
    std::string changed = revision("q1");
    EXPECT_NE(changed, shown);
    sql("UPDATE worker_information_requests SET context_json='{\"a\":1}'");
    // Compared with the revision after the previous edit, not with the first one, so the context
    // must count in its own right.
    EXPECT_NE(revision("q1"), changed);
}

TEST_F(Asking, DismissingAnOpenQuestionStepIsRefused) {
    add_run({.id = "r2", .worker_id = "w1", .status = "paused"});
    add_step_run("sr1", "r2", "s1", 0, "waiting");
    add_question({.id = "q-step", .run_id = "r2"});
    add_question({.id = "q-step-answered", .run_id = "r2", .status = "answered"});
    add_question({.id = "q-plain"});
    // These rows are what ties a question to a workflow step. q-plain has none, so it can be
    // dismissed freely.
    sql("INSERT INTO workflow_question_attempts (request_id, step_run_id, attempt) VALUES ('q-step','sr1',1), "
        "('q-step-answered','sr1',2)");
    const std::string refused =
        "This question cannot be dismissed. If its Worker is waiting, answer it or stop the run.";
    // Only an open step question resists dismissal: q-step-answered may be dismissed, and setting
    // q-step to not dismissed is allowed. An unknown id gets the same refusal even when nothing is
    // being dismissed. An empty error means success.
    struct Case {
        const char* id;
        bool dismissed;
        std::string error;
    } cases[] = {
        {"q-step", true, refused}, {"q-step", false, ""},       {"q-step-answered", true, ""},
        {"q-plain", true, ""},     {"unknown", false, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + (c.dismissed ? " dismissed" : " shown"));
        EXPECT_EQ(
            call("dismiss_information_request", nlohmann::json{{"id", c.id}, {"dismissed", c.dismissed}}.dump()).error,
            c.error);
    }
    // Dismissing sets only the flag and leaves each status as it was; the refused q-step keeps 0.
    EXPECT_EQ(text("SELECT group_concat(id||'='||dismissed||':'||status, ' ') FROM (SELECT * FROM "
                   "worker_information_requests ORDER BY id)"),
              "q-plain=1:open q-step=0:open q-step-answered=1:answered");
}

}  // namespace
}  // namespace tovik::clarifications
