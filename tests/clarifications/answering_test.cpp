// Answering a question and continuing the work that waited for it, through the dispatcher.

#include "question_store.h"

namespace tovik::clarifications {
namespace {

// Drives the answer and retry commands through the dispatcher and checks the returned record, then
// reads the question, worker, recipe, memory and activity rows straight from the store. Every test
// starts with worker w1 held in needs_attention on an hourly schedule and its recipe still
// learning, so a release shows up as a change in both. An answer is stored before its continuation
// runs, which gives three outcomes to tell apart: a refusal that leaves the question open, a
// stored answer whose continuation failed, and a finished question. Retry takes up only the middle
// one.
class Answering : public testing::QuestionStore {
protected:
    // No run is seeded here, so a question added without a run_id hangs on the worker alone. Tests
    // that need a run add their own.
    void SetUp() override {
        add_worker({.id = "w1", .status = "needs_attention", .schedule_type = "hourly"});
        add_recipe("w1", "learning");
    }

    // Joins the whole activity log into one line, oldest first. The rowid settles the order of
    // events written in the same millisecond, and COALESCE is needed because a NULL run id would
    // turn its whole line into NULL, which group_concat silently drops.
    std::string events() {
        return text(
            "SELECT group_concat(line, ' | ') FROM (SELECT event_type||' '||COALESCE(worker_run_id,'-')||' '||"
            "message||' '||metadata_json AS line FROM activity_events ORDER BY created_at, rowid)");
    }
};

TEST_F(Answering, AnAnswerIsStoredAsSentAndTheTaskGoesBackToItsSchedule) {
    add_question({.id = "q1", .answer_type = "number"});
    // Read before the answer is sent, so the stored times can be checked against a lower bound
    // instead of an exact clock value.
    int64_t before = store::now_ms();
    // A quoted string with a thousands separator is valid JSON but not a number. The refusal
    // leaves q1 open, which is why the second answer below can succeed.
    auto answered = answer("q1", R"( "1,500" )");
    EXPECT_EQ(answered.error, "Enter a valid number");
    answered = answer("q1", " 1500 ");
    ASSERT_TRUE(answered.ok) << answered.error;
    EXPECT_EQ(answered.value["status"], "resolved");
    // The answer is kept as the raw text that was sent, with its outer spaces, not as a reprinted
    // JSON value.
    EXPECT_EQ(answered.value["answerJson"], " 1500 ");
    EXPECT_EQ(answered.value["answerScope"], "use_this_time");
    auto provenance = nlohmann::json::parse(answered.value["provenanceJson"].get<std::string>());
    EXPECT_EQ(provenance["clarificationId"], "q1");
    EXPECT_EQ(provenance["requestProvenance"], nlohmann::json::object());
    EXPECT_EQ(provenance["scope"], "use_this_time");
    EXPECT_EQ(provenance["sourceType"], "user_clarification");
    // The key is left out altogether when no agent suggestion was reviewed; it is not written as
    // false.
    EXPECT_FALSE(provenance.contains("reviewedAgentSuggestion"));
    EXPECT_GE(provenance["answeredAt"].get<int64_t>(), before);
    EXPECT_EQ(text("SELECT status FROM workers"), "active");
    // The hourly schedule is worked out again on release, so the next run lies after the moment of
    // the answer.
    EXPECT_GT(number("SELECT next_run_at FROM workers"), before);
    EXPECT_EQ(text("SELECT configuration_state FROM worker_recipes"), "ready");
    // Approval is logged before resolution, and both lines carry '-' because the question has no
    // run. The metadata keys are in alphabetical order, so the comparison is exact to the
    // character.
    EXPECT_EQ(events(), R"(information_answered - Answer approved for this time. {"answerScope":"use_this_time",)"
                        R"("remember":false,"requestId":"q1"} | information_resolved - The requested information )"
                        R"(was saved. {"requestId":"q1","retry":false})");
    EXPECT_EQ(number("SELECT COUNT(*) FROM responsibility_memories"), 0);
}

// Each case is refused for its own reason against a question seeded for it. The loop relies on
// refusals changing nothing, since q-text and q-many are used again by later cases.
TEST_F(Answering, RefusalsLeaveTheQuestionOpen) {
    add_run({.id = "r-done", .worker_id = "w1", .status = "completed"});
    add_question({.id = "q-text"});
    add_question({.id = "q-ended", .run_id = "r-done"});
    add_question({.id = "q-dismissed"});
    add_question({.id = "q-choice", .answer_type = "single_choice", .choices = R"(["Red","Blue"])"});
    add_question({.id = "q-many", .answer_type = "multiple_choice", .choices = R"(["Red","Blue"])"});
    add_question({.id = "q-scopes"});
    add_question({.id = "q-object-scopes"});
    sql("UPDATE worker_information_requests SET dismissed=1 WHERE id='q-dismissed'");
    // Two kinds of bad scopes: '[use' cannot be parsed at all, while '{}' on the next row parses
    // but is not a list. They give different messages.
    sql("UPDATE worker_information_requests SET allowed_answer_scopes_json='[use' WHERE id='q-scopes'");
    sql("UPDATE worker_information_requests SET allowed_answer_scopes_json='{}' WHERE id='q-object-scopes'");
    // Taken before why_required is edited, so by the time the cases run it names an outdated form
    // of the question.
    std::string shown = revision("q-text");
    sql("UPDATE worker_information_requests SET why_required='Changed' WHERE id='q-text'");
    struct Case {
        const char* name;
        const char* id;
        std::string answer;
        bool remember;
        std::string error;
        // Left empty where the revision is not what is being tested. The dismissed case passes
        // "any", which is no real revision, and still gets the closed message, so that check comes
        // before the revision check.
        std::optional<std::string> revision;
    } cases[] = {
        {"not JSON", "q-text", "not json", false, "Answer must be valid JSON", {}},
        {"stale revision", "q-text", R"("x")", false,
         "The question changed. Review the current question before continuing.", shown},
        {"dismissed", "q-dismissed", R"("x")", false, "This question has been closed or dismissed.", "any"},
        {"unknown", "nobody", R"("x")", false, "This question has been closed or dismissed.", "any"},
        {"run ended", "q-ended", R"("x")", false, "The run that asked this question has ended.", {}},
        {"blank text", "q-text", R"("  ")", false, "Enter a valid short text", {}},
        {"other case choice", "q-choice", R"("red")", false, "Choose an answer from the options on this question.", {}},
        {"repeated choice", "q-many", R"(["Red","Red"])", false, "Enter a valid multiple choice", {}},
        {"unlisted choice",
         "q-many",
         R"(["Red","Green"])",
         false,
         "Choose an answer from the options on this question.",
         {}},
        {"remember not offered", "q-text", R"("x")", true, "That answer scope is not available for this question", {}},
        {"unreadable scopes", "q-scopes", R"("x")", false, "The saved answer scopes are unreadable", {}},
        {"scopes not a list",
         "q-object-scopes",
         R"("x")",
         false,
         "That answer scope is not available for this question",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answer(c.id, c.answer, c.remember, c.revision).error, c.error);
    }
    // Dismissal is a flag beside the status, so even q-dismissed still counts as open here.
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_information_requests WHERE status<>'open'"), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM activity_events"), 0);
    // The same two questions accept listed values, which shows that the refusals above came from
    // the answers and not from the setup. A multiple choice need not follow the order of the list:
    // Blue may come before Red.
    EXPECT_TRUE(answer("q-choice", R"("Red")").ok);
    EXPECT_TRUE(answer("q-many", R"(["Blue","Red"])").ok);
}

// An empty list of choices switches the membership check off, so "Green" passes although nothing
// offers it.
TEST_F(Answering, AChoiceQuestionWithoutChoicesTakesAnyText) {
    add_question({.id = "q1", .answer_type = "single_choice", .choices = "[]"});
    EXPECT_TRUE(answer("q1", R"("Green")").ok);
}

TEST_F(Answering, AStaleAgentSuggestionIsRefused) {
    add_question({.id = "q1"});
    // The token_hash is what reviewedAgentRevision is compared with: "grant-old" is refused below
    // and "grant-a" accepted.
    sql("INSERT INTO agent_question_grants (request_id, token_hash, question_digest, expires_at, suggestion_json) "
        "VALUES ('q1', 'grant-a', 'digest', 9999999999999, '\"x\"')");
    // Built by hand because the input must also carry reviewedAgentRevision, which the calls to
    // answer() in these tests do not pass.
    nlohmann::json input = {{"id", "q1"},
                            {"answerJson", R"("x")"},
                            {"remember", false},
                            {"reviewRevision", revision("q1")},
                            {"reviewedAgentRevision", "grant-old"}};
    EXPECT_EQ(record("q1")["suggestionReady"], true);
    EXPECT_EQ(call("answer_information_request", nlohmann::json{{"input", input}}.dump()).error,
              "The agent suggestion changed. Review your answer and choose Continue again.");
    // Only the agent revision is replaced. The reviewRevision read earlier still holds, because
    // the refused call left the question as it was.
    input["reviewedAgentRevision"] = "grant-a";
    auto answered = call("answer_information_request", nlohmann::json{{"input", input}}.dump());
    ASSERT_TRUE(answered.ok) << answered.error;
    EXPECT_EQ(nlohmann::json::parse(answered.value["provenanceJson"].get<std::string>())["reviewedAgentSuggestion"],
              true);
}

// Two questions with the same words share a memory even though their answer types differ. The
// second answer updates the memory row in place and adds a version that points back to the one it
// replaces.
TEST_F(Answering, RememberedAnswersShareOneMemoryPerQuestionKey) {
    const std::string both = R"(["use_this_time","remember_for_future_tasks"])";
    add_question(
        {.id = "q1", .question = "What is your budget?", .answer_type = "number", .scopes = both, .created_at = 100});
    // Differs from q1 in letter case and outer spaces only, neither of which counts in the
    // question key.
    add_question({.id = "q2",
                  .question = "  WHAT IS YOUR BUDGET? ",
                  .answer_type = "approval",
                  .scopes = both,
                  .created_at = 200});
    ASSERT_TRUE(answer("q1", "1500", true).ok);
    // The id comes first in the line so that it can be cut off at the first space and compared
    // after the second answer.
    auto memory = [&] {
        return text(
            "SELECT id||' '||created_at||' '||answer_json||' '||semantic_fact_type||' '||"
            "ask_before_sensitive_use||' '||may_use_automatically||' '||source_request_id FROM "
            "responsibility_memories");
    };
    std::string first = memory();
    std::string memory_id = first.substr(0, first.find(' '));
    // Pinned as a literal because memories are found by this key: a change in how it is derived
    // would stop stored answers from matching their questions.
    EXPECT_EQ(text("SELECT question_key FROM responsibility_memories"), "31449d70e8de99c6b83514202d7d2ad9263a70cb");
    EXPECT_EQ(text("SELECT COALESCE(supersedes_version_id,'none') FROM responsibility_memory_versions"), "none");
    ASSERT_TRUE(answer("q2", "true", true).ok);
    EXPECT_EQ(number("SELECT COUNT(*) FROM responsibility_memories"), 1);
    std::string second = memory();
    EXPECT_TRUE(second.starts_with(memory_id + " ")) << second;
    // Reads as answer true, fact type "answer", both use flags 1, source q2. The row now describes
    // the latest question while its id stays the same.
    EXPECT_TRUE(second.ends_with(" true answer 1 1 q2")) << second;
    // The first version, 1500, supersedes nothing, shown as '-'. The second, true, must carry the
    // id of the version that holds 1500.
    EXPECT_EQ(text("SELECT group_concat(answer_json||':'||COALESCE(supersedes_version_id,'-'), ' ') FROM (SELECT * "
                   "FROM responsibility_memory_versions ORDER BY created_at, rowid)"),
              "1500:- true:" + text("SELECT id FROM responsibility_memory_versions WHERE answer_json='1500'"));
    EXPECT_EQ(text("SELECT message FROM activity_events WHERE event_type='information_answered' ORDER BY rowid DESC"),
              "Answer approved for future matching tasks.");
}

// With a missing fact id the key and the fact type are both that id, so "Budget?" and "How much?"
// meet in one memory despite their different wording.
TEST_F(Answering, AMissingFactIsTheKeyOfItsMemory) {
    const std::string both = R"(["remember_for_future_tasks"])";
    add_question({.id = "q1", .question = "Budget?", .scopes = both, .missing_fact_id = "budget"});
    add_question({.id = "q2", .question = "How much?", .scopes = both, .missing_fact_id = "budget"});
    auto first = answer("q1", R"("1")", true);
    ASSERT_TRUE(first.ok) << first.error;
    ASSERT_TRUE(answer("q2", R"("2")", true).ok);
    EXPECT_EQ(text("SELECT question_key||' '||semantic_fact_type||' '||answer_json||' '||ask_before_sensitive_use "
                   "FROM responsibility_memories"),
              "budget budget \"2\" 0");
    // One memory row, but a version for each of the two answers.
    EXPECT_EQ(number("SELECT COUNT(*) FROM responsibility_memory_versions"), 2);
}

// The worker is released only when no blocking question is left. After q1 it is still held by q2,
// and answering the non-blocking q-draft in between does not change that.
TEST_F(Answering, TheLastBlockingQuestionFreesTheTask) {
    add_question({.id = "q1"});
    add_question({.id = "q2", .scopes = R"(["remember_for_future_tasks"])"});
    add_question({.id = "q-draft", .blocks_worker = false});
    ASSERT_TRUE(answer("q1", R"("a")").ok);
    EXPECT_EQ(text("SELECT status FROM workers"), "needs_attention");
    EXPECT_EQ(text("SELECT configuration_state FROM worker_recipes"), "learning");
    ASSERT_TRUE(answer("q-draft", R"("c")").ok);
    EXPECT_EQ(text("SELECT status FROM workers"), "needs_attention");
    ASSERT_TRUE(answer("q2", R"("b")", true).ok);
    EXPECT_EQ(text("SELECT status FROM workers"), "active");
    // The answer that frees the task here was remembered, and the recipe ends as fully_configured.
    // The use-this-time answer in the first test ends as ready.
    EXPECT_EQ(text("SELECT configuration_state FROM worker_recipes"), "fully_configured");
}

// The answer is accepted, but the release touches neither the status nor the schedule of a worker
// that has left needs_attention: it stays paused with no next run.
TEST_F(Answering, AWorkerPausedMeanwhileKeepsItsStatus) {
    add_question({.id = "q1"});
    sql("UPDATE workers SET status='paused'");
    ASSERT_TRUE(answer("q1", R"("a")").ok);
    EXPECT_EQ(text("SELECT status||' '||COALESCE(next_run_at,'-') FROM workers"), "paused -");
}

TEST_F(Answering, AFailedContinuationKeepsTheAnswerForTryAgain) {
    // The context asks to continue a message draft, and the test adds no draft d1, so the
    // continuation has nothing to resume.
    add_question({.id = "q1", .context = R"({"resumeKind":"message_draft","draftId":"d1"})"});
    auto answered = answer("q1", R"("Tuesday")");
    EXPECT_EQ(answered.error, "Restore the paused draft before continuing");
    // The call returned an error, yet the answer is kept. Status answered means that the user has
    // replied and only the continuation is outstanding.
    EXPECT_EQ(text("SELECT status||' '||answer_json FROM worker_information_requests"), "answered \"Tuesday\"");
    // The pattern covers both information_resolved and information_resumed but not
    // information_answered, so it counts finished continuations only.
    EXPECT_EQ(number("SELECT COUNT(*) FROM activity_events WHERE event_type LIKE 'information_re%'"), 0);
    // Retry runs the same continuation with the saved answer, fails for the same reason and leaves
    // the question ready for another try.
    EXPECT_EQ(call("retry_information_request", R"({"id":"q1"})").error, "Restore the paused draft before continuing");
    EXPECT_EQ(status_of("q1"), "answered");
    // An answered question cannot be answered again.
    EXPECT_EQ(answer("q1", R"("x")").error, "This question has been closed or dismissed.");

    // With the draft context gone, "Try again" resolves it and says it was a retry.
    sql("UPDATE worker_information_requests SET context_json='{}'");
    auto retried = call("retry_information_request", R"({"id":"q1"})");
    ASSERT_TRUE(retried.ok) << retried.error;
    EXPECT_EQ(retried.value["status"], "resolved");
    EXPECT_EQ(text("SELECT metadata_json FROM activity_events WHERE event_type='information_resolved'"),
              R"({"requestId":"q1","retry":true})");
    // Once resolved, the question is no longer in the answered state that retry requires, so a
    // second retry cannot continue it twice.
    EXPECT_EQ(call("retry_information_request", R"({"id":"q1"})").error,
              "This clarification is not waiting to continue");
}

// Retries three answered questions: one with an answer that cannot be parsed, one with an unusable
// draft reference, and one whose continuation already has its result.
TEST_F(Answering, ContinuationRefusals) {
    add_question({.id = "q-bad", .status = "answered"});
    sql("UPDATE worker_information_requests SET answer_json='{' WHERE id='q-bad'");
    // The draftId is a number here. That gives a different message from a well-formed id whose
    // draft is not found, as in the test above.
    add_question({.id = "q-draft", .context = R"({"resumeKind":"message_draft","draftId":7})", .status = "answered"});
    sql("UPDATE worker_information_requests SET answer_json='1' WHERE id='q-draft'");
    add_question({.id = "q-done", .status = "answered"});
    // A downstream request together with a resulting entity records that the continuation has
    // already produced d9.
    sql("UPDATE worker_information_requests SET answer_json='1', downstream_request_id='ai-1', "
        "resulting_entity_id='d9' WHERE id='q-done'");
    add_run({.id = "r1", .worker_id = "w1", .status = "paused"});
    // The run is linked afterwards because r1 is added after the question.
    sql("UPDATE worker_information_requests SET worker_run_id='r1' WHERE id='q-done'");
    EXPECT_EQ(call("retry_information_request", R"({"id":"q-bad"})").error, "The saved answer is unreadable");
    EXPECT_EQ(call("retry_information_request", R"({"id":"q-draft"})").error,
              "The paused message draft is unavailable");
    // A continuation that already produced its draft is not repeated: the question resumes
    // with the result it had and its paused run completes.
    auto resumed = call("retry_information_request", R"({"id":"q-done"})");
    ASSERT_TRUE(resumed.ok) << resumed.error;
    EXPECT_EQ(resumed.value["status"], "resumed");
    EXPECT_EQ(resumed.value["resultingEntityType"], "message_draft");
    EXPECT_EQ(resumed.value["resultingEntityId"], "d9");
    EXPECT_EQ(text("SELECT status||' '||(completed_at IS NOT NULL) FROM worker_runs"), "completed 1");
    // The questions q-bad and q-draft are still unfinished, and the worker stays held although its
    // run has completed.
    EXPECT_EQ(text("SELECT status FROM workers"), "needs_attention");
    EXPECT_EQ(text("SELECT message FROM activity_events WHERE event_type='information_resumed'"),
              "Tovik continued from the paused point.");
}

}  // namespace
}  // namespace tovik::clarifications
