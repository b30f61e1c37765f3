/*
 * Puts a grounded seller-message draft back to review when its question closes unanswered, and
 * prepares a new version of the draft when an answer arrives. Both paths start from the question's
 * row in worker_information_requests and reach the draft through its context JSON. Putting back
 * runs on the caller's connection and expects the question to be closed already. Revising opens
 * its own connection, adds the answer to the approved facts and passes them to the grounding code.
 * A question whose context is not about a message draft is an ordinary case in both paths, not an
 * error.
 */
#include "clarifications/message_draft_questions.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "grounding/draft_request.h"
#include "grounding/drafting_services.h"
#include "grounding/message_draft_preparation.h"
#include "grounding/message_draft_store.h"
#include "json/parse.h"
#include "records/engine/json_forms.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/row_readers/row_readers.h"
#include "store/sqlite/statement.h"

namespace tovik::clarifications {

namespace {

struct QuestionContext {
    std::string worker_id;
    std::string context_json;
};

// Reads by position, so the SELECT in restore_draft_after_question must keep worker_id first and
// context_json second.
Result<QuestionContext> read_question_context(const store::Row& row) {
    return QuestionContext{TRY(row.text(0)), TRY(row.text(1))};
}

struct GroundedVersion {
    std::string validation_status;
    std::optional<std::string> ai_request_id;
};

Result<GroundedVersion> read_grounded_version(const store::Row& row) {
    return GroundedVersion{TRY(row.text(0)), TRY(row.optional_text(1))};
}

// The draft a question's context names: {"resumeKind": "message_draft", "draftId": text}.
std::optional<std::string> named_draft_id(std::string_view context_json) {
    auto context = json::parse(context_json);
    // Unreadable context counts as naming no draft, so closing such a question is not stopped by
    // it. continue_message_draft_clarification is stricter and fails on the same input.
    if (!context || !context->is_object())
        return std::nullopt;
    auto kind = context->find("resumeKind");
    auto draft = context->find("draftId");
    if (kind == context->end() || *kind != "message_draft" || draft == context->end() || !draft->is_string())
        return std::nullopt;
    return draft->get<std::string>();
}

// Finds the draft's current version only if it belongs to this worker, is not dismissed and has
// one of the two grounded statuses. An empty result covers each other case, so the caller cannot
// tell a missing draft from an ungrounded one.
Result<std::optional<GroundedVersion>> find_grounded_version(store::Database& connection, std::string_view draft_id,
                                                             std::string_view worker_id) {
    // The drafts belong to the seller-message assistant; a store it has not set up yet
    // holds no draft to put back.
    if (!TRY(store::query_bool(
            connection, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name='message_drafts')")))
        return std::optional<GroundedVersion>{};
    return store::query_row(
        connection,
        "SELECT v.validation_status,v.ai_request_id FROM message_drafts d JOIN message_draft_versions v ON "
        "v.id=d.current_version_id AND v.draft_id=d.id WHERE d.id=?1 AND d.worker_id=?2 AND d.dismissed=0 AND "
        "v.validation_status IN ('grounded','grounded_review_required')",
        read_grounded_version, draft_id, worker_id);
}

struct ClarificationRow {
    std::string worker_id;
    std::string context_json;
    std::string status;
    // When set, an earlier continuation already has its result, and
    // continue_message_draft_clarification answers from this row without preparing the draft
    // again.
    std::optional<std::string> downstream_request_id;
    std::optional<std::string> resulting_entity_id;
};

// The column order here must match the SELECT in continue_message_draft_clarification; the last
// two columns may be null.
Result<ClarificationRow> read_clarification(const store::Row& row) {
    return ClarificationRow{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)), TRY(row.optional_text(3)),
                            TRY(row.optional_text(4))};
}

// A key that is absent and a value that is not a string both give no value, so optional settings
// in the context never fail the continuation.
std::optional<std::string> context_text(const nlohmann::json& context, std::string_view key) {
    auto found = context.find(key);
    return found != context.end() && found->is_string() ? std::optional(found->get<std::string>()) : std::nullopt;
}

// The answer joins the draft's approved user facts once: a repeated continuation finds its
// source id there and adds nothing.
Result<> add_answer_as_approved_fact(nlohmann::json& approved, std::string_view request_id,
                                     const std::optional<std::string>& missing_fact_id, const nlohmann::json& answer) {
    if (!approved.is_object())
        approved = nlohmann::json::object();
    // The source id is derived from the question alone: request "q1" gives "clarification:q1".
    // That makes it the key for spotting an answer that was already added.
    const std::string source_id = "clarification:" + std::string(request_id);
    std::vector<records::MessageSourceFact> facts;
    if (auto found = approved.find("approved_user_facts"); found != approved.end() && found->is_array())
        if (auto read = records::read_from_value<std::vector<records::MessageSourceFact>>(*found))
            facts = std::move(*read);
    // A fact with this source id is left as it is, even if the answer passed now differs from the
    // stored one. Without a missing fact id, the fact goes under the general name
    // "approved_message_fact".
    if (std::ranges::none_of(facts, [&](const records::MessageSourceFact& fact) { return fact.source_id == source_id; }))
        facts.push_back({source_id, missing_fact_id.value_or("approved_message_fact"), answer, true});
    approved["approved_user_facts"] = records::to_value(facts);
    return {};
}

}  // namespace

// Call this after the question has left the 'open' and 'answered' statuses. Until then the
// question itself matches the NOT EXISTS condition below and holds its own draft back.
Result<bool> restore_draft_after_question(store::Database& connection, std::string_view request_id, bool required) {
    auto question =
        TRY(store::query_row(connection, "SELECT worker_id,context_json FROM worker_information_requests WHERE id=?1",
                             read_question_context, request_id));
    if (!question)
        return fail("The question was not found.");
    auto draft_id = named_draft_id(question->context_json);
    // This answers false even when `required` is set: a question that names no draft has nothing
    // to keep, so it can still be skipped. Only a named draft without a grounded version leads to
    // the error.
    if (!draft_id)
        return false;
    auto version = TRY(find_grounded_version(connection, *draft_id, question->worker_id));
    if (!version) {
        if (required)
            return fail("There is no grounded draft to keep. Answer the question or cancel the revision.");
        return false;
    }
    // The draft takes over the status and AI request of its current version; a version without an
    // AI request leaves the draft's own id in place through COALESCE. The CASE keeps json_extract
    // away from malformed context, which would make the statement fail: such a row yields NULL,
    // matches no draft and holds nothing back.
    auto update = TRY(connection.prepare(
        "UPDATE message_drafts SET status='ready_for_review',grounding_status=?3,ai_request_id=COALESCE(?4,"
        "ai_request_id),updated_at=?5 WHERE id=?1 AND worker_id=?2 AND NOT EXISTS(SELECT 1 FROM "
        "worker_information_requests q WHERE q.worker_id=?2 AND q.status IN ('open','answered') AND q.dismissed=0 "
        "AND CASE WHEN json_valid(q.context_json) THEN json_extract(q.context_json,'$.draftId') END=?1)"));
    TRY(update.bind_all(*draft_id, question->worker_id, version->validation_status, version->ai_request_id,
                        store::now_ms()));
    TRY(update.run());
    // No changed row means that another undismissed open or answered question of this worker names
    // the same draft. With two such questions, closing the first answers false and closing the
    // second puts the draft back.
    return connection.changes() == 1;
}

Result<ClarificationContinuation> continue_message_draft_clarification(std::string_view request_id,
                                                                       const nlohmann::json& answer) {
    store::Database connection = TRY(store::open_database());
    auto clarification =
        TRY(store::query_row(connection,
                             "SELECT worker_id,context_json,status,downstream_request_id,resulting_entity_id FROM "
                             "worker_information_requests WHERE id=?1",
                             read_clarification, request_id));
    if (!clarification)
        return fail("Clarification not found");
    // This comes before the status check, so a repeated call gets the recorded result whatever
    // status the question has by then.
    if (clarification->downstream_request_id)
        return ClarificationContinuation(DownstreamResult{*clarification->downstream_request_id, "message_draft",
                                                          clarification->resulting_entity_id});
    if (clarification->status != "answered")
        return fail("Answer this question before continuing");
    auto context = json::parse(clarification->context_json);
    if (!context)
        return fail("The saved clarification context is unreadable");
    auto kind = context->is_object() ? context->find("resumeKind") : context->end();
    // A context of another kind is a success without a value: the question paused no draft, and
    // the caller has nothing to follow up.
    if (!context->is_object() || kind == context->end() || *kind != "message_draft")
        return ClarificationContinuation{};
    auto draft = context->find("draftId");
    if (draft == context->end() || !draft->is_string())
        return fail("The paused message draft is unavailable");
    auto paused = grounding::load_open_message_draft(connection, draft->get<std::string>());
    // A failed load and a draft that is not found end with the same message.
    if (!paused || !*paused)
        return fail("Restore the paused draft before continuing");
    grounding::OpenMessageDraft& stored = **paused;
    // The draft id comes from JSON text in the question's row, so ownership is compared here
    // before the draft's content is used.
    if (stored.draft.worker_id != clarification->worker_id)
        return fail("The clarification does not belong to this draft");
    auto approved = json::parse(stored.approved_input_json);
    if (!approved)
        return fail("The draft's approved context is unreadable");
    // There are two levels of "nothing" here: no row, or a row whose missing_fact_id is null. Both
    // become an empty optional in the next call.
    auto missing_fact = TRY(store::query_row(connection,
                                             "SELECT missing_fact_id FROM worker_information_requests WHERE id=?1",
                                             store::read_optional_text_row, request_id));
    // This changes only the parsed copy in `approved`; the fact reaches the revision through
    // composer_input_from_draft, so it has to be added before that call.
    TRY(add_answer_as_approved_fact(*approved, request_id, missing_fact ? *missing_fact : std::nullopt, answer));

    auto services = grounding::drafting_services();
    if (!services)
        return fail(std::string(grounding::k_drafting_not_set_up));
    auto input = grounding::composer_input_from_draft(stored.draft, *approved, context_text(*context, "revisionInstruction"),
                                                      context_text(*context, "providerKind"), std::nullopt);
    items::MessageDraft prepared = TRY(grounding::prepare_message_draft(
        connection, std::move(input), "prepare-seller-message", std::string(request_id), *services));
    // The comparison uses the version id loaded before preparing. If the draft had no current
    // version, any version it has now counts as new.
    const bool new_version = prepared.current_version_id && prepared.current_version_id != stored.current_version_id;
    // Preparing can succeed without giving a usable revision, so all three conditions are checked.
    // The AI request id is also dereferenced for the result below.
    if (prepared.status != "ready_for_review" || !new_version || !prepared.ai_request_id)
        return fail("Your answer is saved. A revised message is not ready. Check the draft and its AI connection "
                    "before retrying.");
    return ClarificationContinuation(DownstreamResult{*prepared.ai_request_id, "message_draft", prepared.id});
}

}  // namespace tovik::clarifications
