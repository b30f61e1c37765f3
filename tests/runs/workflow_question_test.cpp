// Question steps: asking from a run, resuming the run with the user's answer, answers an
// authorized agent gave in advance, and the answer as the step's output.

#include "clarifications/commands.h"
#include "questions/commands.h"
#include <chrono>
#include <functional>
#include <thread>

#include "run_test_support.h"
#include "runs/scheduler/waiting_run_resume.h"
#include "runs/local/workflow_question_answers.h"
#include "runs/local/workflow_question_steps.h"

namespace tovik::runs {
namespace {

// Drives a question step through its life against a fixture database. ask_workflow_question stores
// an open row in worker_information_requests and parks the run; an accepted answer sets a resume
// time on run and step; read_question_step_output then turns the stored answer into the step's
// item. An answer comes either from the answer_information_request command or from
// apply_authorized_workflow_answers, and both leave the same waiting state. The fixtures seed and
// alter rows with plain SQL, so statements within a test depend on their order. The last fixture
// starts a run through the app and lets the scheduler's resume pass finish it.
constexpr std::string_view number_settings = R"({"question":" How many rooms? ","answerType":"number"})";

// Other ids derive from the run id: run r1 has step run sr-r1, attempt att-r1 and runtime
// local-run:r1. The helpers rebuild these names instead of storing them, so a change to one prefix
// has to be made in add_local_run, ask and the tests' literals together.
class WorkflowQuestion : public testing::RunStore {
protected:
    // Both command sets are registered because answer() lists the question first and then answers
    // it by command. The worker is added before the run that names it.
    void SetUp() override {
        questions::register_commands(table);
        clarifications::register_commands(table);
        add_worker({.id = "w1", .status = "running"});
        add_local_run("r1", "live", "running");
    }

    // A run at its question step's first attempt, owned by its local execution session.
    void add_local_run(const std::string& run_id, const std::string& mode, const std::string& status) {
        add_run(
            {.id = run_id, .worker_id = "w1", .status = status, .execution_mode = mode, .plan_version_id = "plan-v1"});
        // The row has to read as a run still in progress, so any completion time is cleared.
        sql("UPDATE worker_runs SET completed_at=NULL WHERE id=?1", run_id);
        add_step_run("sr-" + run_id, run_id, "s-ask", 0, "running");
        // The attempt count of 1 has to agree with the attempt row below and with the attempt that
        // ask() passes; an answer is refused once the step's count differs from the one its
        // question was asked in.
        sql("UPDATE worker_step_runs SET step_type_snapshot='ask_question', attempt_count=1 WHERE id=?1",
            "sr-" + run_id);
        sql("INSERT INTO worker_step_attempts (id, worker_step_run_id, worker_run_id, attempt_number, status, "
            "started_at, created_at) VALUES (?1, ?2, ?3, 1, 'running', 1, 1)",
            "att-" + run_id, "sr-" + run_id, run_id);
        // The runtime id is the same string that ask() passes as the owner. Without this row
        // asking fails with "The question lost its execution session."
        sql("INSERT INTO local_execution_sessions (run_id, runtime_id, worker_id, control_state, updated_at) "
            "VALUES (?1, ?2, 'w1', 'running', 1)",
            run_id, "local-run:" + run_id);
    }

    // Admits any attempt. The success value is the type of the admitted step, which the code under
    // test compares with its own: RefusalsStoreNothing returns "wait_until" here and gets refused.
    static Result<std::string> admit_question(store::Database&, std::string_view, std::string_view, std::string_view,
                                              std::int64_t) {
        return std::string("ask_question");
    }

    // Asks as attempt 1 of the run's own step. The settings must be well-formed JSON, since the
    // parse here throws before the question code is reached.
    Result<> ask(const std::string& run_id, std::string_view settings = number_settings,
                 const LiveStepAdmission& admit = admit_question) {
        return ask_workflow_question(db, "local-run:" + run_id, run_id, "sr-" + run_id, 1,
                                     nlohmann::json::parse(settings), admit);
    }

    // Has no filter, so it is only meaningful while one question exists. Tests with two runs call
    // it before the second run asks and look up the later question by its run.
    std::string question_id() { return text("SELECT id FROM worker_information_requests"); }

    // Joins run, step, session and worker into one line, so a single comparison shows whether the
    // four moved together. A null resume time prints as "-": a run that has just asked reads
    // "paused - / waiting - / needs_attention / needs_attention". The inner joins give no row at
    // all if the session is missing.
    std::string state(const std::string& run_id) {
        return text(
            "SELECT r.status||' '||COALESCE(r.resume_at,'-')||' / '||s.status||' '||COALESCE(s.resume_at,'-')||"
            "' / '||l.control_state||' / '||w.status FROM worker_runs r JOIN worker_step_runs s ON "
            "s.worker_run_id=r.id JOIN local_execution_sessions l ON l.run_id=r.id JOIN workers w ON "
            "w.id=r.worker_id WHERE r.id=?1",
            run_id);
    }

    // Reads the review revision right before answering, so a refusal seen by a test comes from the
    // run's state and not from an outdated revision. It takes the first listed question, which
    // suits tests with a single one. The answer is JSON text, so a string answer carries its own
    // quotes.
    workers::testing::Answer answer(const std::string& id, const std::string& answer_json) {
        std::string revision = call("list_information_requests", R"({"openOnly":false})").value[0]["reviewRevision"];
        nlohmann::json input = {
            {"id", id}, {"answerJson", answer_json}, {"remember", false}, {"reviewRevision", revision}};
        return call("answer_information_request", nlohmann::json{{"input", input}}.dump());
    }
};

TEST_F(WorkflowQuestion, ARunAsksAndWaitsThenItsAnswerLetsTheSchedulerResumeIt) {
    ASSERT_TRUE(ask("r1"));
    std::string id = question_id();
    EXPECT_TRUE(id.starts_with("question_"));
    // The question keeps its outer spaces, and the stage id joins the run's mode with the step id.
    // A number question offers no choices, and its answer may be used this time only.
    EXPECT_EQ(
        text("SELECT stage_id||'|'||question||'|'||expected_answer_type||'|'||suggested_choices_json||'|'||"
             "allowed_answer_scopes_json||'|'||why_required||'|'||blocks_worker FROM worker_information_requests"),
        "workflow-question:live:s-ask| How many rooms? |number|[]|[\"use_this_time\"]|Your answer becomes one "
        "item for the next connected step.|1");
    EXPECT_EQ(text("SELECT step_run_id||' '||attempt FROM workflow_question_attempts"), "sr-r1 1");
    // Neither run nor step has a resume time yet, so no moment is set at which the run would go on
    // by itself; the answer supplies it.
    EXPECT_EQ(state("r1"), "paused - / waiting - / needs_attention / needs_attention");
    // The double spaces are the separator of the query next to the question's own outer space.
    EXPECT_EQ(text("SELECT event_type||' '||message||' '||metadata_json FROM activity_events"),
              "information_needed  How many rooms?  {\"requestId\":\"" + id + "\",\"stepRunId\":\"sr-r1\"}");
    EXPECT_TRUE(MUST(is_workflow_question(db, id)));
    // While a live run's question is open this gives the plan version the run was started with.
    // After the answer it gives nothing, as checked further down.
    EXPECT_EQ(MUST(workflow_question_plan_version(db, id)), "plan-v1");

    // The command takes its own clock reading, so the test can only bound the resume time from
    // below and then reads the exact value back for the state line.
    int64_t before = store::now_ms();
    // A number may arrive as a padded string. " 1500 " is trimmed and parsed as a floating-point
    // value, which is why the output below holds 1500.0 and the text "1500.0".
    auto answered = answer(id, R"(" 1500 ")");
    ASSERT_TRUE(answered.ok) << answered.error;
    EXPECT_EQ(answered.value["status"], "resumed");
    int64_t resume_at = number("SELECT resume_at FROM worker_runs");
    EXPECT_GE(resume_at, before);
    // Run and step get the same resume time, the session changes to waiting_until and the worker
    // returns to running, although the step itself is not completed yet.
    EXPECT_EQ(state("r1"), "waiting " + std::to_string(resume_at) + " / waiting " + std::to_string(resume_at) +
                               " / waiting_until / running");
    EXPECT_EQ(MUST(workflow_question_plan_version(db, id)), std::nullopt);

    // The scheduler's resume pass completes the step with this output.
    EXPECT_EQ(MUST(read_question_step_output(db, "r1", "sr-r1")),
              nlohmann::json::parse(R"({"answerType":"number","items":[{"answer":1500.0,"text":"1500.0",)"
                                    R"("title":" How many rooms? "}]})"));
}

// A test run shares worker w1 with the live run r1 but must not change that worker's status,
// neither when it asks nor when it is answered.
TEST_F(WorkflowQuestion, AnIsolatedTestRunLeavesItsWorkerAlone) {
    add_local_run("r-test", "test_step", "running");
    ASSERT_TRUE(ask("r-test", R"({"question":"Pick","answerType":"single_choice","choices":["A ","B"]})"));
    // The mode test_step appears as "test" in the stage id. Choices are stored verbatim, including
    // the trailing space of "A ".
    EXPECT_EQ(text("SELECT stage_id||' '||suggested_choices_json FROM worker_information_requests"),
              R"(workflow-question:test:s-ask ["A ","B"])");
    EXPECT_EQ(text("SELECT status FROM workers"), "running");
    // The test run has plan-v1 too, yet no plan version is reported for its open question. The
    // mode decides this, not a missing version.
    EXPECT_EQ(MUST(workflow_question_plan_version(db, question_id())), std::nullopt);
    // The answer repeats the choice with its trailing space, exactly as it was stored.
    ASSERT_TRUE(answer(question_id(), R"("A ")").ok);
    EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id='r-test'"), "waiting");
    EXPECT_EQ(text("SELECT status FROM workers"), "running");
}

// Asking succeeds here without storing a question. The step goes back to queued and the attempt is
// closed as skipped with a completion time, so no attempt is left running under a paused run.
TEST_F(WorkflowQuestion, ARunPausedMeanwhileAsksNothing) {
    sql("UPDATE worker_runs SET status='paused'");
    ASSERT_TRUE(ask("r1"));
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_information_requests"), 0);
    EXPECT_EQ(text("SELECT status FROM worker_step_runs"), "queued");
    EXPECT_EQ(text("SELECT status||' '||(completed_at IS NOT NULL) FROM worker_step_attempts"), "skipped 1");
}

TEST_F(WorkflowQuestion, RefusalsStoreNothing) {
    // An admission failure has to reach the caller with its text unchanged.
    auto refuse = [](store::Database&, std::string_view, std::string_view, std::string_view,
                     std::int64_t) -> Result<std::string> { return fail("Stale live-step response ignored"); };
    // Admission itself succeeds here, but for a step of another type.
    auto other_step = [](store::Database&, std::string_view, std::string_view, std::string_view,
                         std::int64_t) -> Result<std::string> { return std::string("wait_until"); };
    // One refusal: the settings and admission passed to ask(), and the exact error expected back.
    struct Case {
        const char* name;
        std::string settings;
        LiveStepAdmission admit;
        std::string error;
    } cases[] = {
        {"unknown key", R"({"question":"Q","extra":1})", admit_question,
         "Enter a question and select a supported answer format."},
        {"blank", R"({"question":"  "})", admit_question, "Enter a question of up to 2,048 bytes."},
        {"too long", nlohmann::json{{"question", std::string(2049, 'q')}}.dump(), admit_question,
         "Enter a question of up to 2,048 bytes."},
        {"url", R"({"question":"Q","answerType":"url"})", admit_question,
         "Choose text, number, yes or no, date, or a choice list."},
        {"no choices", R"({"question":"Q","answerType":"single_choice"})", admit_question,
         "Give this question between one and 64 distinct, nonempty choices."},
        {"stale attempt", R"({"question":"Q"})", refuse, "Stale live-step response ignored"},
        {"other step", R"({"question":"Q"})", other_step, "This question belongs to a different step."},
    };
    // The cases share run r1 and reset nothing in between, which works because a refusal leaves
    // the run as it was.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto asked = ask("r1", c.settings, c.admit);
        // An unexpected success becomes an empty string, so it fails the comparison instead of
        // reading an error that is not there.
        EXPECT_EQ(asked ? "" : asked.error(), c.error);
    }
    // The limit is inclusive: 2048 bytes pass where 2049 were refused above. This call does store
    // a question and park the run, so the next statements put run and step back to running.
    EXPECT_TRUE(ask("r1", nlohmann::json{{"question", std::string(2048, 'q')}}.dump()));
    sql("DELETE FROM worker_information_requests");
    sql("UPDATE worker_runs SET status='running'");
    sql("UPDATE worker_step_runs SET status='running'");
    sql("DELETE FROM local_execution_sessions");
    // The settings and the admission are fine this time, and only the session is gone. The two
    // checks after this show that the failure leaves neither a question nor a paused run behind.
    EXPECT_EQ(ask("r1").error(), "The question lost its execution session.");
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_information_requests"), 0);
    EXPECT_EQ(text("SELECT status FROM worker_runs"), "running");
}

TEST_F(WorkflowQuestion, AnAnswerForARunThatMovedOnIsRefused) {
    ASSERT_TRUE(ask("r1"));
    std::string id = question_id();
    // A retry moved the step to its next attempt: the old question no longer moves the run.
    sql("UPDATE worker_step_runs SET attempt_count=2");
    // The question was recorded for attempt 1 and the step is now at 2. The refusal leaves the
    // question open instead of using it up.
    EXPECT_EQ(answer(id, "3").error, "This run is no longer waiting for this answer. Reopen the task.");
    EXPECT_EQ(text("SELECT status FROM worker_information_requests"), "open");
    // Back to the matching attempt, so the cancellation below does not depend on the retry.
    sql("UPDATE worker_step_runs SET attempt_count=1");
    // The run's end cancels its open question steps, keeping the end as their time.
    sql("UPDATE worker_runs SET status='failed', completed_at=99");
    // No command runs between the update and this check, so the database itself cancels the
    // question when the run's row changes. The resolved time 99 is copied from the run's
    // completion time.
    EXPECT_EQ(text("SELECT status||' '||resolved_at FROM worker_information_requests"), "cancelled 99");
}

// Writes the answer rows directly, so reading the output can be tested with stored values that
// answering by command might not let through, such as the broken JSON "{".
TEST_F(WorkflowQuestion, StepOutputTexts) {
    struct Case {
        const char* type;
        std::string answer;
        std::string text;
        std::string error;
    } cases[] = {
        {"multiple_choice", R"(["Red","Blue"])", "Red, Blue", ""},
        {"yes_no", "true", "true", ""},
        {"number", R"("42")", "42.0", ""},
        {"short_text", R"("Kitchen")", "Kitchen", ""},
        {"number", R"("forty")", "", "Enter a valid number"},
        {"short_text", "{", "", "The saved answer is unreadable."},
    };
    // The status matters: the output is read from a resumed question, and the end of this test
    // shows that an answered one is not enough.
    sql("INSERT INTO worker_information_requests (id, worker_id, worker_run_id, question, status, created_at) "
        "VALUES ('q1', 'w1', 'r1', 'Which?', 'resumed', 1)");
    // This row ties the question to the step run and its attempt, which matches the step's attempt
    // count of 1.
    sql("INSERT INTO workflow_question_attempts (request_id, step_run_id, attempt) VALUES ('q1', 'sr-r1', 1)");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.answer);
        // One row is rewritten for each case. Choices are joined with a comma and a space, and the
        // string "42" gives "42.0" for a number question.
        sql("UPDATE worker_information_requests SET expected_answer_type=?1, answer_json=?2", c.type, c.answer);
        auto output = read_question_step_output(db, "r1", "sr-r1");
        // On failure the error text takes the place of the output text, so a mismatch prints the
        // reason.
        if (c.error.empty())
            EXPECT_EQ(output ? (*output)["items"][0]["text"].get<std::string>() : output.error(), c.text);
        else
            EXPECT_EQ(output ? "" : output.error(), c.error);
    }
    sql("UPDATE worker_information_requests SET status='answered'");
    // The stored answer is still the unreadable "{" of the last case, yet the error is about
    // approval: the status is checked before the answer is parsed.
    EXPECT_EQ(read_question_step_output(db, "r1", "sr-r1").error(),
              "The approved answer for this step is unavailable.");
}

// Adds advance answers to the run fixture. Four rows have to fit together for one to apply: a
// link, its permission for a plan version, a grant holding the suggestion, and the delivery that
// joins link, grant and question.
class AuthorizedAnswers : public WorkflowQuestion {
protected:
    // Shares the run's question through a recurring link allowed to continue plan-v1, and
    // delivers the agent's suggestion through it.
    void authorize(const std::string& request_id, const std::string& suggestion, int64_t expires_at,
                   const std::string& plan_version = "plan-v1") {
        std::string link = "link-" + request_id;
        // Copies the stage, prompt, kind and choices from the stored question so that the link
        // describes the same question. The run must therefore have asked first; for an unknown id
        // the SELECT finds no row and nothing is inserted.
        sql("INSERT INTO agent_question_links (token_hash, worker_id, first_request, stage, fact, contract, blocks, "
            "prompt, kind, choices, created_at, expires_at) SELECT ?1, worker_id, id, stage_id, missing_fact_id, "
            "action_contract_id, blocks_worker, question, expected_answer_type, suggested_choices_json, created_at, ?2 "
            "FROM worker_information_requests WHERE id=?3",
            link, expires_at, request_id);
        sql("INSERT INTO workflow_agent_permissions (link_hash, plan_version_id) VALUES (?1, ?2)", link, plan_version);
        // The grant expires together with its link, as both take the same time.
        sql("INSERT INTO agent_question_grants (request_id, token_hash, question_digest, expires_at, suggestion_json) "
            "VALUES (?1, ?2, 'digest', ?3, ?4)",
            request_id, "grant-" + request_id, expires_at, suggestion);
        sql("INSERT INTO agent_question_deliveries (link_hash, request_id, grant_hash) VALUES (?1, ?2, ?3)", link,
            request_id, "grant-" + request_id);
    }

    std::vector<std::string> log;
    // Collects the lines a pass logs, so a test can check both that failures are reported and that
    // a clean pass stays silent.
    std::function<void(std::string_view)> logger = [this](std::string_view line) { log.emplace_back(line); };
};

TEST_F(AuthorizedAnswers, AnAgentsAnswerGivenInAdvanceResumesTheRun) {
    ASSERT_TRUE(ask("r1"));
    std::string id = question_id();
    int64_t now = store::now_ms();
    authorize(id, R"("12")", now + 60000);
    // The result counts the runs that were moved on.
    EXPECT_EQ(MUST(apply_authorized_workflow_answers(db, now, logger)), 1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(text("SELECT status||' '||answer_json||' '||answer_scope||' '||remember_answer FROM "
                   "worker_information_requests"),
              "resumed \"12\" use_this_time 0");
    // The answer time is the moment passed to the pass, not a fresh clock reading, so it can be
    // compared exactly, as can the resume times below.
    EXPECT_EQ(text("SELECT provenance_json FROM worker_information_requests"),
              R"({"answeredAt":)" + std::to_string(now) +
                  R"(,"scope":"use_this_time","sourceType":"authorized_agent","workflowVersion":"plan-v1"})");
    EXPECT_EQ(state("r1"),
              "waiting " + std::to_string(now) + " / waiting " + std::to_string(now) + " / waiting_until / running");
    EXPECT_EQ(text("SELECT message||' '||metadata_json FROM activity_events WHERE event_type='information_answered'"),
              "Your authorized agent answered this workflow step. "
              R"({"requestId":")" +
                  id + R"(","sourceType":"authorized_agent"})");
    // A second pass finds the question already resumed and does not apply the suggestion again.
    EXPECT_EQ(MUST(apply_authorized_workflow_answers(db, now, logger)), 0);
}

TEST_F(AuthorizedAnswers, OnlyALiveLinkForTheRunsPlanVersionAnswers) {
    add_local_run("r2", "live", "running");
    ASSERT_TRUE(ask("r1"));
    std::string first = question_id();
    sql("UPDATE worker_step_runs SET status='running' WHERE id='sr-r2'");
    ASSERT_TRUE(ask("r2"));
    std::string second = text("SELECT id FROM worker_information_requests WHERE worker_run_id='r2'");
    int64_t now = store::now_ms();
    authorize(first, "1", now);                      // expires exactly now
    authorize(second, "2", now + 60000, "plan-v2");  // another plan version
    // Each link fails for one reason. An expiry equal to the current time already counts as past,
    // and a permission for plan-v2 does not cover a run of plan-v1.
    EXPECT_EQ(MUST(apply_authorized_workflow_answers(db, now, logger)), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_information_requests WHERE status='open'"), 2);

    // Deleting a link forgets its permission.
    sql("DELETE FROM agent_question_links WHERE token_hash=?1", "link-" + second);
    // The permission that remains belongs to the first link, which was not deleted.
    EXPECT_EQ(number("SELECT COUNT(*) FROM workflow_agent_permissions"), 1);
}

TEST_F(AuthorizedAnswers, AFailingAnswerIsLoggedAndTheNextStillApplies) {
    add_local_run("r2", "live", "running");
    ASSERT_TRUE(ask("r1"));
    std::string first = question_id();
    ASSERT_TRUE(ask("r2"));
    std::string second = text("SELECT id FROM worker_information_requests WHERE worker_run_id='r2'");
    int64_t now = store::now_ms();
    authorize(first, "1", now + 60000);
    authorize(second, "2", now + 60000);
    // The first run lost its execution session after it asked.
    sql("UPDATE local_execution_sessions SET control_state='idle' WHERE run_id='r1'");
    // Guards the setup: the failing question has to sort first, or the test would not show that
    // the pass goes on after a failure.
    ASSERT_LT(first, second);
    // The failed answer is not counted.
    EXPECT_EQ(MUST(apply_authorized_workflow_answers(db, now, logger)), 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "[tovik-scheduler] could not resume question " + first +
                          ": This run is no longer waiting for this answer. Reopen the task.");
    // The failed question stays open, so it can still be answered later.
    EXPECT_EQ(text("SELECT status FROM worker_information_requests WHERE id=?1", first), "open");
    EXPECT_EQ(text("SELECT status FROM worker_information_requests WHERE id=?1", second), "resumed");
}

}  // namespace
}  // namespace tovik::runs

namespace tovik::runs {
namespace {

// A browser-free run started by the user reaches its question step and waits; the user's
// answer lets the scheduler's next resume pass complete the step with the answer as its
// one item, and the run goes on with the next step to its end.
class QuestionInALocalRun : public testing::RunStore {
protected:
    void SetUp() override {
        questions::register_commands(table);
        clarifications::register_commands(table);
        // The worker starts as active, with no run seeded, because start_live_worker creates the
        // run in this fixture.
        add_worker({.id = "w1", .name = "Counter", .status = "active"});
        add_step("s-ask", "w1", 0, "ask_question", R"({"question":"How many rooms?","answerType":"number"})", true,
                 "Ask rooms");
        // With a maximum of 1 the question's single item passes unchanged, so this step's output
        // shows what the question step handed on.
        add_step("s-limit", "w1", 1, "limit_items", R"({"maximum":1})", true, "Keep one");
    }

    std::string run_status() { return text("SELECT status FROM worker_runs"); }

    // Polls up to 500 times with 10 ms between checks, about five seconds, because the run
    // proceeds apart from the test's thread. A timeout returns false, and the caller reports it.
    bool wait_for(const std::function<bool()>& done) {
        for (int i = 0; i < 500; ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(QuestionInALocalRun, TheAnswerResumesTheRunThroughTheScheduler) {
    auto started = call_with_app("start_live_worker", R"({"id":"w1"})");
    ASSERT_TRUE(started.ok) << started.error;
    // Starting returns before the question step is reached, so the test waits for the question row
    // and then for the pause before it checks or answers anything.
    ASSERT_TRUE(wait_for([&] { return number("SELECT COUNT(*) FROM worker_information_requests") == 1; }));
    ASSERT_TRUE(wait_for([&] { return run_status() == "paused"; }));
    EXPECT_EQ(text("SELECT status FROM workers"), "needs_attention");
    EXPECT_EQ(text("SELECT control_state FROM local_execution_sessions"), "needs_attention");

    auto listed = call("list_information_requests", R"({"workerId":"w1"})");
    const auto& question = listed.value[0];
    // The answer is the JSON integer 3, so the output keeps 3 and the text "3"; a number sent as a
    // string becomes a floating-point value instead.
    nlohmann::json input = {{"id", question["id"]}, {"answerJson", "3"}, {"remember", false},
                            {"reviewRevision", question["reviewRevision"]}};
    auto answered = call("answer_information_request", nlohmann::json{{"input", input}}.dump());
    ASSERT_TRUE(answered.ok) << answered.error;
    // Answering only makes the run due. The question step is completed by the resume pass below.
    EXPECT_EQ(run_status(), "waiting");

    std::vector<std::string> log;
    auto services = program_waiting_run_services([&](std::string_view line) { log.emplace_back(line); });
    // The time is read after the answer, so the resume time just stored has been reached and one
    // run is resumed. The pass does not wait for that run's end, hence the polling that follows.
    EXPECT_EQ(MUST(resume_waiting_runs(db, app(), store::now_ms(), services)), 1);
    ASSERT_TRUE(wait_for([&] { return run_status() == "completed"; })) << run_status();
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty log.
    EXPECT_TRUE(log.empty()) << log.front();
    EXPECT_EQ(text("SELECT output_json FROM worker_step_runs WHERE worker_step_id='s-ask'"),
              R"({"answerType":"number","items":[{"answer":3,"text":"3","title":"How many rooms?"}]})");
    EXPECT_EQ(text("SELECT json_extract(output_json,'$.items') FROM worker_step_runs WHERE worker_step_id='s-limit'"),
              R"([{"answer":3,"text":"3","title":"How many rooms?"}])");
    EXPECT_EQ(text("SELECT status FROM worker_information_requests"), "resumed");
}

}  // namespace
}  // namespace tovik::runs
