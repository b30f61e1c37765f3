/*
 * Closes questions without an answer, by skipping or by cancelling, each in one immediate
 * transaction that covers the question, its run, its worker and its drafts. Skipping needs an open
 * question with a stored safe alternative; cancelling also accepts an answered one. In both, the
 * question's row gets its closing status before drafts are put back, because an open or answered
 * question holds its draft. A workflow question takes a shorter path in which its run is stopped
 * and the remaining steps are passed over.
 */
#include "clarifications/question_closing.h"

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "clarifications/message_draft_questions.h"
#include "clarifications/worker_release.h"
#include "questions/open_question_check.h"
#include "questions/open_run_schedule.h"
#include "questions/question_update_claims.h"
#include "run_records/run_transitions.h"
#include "run_records/worker_status.h"
#include "runs/control/run_control.h"
#include "runs/local/workflow_question_steps.h"
#include "store/app_tables/activity.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/row_readers/row_readers.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"

namespace tovik::clarifications {

namespace {

struct ClosingQuestion {
    std::string worker_id;
    std::optional<std::string> worker_run_id;
    bool blocks_worker = true;
    bool can_continue_without_answer = false;
    // Skipping requires this text as well as can_continue_without_answer; it is copied into the
    // activity entry.
    std::optional<std::string> safe_alternative_json;
};

// Reads by position and must stay in step with k_closing_columns.
Result<ClosingQuestion> read_closing_question(const store::Row& row) {
    return ClosingQuestion{TRY(row.text(0)), TRY(row.optional_text(1)), TRY(row.boolean(2)), TRY(row.boolean(3)),
                           TRY(row.optional_text(4))};
}

// The text ends in AND, so it is a valid query only once a status condition has been appended.
constexpr std::string_view k_closing_columns =
    "SELECT worker_id,worker_run_id,blocks_worker,can_continue_without_answer,safe_alternative_json FROM "
    "worker_information_requests WHERE id=?1 AND ";

// The status condition becomes part of the SQL text, while the id is bound as ?1. Both callers
// pass a literal, and a new caller must do so too.
Result<std::optional<ClosingQuestion>> find_closing_question(store::Database& connection, std::string_view request_id,
                                                             std::string_view status_condition) {
    std::string sql(k_closing_columns);
    sql.append(status_condition);
    return store::query_row(connection, sql, read_closing_question, request_id);
}

// Needs both a run and the runtime bound to it, since the stop is addressed to that pair. A failed
// lookup and a missing binding give the same error, and the caller then returns without
// committing.
Result<> cancel_workflow_question(store::Database& connection, const ClosingQuestion& question,
                                  const QuestionRunStop& stop_run) {
    if (!question.worker_run_id)
        return fail("The question lost its run.");
    auto runtime = runs::runtime_binding_profile_id(connection, *question.worker_run_id, question.worker_id);
    if (!runtime || !*runtime)
        return fail("The question lost its execution session.");
    return stop_run(connection, **runtime, *question.worker_run_id);
}

// The paused run is cancelled, and what it still had under way ends as a stop ends it;
// answers whether it was cancelled.
Result<bool> cancel_paused_run(store::Database& connection, const ClosingQuestion& question, std::int64_t now) {
    if (!question.worker_run_id)
        return false;
    // Only a run that is still paused and belongs to this worker is cancelled. A run in another
    // status is left alone, and the false answer keeps the caller from closing its other
    // questions.
    if (!TRY(run_records::cancel_run(connection, *question.worker_run_id,
                                     {.from = {records::run_statuses::paused},
                                      .at = now,
                                      .summary = "Cancelled while waiting for information",
                                      .of_worker = question.worker_id})))
        return false;
    // Unlike in cancel_workflow_question, a run without a runtime binding is accepted here, and
    // its work is ended with no runtime given.
    auto runtime = TRY(runs::runtime_binding_profile_id(connection, *question.worker_run_id, question.worker_id));
    TRY(runs::end_work_of_stopped_run(connection, runtime ? std::optional<std::string_view>(*runtime) : std::nullopt,
                                      *question.worker_run_id, now));
    return true;
}

}  // namespace

Result<> skip_information_request(std::string_view request_id, std::string_view review_revision) {
    // The claim is declared before the connection and the transaction, so it is destroyed after
    // them and covers the whole update.
    auto claim = TRY(questions::claim_question_update(request_id));
    store::Database connection = TRY(store::open_database());
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // The immediate transaction already holds the write lock here, so no other connection can
    // change the question between this check and the update below.
    TRY(questions::check_information_request_open(connection, request_id, review_revision));
    auto question = TRY(find_closing_question(connection, request_id, "status='open'"));
    if (!question)
        return fail("This clarification is no longer active");
    if (!question->can_continue_without_answer || !question->safe_alternative_json)
        return fail("This task cannot safely continue without an answer");
    std::int64_t now = store::now_ms();
    // This must run before restore_draft_after_question: while the row is still 'open', it would
    // keep its own draft from returning to review.
    auto skip = TRY(connection.prepare(
        "UPDATE worker_information_requests SET status='skipped',answer_scope='safe_alternative',resolved_at=?2,"
        "resumed_at=?2 WHERE id=?1"));
    TRY(skip.bind_all(request_id, now));
    TRY(skip.run());
    // With `required` set, a question whose draft has no grounded version fails here, and the skip
    // above is not committed. A question that names no draft just gives false.
    bool draft_restored = TRY(restore_draft_after_question(connection, request_id, true));
    // The paused run is completed only if its draft went back to review. For a blocking question
    // without a draft, this step leaves the run as it is.
    if (question->worker_run_id && question->blocks_worker && draft_restored)
        TRY(complete_paused_run_after_question(connection, question->worker_id, *question->worker_run_id, now));
    TRY(release_worker_after_question(connection, question->worker_id, question->blocks_worker, now));
    TRY(store::record_activity(connection, question->worker_id, question->worker_run_id, "information_skipped",
                               "Tovik continued using the safe alternative.",
                               {{"requestId", request_id}, {"safeAlternative", *question->safe_alternative_json}}));
    return transaction.commit();
}

Result<> cancel_information_request(std::string_view request_id, const QuestionRunStop& stop_run) {
    store::Database connection = TRY(store::open_database());
    // The vector is declared before the transaction, so the claims on the question and on its
    // siblings are held until the transaction has ended.
    std::vector<questions::QuestionUpdateClaim> claims;
    claims.push_back(TRY(questions::claim_question_update(request_id)));
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    auto question = TRY(find_closing_question(connection, request_id, "status IN ('open','answered')"));
    if (!question)
        return fail("This clarification is no longer active");
    // This has to be decided before the general path, which would cancel the paused run and close
    // the rows directly instead of going through `stop_run`.
    if (TRY(runs::is_workflow_question(connection, request_id))) {
        // The run's end cancels the question through the store's run-end trigger.
        TRY(cancel_workflow_question(connection, *question, stop_run));
        return transaction.commit();
    }
    std::int64_t now = store::now_ms();
    bool run_cancelled = TRY(cancel_paused_run(connection, *question, now));
    std::vector<std::string> siblings;
    // Siblings are closed only along with their run. They are listed before the update below,
    // because afterwards their status no longer matches, and each one is claimed before it is
    // changed.
    if (run_cancelled) {
        auto listed = TRY(connection.prepare(
            "SELECT id FROM worker_information_requests WHERE worker_run_id=?1 AND worker_id=?2 AND status IN "
            "('open','answered') AND id<>?3"));
        TRY(listed.bind_all(*question->worker_run_id, question->worker_id, request_id));
        siblings = TRY(store::list_rows(listed, store::read_text_row));
        for (const auto& sibling : siblings)
            claims.push_back(TRY(questions::claim_question_update(sibling)));
    }
    // ?5 decides how far the update reaches. If q1 and q2 wait on the same run and that run was
    // cancelled, both rows close; if it was not, only q1 closes and q2 stays pending.
    auto close = TRY(connection.prepare(
        "UPDATE worker_information_requests SET status='cancelled',resolved_at=?4 WHERE worker_id=?2 AND status IN "
        "('open','answered') AND (id=?1 OR (?5 AND worker_run_id=?3))"));
    TRY(close.bind_all(request_id, question->worker_id, question->worker_run_id, now, run_cancelled));
    TRY(close.run());
    TRY(run_records::pause_worker_when(connection, question->worker_id, now, question->blocks_worker));
    // The user paused the task: a run still going keeps that choice when it ends.
    if (question->blocks_worker)
        TRY(questions::keep_worker_state_for_open_runs(connection, question->worker_id, "paused", std::nullopt));
    // Both restores come after the rows are closed, so the cancelled questions no longer hold the
    // drafts. `required` is false, so a draft without a grounded version does not stop the
    // cancellation.
    TRY(restore_draft_after_question(connection, request_id, false));
    for (const auto& sibling : siblings)
        TRY(restore_draft_after_question(connection, sibling, false));
    TRY(store::record_activity(
        connection, question->worker_id, question->worker_run_id, "information_cancelled",
        question->blocks_worker ? "The paused task was cancelled." : "The draft revision was cancelled.",
        {{"requestId", request_id}}));
    return transaction.commit();
}

// The returned function drops what run control answers on success but passes a failure on, so a
// failed stop makes cancel_information_request return without committing.
QuestionRunStop program_question_run_stop() {
    return [](store::Database& connection, std::string_view runtime_id, std::string_view run_id) -> Result<> {
        TRY(runs::apply_run_control(connection, runtime_id, run_id, "stop"));
        return {};
    };
}

}  // namespace tovik::clarifications
