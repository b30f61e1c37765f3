/*
 * Takes answers to questions asked by workflow steps, resumes the runs waiting for them, and turns
 * an answer into the step's output. A scheduler pass lists the authorized answers and applies each
 * in its own transaction: the answer is stored, the question goes from 'open' to 'answered', and
 * the shared resume function moves it on to 'resumed' while making the run due. The output reader
 * accepts only a 'resumed' question, so it depends on that last move having happened.
 */
#include "runs/local/workflow_question_answers.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/writer.h"
#include "questions/answer_form.h"
#include "run_records/run_transitions.h"
#include "run_records/step_run_transitions.h"
#include "run_records/worker_status.h"
#include "runs/control/execution_control_state.h"
#include "runs/locations/execution_modes.h"
#include "runs/local/workflow_question_steps.h"
#include "store/app_tables/activity.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/query.h"
#include "store/row_readers/row_readers.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "support/text.h"

namespace tovik::runs {

namespace {

struct WaitingQuestionRun {
    std::string run_id;
    std::string step_run_id;
    // Filled from the binding's profile_id column; the resume passes it on to name the execution
    // session to update.
    std::string binding_id;
    std::string worker_id;
    std::string execution_mode;
};

Result<WaitingQuestionRun> read_waiting_question_run(const store::Row& row) {
    return WaitingQuestionRun{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)), TRY(row.text(3)), TRY(row.text(4))};
}

// The statement must take the id as ?1 and the time as ?2.
Result<> update_with_time(store::Database& connection, std::string_view sql, std::string_view id, std::int64_t now) {
    auto update = TRY(connection.prepare(sql));
    TRY(update.bind_all(id, now));
    return update.run();
}

struct AuthorizedAnswer {
    // Stored unchanged as the question's answer_json; it is parsed and checked only when the
    // step's output is read.
    std::string suggestion_json;
    std::string worker_id;
    std::string worker_run_id;
    std::string plan_version_id;
};

Result<AuthorizedAnswer> read_authorized_answer(const store::Row& row) {
    return AuthorizedAnswer{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)), TRY(row.text(3))};
}

// Stores one authorized answer and resumes its run; false when the answer is no longer
// authorized (the link expired, the question changed or was answered meanwhile).
Result<bool> apply_authorized_answer(store::Database& connection, const std::string& request_id, std::int64_t now) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // Expiry is tested against the later of the pass's time and the clock now, because earlier
    // answers or waiting for the lock may have taken a while. With a pass time of 1000, a link
    // expiring at 1500 is listed, but if the clock reads 1600 here it is refused.
    std::int64_t checked_at = std::max(now, store::now_ms());
    auto answer = TRY(store::query_row(connection,
                                       "SELECT suggestion_json,worker_id,worker_run_id,plan_version_id FROM "
                                       "authorized_workflow_answers WHERE request_id=?1 AND expires_at>?2",
                                       read_authorized_answer, request_id, checked_at));
    if (!answer)
        return false;
    nlohmann::json provenance = {{"answeredAt", now},
                                 {"scope", "use_this_time"},
                                 {"sourceType", "authorized_agent"},
                                 {"workflowVersion", answer->plan_version_id}};
    // This must come before the resume, whose query finds only a question in status 'answered'.
    // The test for 'open' keeps an answer given meanwhile from being overwritten.
    auto store_answer = TRY(connection.prepare(
        "UPDATE worker_information_requests SET status='answered',answer_json=?2,answer_scope='use_this_time',"
        "remember_answer=0,resolved_at=?3,provenance_json=?4 WHERE id=?1 AND status='open'"));
    TRY(store_answer.bind_all(request_id, answer->suggestion_json, now, json::to_text(provenance)));
    TRY(store_answer.run());
    // False means the request is no workflow question. Failing here leaves before the commit, so
    // the answer just stored is taken back too.
    if (!TRY(resume_workflow_question_run(connection, request_id, now)))
        return fail("The workflow question is no longer bound to a waiting step.");
    TRY(store::record_activity(connection, answer->worker_id, answer->worker_run_id, "information_answered",
                               "Your authorized agent answered this workflow step.",
                               {{"requestId", request_id}, {"sourceType", "authorized_agent"}}));
    TRY(transaction.commit());
    return true;
}

struct AnsweredStep {
    std::string answer_type;
    std::string answer_json;
    std::string question;
};

Result<AnsweredStep> read_answered_step(const store::Row& row) {
    return AnsweredStep{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2))};
}

// Builds the readable form of an answer: a string as it is, an array as its string elements joined
// by commas, and other values as JSON text. Non-string elements are passed over, so ["red", 3,
// "blue"] gives "red, blue", and an array without strings gives an empty text.
std::string answer_text(const nlohmann::json& answer) {
    if (answer.is_string())
        return answer.get<std::string>();
    if (!answer.is_array())
        return json::to_text(answer);
    std::string text;
    for (const auto& element : answer) {
        if (!element.is_string())
            continue;
        if (!text.empty())
            text.append(", ");
        text.append(element.get_ref<const std::string&>());
    }
    return text;
}

}  // namespace

// False is returned only for a request that is no workflow question; a workflow question that
// cannot be resumed is an error. It makes several writes without opening a transaction, so the
// caller should hold one, as apply_authorized_answer does, or a failure midway leaves the earlier
// writes in place.
Result<bool> resume_workflow_question_run(store::Database& connection, std::string_view request_id, std::int64_t now) {
    if (!TRY(is_workflow_question(connection, request_id)))
        return false;
    // The joins check in one read that question, step run, run and session still belong together
    // and all wait. Matching attempt_count to the attempt keeps an old answer out: a question
    // asked in attempt 1 finds no row once the step is at attempt 2. The two resume_at tests leave
    // out a run that already has a time to continue, so a second call for the same answer finds
    // nothing.
    auto waiting = store::query_row(
        connection,
        "SELECT r.id,s.id,b.profile_id,r.worker_id,r.execution_mode FROM workflow_question_attempts a JOIN "
        "worker_step_runs s ON s.id=a.step_run_id AND s.attempt_count=a.attempt AND s.status='waiting' AND "
        "s.step_type_snapshot='ask_question' JOIN worker_runs r ON r.id=s.worker_run_id AND r.status='paused' AND "
        "r.completed_at IS NULL JOIN execution_runtime_bindings b ON b.run_id=r.id AND b.worker_id=r.worker_id AND "
        "b.control_state='needs_attention' JOIN worker_information_requests q ON q.id=a.request_id AND "
        "q.worker_run_id=r.id AND q.worker_id=r.worker_id AND q.status='answered' WHERE q.id=?1 AND "
        "r.resume_at IS NULL AND s.resume_at IS NULL",
        read_waiting_question_run, request_id);
    if (!waiting || !*waiting)
        return fail("This run is no longer waiting for this answer. Reopen the task.");
    const WaitingQuestionRun& run = **waiting;
    TRY(update_with_time(connection,
                         "UPDATE worker_information_requests SET status='resumed',resumed_at=?2 WHERE id=?1",
                         request_id, now));
    // Step run and run both get the present time as their resume time, so their wait is already
    // over when it is next looked at. No step is executed here.
    if (!TRY(run_records::set_step_run_resume_at(connection, run.step_run_id, now)))
        return fail("This run is no longer waiting for this answer. Reopen the task.");
    TRY(run_records::wait_run(connection, run.run_id, {.from = {records::run_statuses::paused}, .until = now}));
    // An isolated test leaves the worker's own status as it was.
    if (!is_isolated_test_mode(run.execution_mode))
        TRY(run_records::mark_worker_running(connection, run.worker_id, now));
    // Passes the same 'needs_attention' state that the query above required of the session; unless
    // exactly one session changes, the resume fails.
    if (TRY(update_execution_control_state(connection, run.binding_id, run.run_id, "waiting_until", now,
                                           "needs_attention")) != 1)
        return fail("The question lost its execution session.");
    return true;
}

// Returns how many answers were applied. Each one stands alone: a failure is logged and the loop
// goes on, and an answer no longer authorized is passed over silently. Of three candidates with
// one failed and one expired, the result is 1.
Result<std::int64_t> apply_authorized_workflow_answers(store::Database& connection, std::int64_t now,
                                                       const std::function<void(std::string_view line)>& log) {
    // Every answer of the view needs a workflow permission of an agent link. Without one
    // (the usual case) the view's nine-table join is not even prepared, which would cost
    // a tick more than its due-worker query.
    if (!TRY(store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM workflow_agent_permissions)")))
        return 0;
    auto candidates = TRY(connection.prepare(
        "SELECT request_id FROM authorized_workflow_answers WHERE expires_at>?1 ORDER BY request_id"));
    TRY(candidates.bind_all(now));
    // The ids are all read before the first answer is applied, so the query is not still being
    // stepped through while its underlying tables change.
    std::vector<std::string> request_ids = TRY(store::list_rows(candidates, store::read_text_row));
    std::int64_t applied = 0;
    for (const std::string& request_id : request_ids) {
        auto outcome = apply_authorized_answer(connection, request_id, now);
        if (!outcome) {
            std::string line = "[tovik-scheduler] could not resume question ";
            line.append(request_id).append(": ").append(outcome.error());
            log(line);
        } else if (*outcome) {
            ++applied;
        }
    }
    return applied;
}

// The run id and the step run id must belong together, and only the question of the step run's
// current attempt counts, so a retried step does not pick up the answer to an earlier attempt.
Result<nlohmann::json> read_question_step_output(store::Database& connection, std::string_view run_id,
                                                 std::string_view step_run_id) {
    auto answered = store::query_row(
        connection,
        "SELECT q.expected_answer_type,q.answer_json,q.question FROM workflow_question_attempts a JOIN "
        "worker_step_runs s ON s.id=a.step_run_id AND s.attempt_count=a.attempt JOIN worker_information_requests q "
        "ON q.id=a.request_id AND q.worker_run_id=s.worker_run_id AND q.status='resumed' WHERE s.worker_run_id=?1 "
        "AND s.id=?2",
        read_answered_step, run_id, step_run_id);
    if (!answered || !*answered)
        return fail("The approved answer for this step is unavailable.");
    const AnsweredStep& step = **answered;
    auto answer = json::parse(step.answer_json);
    if (!answer)
        return fail("The saved answer is unreadable.");
    TRY(questions::normalize_answer_for_field_type(step.answer_type, *answer));
    // A number may have been saved as text. Since from_chars accepts neither leading white space
    // nor a plus sign, both are removed first: " +12.5 " becomes "12.5" and then the number 12.5.
    if (step.answer_type == "number" && answer->is_string()) {
        std::string_view digits = support::trim_white_space(answer->get_ref<const std::string&>());
        if (!digits.empty() && digits.front() == '+')
            digits.remove_prefix(1);
        double value = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // The whole text must be used up, so "12px" fails because parsing stops at the "p". A lone
        // "+" is empty by now, "1e999" is out of range, and "inf" or "nan", which from_chars does
        // parse, are stopped by the finite test.
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value))
            return fail("Enter a finite number.");
        *answer = value;
    }
    // The text is made from the converted answer, so "+12.5" reads "12.5" here. The single item is
    // wrapped in an `items` array, the shape in which later steps take their input.
    nlohmann::json item = {{"answer", *answer}, {"text", answer_text(*answer)}, {"title", step.question}};
    return nlohmann::json{{"answerType", step.answer_type}, {"items", nlohmann::json::array({item})}};
}

}  // namespace tovik::runs
