/*
 * Saves a user's answer to an open question and then lets the waiting work go on. Checks, the
 * answer, its provenance, the remembered copy, the history and a resumed workflow run share one
 * immediate transaction, so a refused answer leaves none of them behind. The outcome then decides
 * the second half: either the workflow run already took the answer and the question is just read
 * back, or the continuation runs after the commit. A failure in that half does not take the saved
 * answer back.
 */
#include "clarifications/information_answer.h"

#include <new>
#include <string>

#include <nlohmann/json.hpp>

#include "clarifications/answer_continuation.h"
#include "json/parse.h"
#include "json/writer.h"
#include "questions/answer_form.h"
#include "questions/detector_timeline.h"
#include "questions/information_request_reader.h"
#include "questions/open_question_check.h"
#include "questions/question_step_settings.h"
#include "questions/remembered_answers.h"
#include "runs/local/workflow_question_answers.h"
#include "store/app_tables/activity.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "support/answer_after_commit.h"
#include "support/out_of_memory.h"

namespace tovik::clarifications {

namespace {

// Every answer value must be exactly one of the question's choices; a question with an
// empty choice list takes any answer its type accepts.
Result<> check_answer_choices(const records::InformationRequest& request, const nlohmann::json& answer) {
    if (request.expected_answer_type != "single_choice" && request.expected_answer_type != "multiple_choice")
        return {};
    // Tested apart from the reader below so that an empty list means "no limit". An unreadable
    // list is not taken for an empty one; it goes on to the reader.
    auto listed = json::parse(request.suggested_choices_json);
    if (listed && listed->is_array() && listed->empty())
        return {};
    auto choices = TRY(questions::read_answer_choices(request.suggested_choices_json));
    auto is_choice = [&](const nlohmann::json& value) {
        // Only text can match, letter for letter: the number 1 does not match the choice "1", nor
        // "Red" the choice "red".
        return value.is_string() && std::ranges::find(choices, value.get_ref<const std::string&>()) != choices.end();
    };
    // With the choices "red" and "blue", ["red"] passes and ["red","green"] fails because of one
    // value. An empty array passes this test, as it holds no wrong value.
    bool all_chosen = answer.is_array() ? std::ranges::all_of(answer, is_choice) : is_choice(answer);
    if (!all_chosen)
        return fail("Choose an answer from the options on this question.");
    return {};
}

}  // namespace

// Each check that can refuse the answer comes before the first write, and a return without commit
// leaves the question as it was.
Result<AnswerOutcome> apply_information_answer(store::Database& connection,
                                               const records::InformationAnswerInput& input) {
    // Parsed before the transaction, so malformed text never takes the write lock.
    auto answer = json::parse(input.answer_json);
    if (!answer)
        return fail("Answer must be valid JSON");
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // Runs under the write lock, so the question cannot be closed or changed between this check
    // and the update below.
    auto request = TRY(questions::check_information_request_open(connection, input.id, input.review_revision));
    // Goes before the choice check, which then sees the answer as this step leaves it.
    TRY(questions::normalize_answer_for_field_type(request.expected_answer_type, *answer));
    TRY(check_answer_choices(request, *answer));
    auto scopes = json::parse(request.allowed_answer_scopes_json);
    if (!scopes)
        return fail("The saved answer scopes are unreadable");
    // The flag stands for one of two scope names, and the question must list that name: with only
    // "use_this_time" allowed, an answer to be remembered is refused.
    std::string scope = input.remember ? "remember_for_future_tasks" : "use_this_time";
    if (!questions::scope_list_contains(scope, *scopes))
        return fail("That answer scope is not available for this question");

    std::int64_t now = store::now_ms();
    // The question's earlier provenance is nested, not overwritten. If it cannot be read, an empty
    // object takes its place, so old metadata does not stop the answer.
    nlohmann::json provenance = {
        {"answeredAt", now},
        {"clarificationId", request.id},
        {"requestProvenance", json::parse(request.provenance_json).value_or(nlohmann::json::object())},
        {"scope", scope},
        {"sourceType", "user_clarification"}};
    // Present only when the user reviewed an agent suggestion. Checking it inside the transaction
    // means the suggestion cannot change between this test and the saved answer.
    if (input.reviewed_agent_revision) {
        if (!TRY(questions::agent_suggestion_still_reviewed(connection, request.id, *input.reviewed_agent_revision)))
            return fail("The agent suggestion changed. Review your answer and choose Continue again.");
        provenance["reviewedAgentSuggestion"] = true;
    }
    // Written out once, so the question and a remembered answer carry the same text.
    std::string provenance_json = json::to_text(provenance);
    // Needs no status condition, because the question was found open in this same transaction.
    auto update = TRY(connection.prepare(
        "UPDATE worker_information_requests SET status='answered',answer_json=?2,remember_answer=?3,answer_scope=?4,"
        "provenance_json=?5,resolved_at=?6 WHERE id=?1"));
    TRY(update.bind_all(request.id, input.answer_json, input.remember, scope, provenance_json, now));
    TRY(update.run());
    if (input.remember)
        TRY(questions::remember_answer_for_future_tasks(connection, request, input.answer_json, provenance_json, now));
    TRY(store::record_activity(
        connection, request.worker_id, std::nullopt, "information_answered",
        input.remember ? "Answer approved for future matching tasks." : "Answer approved for this time.",
        {{"answerScope", scope}, {"remember", input.remember}, {"requestId", request.id}}));
    TRY(questions::append_detector_timeline(connection, request.id,
                                            {{{"clarificationId", request.id},
                                              {"event", "Clarification answered"},
                                              {"scope", scope},
                                              {"timestamp", now}}}));
    // Before the commit, so a workflow run cannot go on without the saved answer, nor the answer
    // be saved while its run stays waiting.
    bool resumed = TRY(runs::resume_workflow_question_run(connection, request.id, now));
    TRY(transaction.commit());
    // Tells the caller whether the continuation is still to be run; a resumed workflow question
    // must not go through it as well.
    return resumed ? AnswerOutcome::workflow_question_resumed : AnswerOutcome::continue_work;
}

Result<records::InformationRequest> answer_information_request(const records::InformationAnswerInput& input) {
    store::Database connection = TRY(store::open_database());
    // Once the answer has committed, running out of memory must not answer that nothing was
    // done: a retry would find the question closed. The work's own failures pass on.
    if (TRY(apply_information_answer(connection, input)) == AnswerOutcome::continue_work) {
        // Built before the attempt so that the empty handler below needs no memory: when the call
        // throws, this value simply stays. A thrown and a returned shortage of memory thus meet in
        // the same test.
        Result<records::InformationRequest> continued = fail_out_of_memory();
        try {
            continued = continue_after_answer(connection, input.id, Retry::no);
        } catch (const std::bad_alloc&) {
        }
        // Only a shortage of memory gets the text that the answer was saved. Other failures reach
        // the user unchanged, and the question can be retried while it stays "answered".
        if (!continued && continued.error().is(ErrorKind::out_of_memory))
            return fail(k_saved_without_memory_text);
        return continued;
    }
    // This read also follows the commit, so it goes through the helper for answers given once the
    // work is saved.
    auto found = TRY(support::answer_after_commit(
        [&] { return questions::query_information_requests(connection, std::nullopt, std::nullopt, input.id); }));
    if (found.empty())
        return fail("The answered question was not found.");
    // The query was narrowed to one id, so the first entry is the question just answered.
    return std::move(found.front());
}

}  // namespace tovik::clarifications
