/*
 * Turns an `ask_question` step into a stored question and a paused run, and answers two lookups
 * about such questions. Asking writes to several tables in one transaction, and each failure
 * returns before the commit, so its writes are dropped together. The row in
 * workflow_question_attempts ties the question to one attempt of one step run, and both lookups
 * start from that row. The plan version lookup also demands the waiting and paused states that
 * asking has set.
 */
#include "runs/local/workflow_question_steps.h"

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "questions/question_step_settings.h"
#include "records/workers/step_type.h"
#include "run_records/attempt_writes.h"
#include "run_records/run_transitions.h"
#include "run_records/step_run_transitions.h"
#include "run_records/worker_status.h"
#include "runs/control/execution_control_state.h"
#include "runs/locations/execution_modes.h"
#include "store/app_tables/activity.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/query.h"
#include "store/row_readers/row_readers.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"

namespace tovik::runs {

namespace {

struct AskingRun {
    std::string worker_id;
    std::string worker_step_id;
    std::string execution_mode;
    std::string status;
};

// Reads by position, so the SELECT list in ask_workflow_question must keep the order worker id,
// worker step id, execution mode, status.
Result<AskingRun> read_asking_run(const store::Row& row) {
    return AskingRun{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)), TRY(row.text(3))};
}

// The user paused the run while the step was starting: the step is asked again when the
// run continues.
Result<> requeue_question_step(store::Database& connection, std::string_view step_run_id, std::int64_t attempt) {
    if (!TRY(run_records::requeue_step_run(connection, step_run_id, run_records::paused_before_its_work(std::nullopt))))
        return fail("This question belongs to a different step.");
    // The step run and its attempt are separate records: the first goes back to the queue, the
    // second is closed as skipped.
    TRY(run_records::skip_running_attempt(connection, step_run_id, attempt, store::now_ms()));
    return {};
}

}  // namespace

Result<> ask_workflow_question(store::Database& connection, std::string_view profile_id, std::string_view run_id,
                               std::string_view step_run_id, std::int64_t attempt, const nlohmann::json& settings,
                               const LiveStepAdmission& admit) {
    auto checked = TRY(questions::validate_question_step_settings(settings));
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // Admission runs inside the transaction, so what it checked cannot be changed by another
    // connection before the commit. An admitted step of another type is refused too.
    if (TRY(admit(connection, profile_id, run_id, step_run_id, attempt)) != records::step_types::ask_question)
        return fail("This question belongs to a different step.");
    // The join returns a row only when the step run belongs to this run, so a mismatched pair ends
    // as not found.
    auto run = TRY(store::query_row(connection,
                                    "SELECT r.worker_id,s.worker_step_id,r.execution_mode,r.status FROM worker_runs r "
                                    "JOIN worker_step_runs s ON s.worker_run_id=r.id WHERE r.id=?1 AND s.id=?2",
                                    read_asking_run, run_id, step_run_id));
    if (!run)
        return fail("The question step's run was not found.");
    // Commits and reports success although no question was stored, because the requeue itself has
    // to be kept.
    if (run->status == "paused") {
        TRY(requeue_question_step(connection, step_run_id, attempt));
        return transaction.commit();
    }
    bool test_run = is_isolated_test_mode(run->execution_mode);
    bool choice = checked.answer_type == "single_choice" || checked.answer_type == "multiple_choice";
    std::string request_id = store::new_id("question");
    std::int64_t now = store::now_ms();
    // Built from the worker step's id, not the step run's, so repeated live runs of step_7 all
    // give workflow-question:live:step_7.
    std::string stage_id = "workflow-question:";
    stage_id.append(test_run ? "test" : "live").append(":").append(run->worker_step_id);
    auto insert = TRY(connection.prepare(
        "INSERT INTO worker_information_requests (id,worker_id,worker_run_id,stage_id,question,expected_answer_type,"
        "suggested_choices_json,allowed_answer_scopes_json,why_required,created_at) VALUES "
        "(?1,?2,?3,?4,?5,?6,?7,'[\"use_this_time\"]','Your answer becomes one item for the next connected step.',?8)"));
    TRY(insert.bind_all(request_id, run->worker_id, run_id, stage_id, checked.question, checked.answer_type,
                        choice ? json::to_text(nlohmann::json(checked.choices)) : std::string("[]"), now));
    TRY(insert.run());
    // Stores the attempt number as well: once a step run moves from attempt 1 to attempt 2, the
    // question of attempt 1 no longer matches attempt_count in workflow_question_plan_version.
    auto link = TRY(
        connection.prepare("INSERT INTO workflow_question_attempts(request_id,step_run_id,attempt) VALUES(?1,?2,?3)"));
    TRY(link.bind_all(request_id, step_run_id, attempt));
    TRY(link.run());
    if (!TRY(run_records::hold_step_run_for_answer(connection, step_run_id)))
        return fail("This question belongs to a different step.");
    TRY(run_records::pause_run(connection, run_id,
                               {.from = {records::run_statuses::running}, .clears = run_records::Clears::wait}));
    // Exactly one binding must change; with none, the failure return undoes the question and both
    // status changes.
    if (TRY(update_execution_control_state(connection, profile_id, run_id, "needs_attention", now, std::nullopt)) != 1)
        return fail("The question lost its execution session.");
    if (!test_run) {
        TRY(run_records::mark_worker_needs_attention_keeping_next_run(connection, run->worker_id, now));
    }
    TRY(store::record_activity(connection, run->worker_id, run_id, "information_needed", checked.question,
                               {{"requestId", request_id}, {"stepRunId", step_run_id}}));
    return transaction.commit();
}

Result<bool> is_workflow_question(store::Database& connection, std::string_view request_id) {
    return store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM workflow_question_attempts WHERE request_id=?1)",
                             request_id);
}

Result<std::optional<std::string>> workflow_question_plan_version(store::Database& connection,
                                                                  std::string_view request_id) {
    // The inner joins drop the row as soon as one condition fails, so a closed question, a test
    // run, a newer attempt or a run without a plan version reads as none rather than as an error.
    return store::query_row(
        connection,
        "SELECT r.plan_version_id FROM workflow_question_attempts a JOIN worker_step_runs s ON s.id=a.step_run_id AND "
        "s.attempt_count=a.attempt AND s.step_type_snapshot='ask_question' AND s.status='waiting' JOIN "
        "worker_information_requests q ON q.id=a.request_id JOIN worker_runs r ON r.id=s.worker_run_id AND "
        "r.id=q.worker_run_id AND r.worker_id=q.worker_id WHERE a.request_id=?1 AND r.execution_mode='live' AND "
        "r.status='paused' AND q.status='open' AND q.dismissed=0 AND r.plan_version_id IS NOT NULL",
        store::read_text_row, request_id);
}

}  // namespace tovik::runs
