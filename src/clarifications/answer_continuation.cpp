/*
 * Carries an answered question through to its end. The saved answer first goes to the operation
 * that may wait for it, outside any transaction; one immediate transaction then closes the
 * question, releases the worker and writes the history. Because the first step can take long, the
 * "answered" status is checked before it and again inside the transaction. The question's update
 * claim is held over both, and a failure before the commit leaves the question open to another
 * try.
 */
#include "clarifications/answer_continuation.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "clarifications/message_draft_questions.h"
#include "clarifications/worker_release.h"
#include "json/parse.h"
#include "questions/detector_timeline.h"
#include "questions/information_request_reader.h"
#include "questions/question_update_claims.h"
#include "store/app_tables/activity.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"

namespace tovik::clarifications {

namespace {

// What the question held before the waiting operation ran. `worker_run_id` is empty for a question
// that belongs to no run.
struct AnsweredRequest {
    std::string worker_id;
    std::optional<std::string> worker_run_id;
    std::string answer_json;
    bool remember_answer = false;
    bool blocks_worker = true;
};

// Read by position, in the column order of the SELECT in `continue_after_answer`.
Result<AnsweredRequest> read_answered_request(const store::Row& row) {
    return AnsweredRequest{TRY(row.text(0)), TRY(row.optional_text(1)), TRY(row.text(2)), TRY(row.boolean(3)),
                           TRY(row.boolean(4))};
}

// Runs inside the caller's transaction, after the caller has checked the status there, so the
// "answered" conditions below match the row.
Result<> close_answered_request(store::Database& connection, std::string_view request_id,
                                const AnsweredRequest& request, const ClarificationContinuation& continuation,
                                std::int64_t now) {
    // No continuation means that no operation was waiting for the answer: the question ends as
    // "resolved" and no run is completed.
    if (!continuation) {
        auto resolve =
            TRY(connection.prepare("UPDATE worker_information_requests SET status='resolved',resumed_at=?2 WHERE id=?1 "
                                   "AND status='answered'"));
        TRY(resolve.bind_all(request_id, now));
        return resolve.run();
    }
    // COALESCE fills only empty columns: a stored downstream id "a" stays "a" even when the
    // continuation brings "b".
    auto resume = TRY(connection.prepare(
        "UPDATE worker_information_requests SET status='resumed',resumed_at=?2,downstream_request_id=COALESCE("
        "downstream_request_id,?3),resulting_entity_type=COALESCE(resulting_entity_type,?4),resulting_entity_id="
        "COALESCE(resulting_entity_id,?5) WHERE id=?1 AND status='answered'"));
    TRY(resume.bind_all(request_id, now, continuation->downstream_request_id, continuation->resulting_entity_type,
                        continuation->resulting_entity_id));
    TRY(resume.run());
    // Comes after the status update, since the run is to be completed only when nothing blocks it
    // any longer.
    if (request.worker_run_id)
        TRY(complete_paused_run_after_question(connection, request.worker_id, *request.worker_run_id, now));
    return {};
}

}  // namespace

Result<records::InformationRequest> continue_after_answer(store::Database& connection, std::string_view request_id,
                                                          Retry retry) {
    // Kept in a variable so that the claim lasts until the function returns, on each way out.
    auto claim = TRY(questions::claim_question_update(request_id));
    // An unknown id, another status and a missing answer all give no row and end in the same
    // failure.
    auto request = TRY(store::query_row(connection,
                                        "SELECT worker_id,worker_run_id,answer_json,remember_answer,blocks_worker FROM "
                                        "worker_information_requests WHERE id=?1 AND status='answered' AND "
                                        "answer_json IS NOT NULL",
                                        read_answered_request, request_id));
    if (!request)
        return fail("This clarification is not waiting to continue");
    auto answer = json::parse(request->answer_json);
    if (!answer)
        return fail("The saved answer is unreadable");
    // Done before the transaction because it may wait for an AI provider, and an immediate
    // transaction would block other writers all that time. `now` is read afterwards, so the stored
    // times tell when the work went on, not when the wait began.
    ClarificationContinuation continuation = TRY(continue_message_draft_clarification(request_id, *answer));
    std::int64_t now = store::now_ms();

    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // The first check may be out of date after the wait, for instance when the question was
    // cancelled meanwhile. From here on the write lock keeps the status as it is.
    if (!TRY(store::query_bool(connection,
                               "SELECT EXISTS(SELECT 1 FROM worker_information_requests WHERE id=?1 AND "
                               "status='answered')",
                               request_id)))
        return fail("The clarification was already continued or cancelled.");
    TRY(close_answered_request(connection, request_id, *request, continuation, now));
    // Follows the closing, so this question no longer counts among those that hold the worker
    // back.
    std::int64_t blocking =
        TRY(release_worker_after_question(connection, request->worker_id, request->blocks_worker, now));
    // With two blocking questions left the state is "learning", whatever the user chose. With none
    // left, a remembered answer gives "fully_configured" and one for this time only gives "ready".
    std::string_view state = blocking > 0 ? "learning" : request->remember_answer ? "fully_configured" : "ready";
    // The last condition is the bound flag itself: for a question that did not block its worker it
    // is 0, no row matches and the recipe keeps its state.
    auto recipe = TRY(
        connection.prepare("UPDATE worker_recipes SET configuration_state=?2,updated_at=?3 WHERE worker_id=?1 AND ?4"));
    TRY(recipe.bind_all(request->worker_id, state, now, request->blocks_worker));
    TRY(recipe.run());
    bool resumed = continuation.has_value();
    // The activity and the timeline entry share the transaction, so the history tells of a
    // continuation only if it was committed.
    TRY(store::record_activity(
        connection, request->worker_id, std::nullopt, resumed ? "information_resumed" : "information_resolved",
        resumed ? "Tovik continued from the paused point." : "The requested information was saved.",
        {{"requestId", request_id}, {"retry", retry == Retry::yes}}));
    TRY(questions::append_detector_timeline(
        connection, request_id,
        {{{"clarificationId", request_id},
          {"event", resumed ? "Paused operation resumed" : "Information request resolved"},
          {"retry", retry == Retry::yes},
          {"timestamp", now}}}));
    TRY(transaction.commit());

    // Read again after the commit to return the row as stored. A failure from here on does not
    // undo the continuation.
    auto stored =
        TRY(questions::find_worker_information_request(connection, request->worker_id, std::nullopt, request_id));
    if (!stored)
        return fail("Answered request was not found");
    return std::move(*stored);
}

// Takes the same path with the same checks as the first attempt; the flag only marks the activity
// and timeline entries.
Result<records::InformationRequest> retry_information_request(std::string_view request_id) {
    store::Database connection = TRY(store::open_database());
    return continue_after_answer(connection, request_id, Retry::yes);
}

}  // namespace tovik::clarifications
