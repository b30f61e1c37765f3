/*
 * Takes a drafting request to a saved draft in one of several states. After validating the request
 * it builds the approved input, then either stops early because a personal detail or an AI
 * connection is needed, or runs the composer skill and stores its answer as a draft version. The
 * successful paths save the draft and finish by reading it back. Clarification requests need a
 * connection without an open transaction, so the one transaction here, for continuing an answered
 * question, begins after the model call and is not opened for a result that lacks information.
 */
#include "grounding/message_draft_preparation.h"

#include <algorithm>
#include <array>
#include <set>

#include <nlohmann/json.hpp>

#include "ai/execution/skill_policies.h"
#include "ai/provider_connection_queries.h"
#include "ai/record_ids.h"
#include "grounding/message_clarification.h"
#include "grounding/message_composer_input.h"
#include "grounding/message_draft_store.h"
#include "grounding/seller_message_needs.h"
#include "json/writer.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "support/text.h"

namespace tovik::grounding {

namespace {

using nlohmann::json;

std::string source_summary(const records::ComposeMessageDraftInput& input) {
    return std::to_string(input.relevant_facts.size()) + " approved listing facts and " +
           std::to_string(input.approved_user_facts.size()) + " approved user facts";
}

records::MessageVersionOrigin version_origin(const records::ComposeMessageDraftInput& input) {
    using records::MessageVersionOrigin;
    // The instruction is tested first: a request with both a draft id and an instruction is a
    // revision, one with the id alone a regeneration, and one with neither a generation.
    if (input.revision_instruction)
        return MessageVersionOrigin::revision;
    return input.draft_id ? MessageVersionOrigin::regeneration : MessageVersionOrigin::generation;
}

Result<> record_draft_event(store::Database& connection, const records::ComposeMessageDraftInput& input,
                            std::string_view draft_id, std::string_view event_type, std::string_view message) {
    const json metadata = {{"draftId", draft_id},
                           {"resultId", input.result_id ? json(*input.result_id) : json(nullptr)}};
    // Runs on the given connection, so when a continuation transaction is open the event is
    // committed or lost with it.
    return store::execute(connection,
                          "INSERT INTO activity_events (id,worker_id,worker_run_id,event_type,message,metadata_json,"
                          "created_at) VALUES (?1,?2,?3,?4,?5,?6,?7)",
                          ai::new_hashed_record_id("event", draft_id), input.worker_id, input.worker_run_id,
                          event_type, message, tovik::json::to_text(metadata), ai::ai_clock_now_ms());
}

bool has_source(const records::MessageSourceFact& fact) {
    return !support::trim_white_space(fact.source_id).empty();
}

records::AiSkillRequest composer_request(const records::ComposeMessageDraftInput& input, const json& approved,
                                         std::string_view stage_id) {
    records::AiSkillRequest request;
    request.policy = ai::execution::message_draft_ai_policy(false);
    request.skill_id = "grounded-message-composer";
    request.context = {build_message_composer_context(approved)};
    request.provider_kind = input.provider_kind;
    request.fixture_id = input.fixture_id;
    request.responsibility_id = "marketplace-buyer";
    request.task_id = input.worker_id;
    request.run_id = input.worker_run_id;
    request.stage_id = std::string(stage_id);
    request.operation_id = ai::new_hashed_record_id("draft_operation", input.worker_id);
    request.recipe_version = 1;
    // The same approved object also travels as the context item above, so what the skill is given
    // and what the draft checks read agree.
    request.input = approved;
    return request;
}

// A passing outcome isn't enough without output: an answered question is linked to the draft only
// when there is a message to show for it.
bool is_usable(const records::AiSkillResult& result) {
    return (result.validation.outcome == records::AiValidationOutcome::valid ||
            result.validation.outcome == records::AiValidationOutcome::valid_requires_approval) &&
           !result.output.is_null();
}

}  // namespace

bool is_message_intent(std::string_view intent) {
    constexpr std::array<std::string_view, 6> intents = {"initial_inquiry",       "follow_up",      "clarifying_question",
                                                         "availability_question", "polite_decline", "general_reply"};
    return std::ranges::find(intents, intent) != intents.end();
}

Result<items::MessageDraft> prepare_message_draft(store::Database& connection, records::ComposeMessageDraftInput input,
                                                  std::string_view stage_id,
                                                  const std::optional<std::string>& clarification_id,
                                                  const ai::execution::AiExecutionServices& services) {
    if (!is_message_intent(input.intent))
        return fail("Choose a supported message intent");
    if (input.draft_id)
        TRY(check_open_draft_of_worker(connection, *input.draft_id, input.worker_id));
    // Listing facts have to be attached before the source test, the composer input and the
    // summary, which all read the extended request.
    TRY(attach_listing_facts(connection, input));
    if (!std::ranges::all_of(input.relevant_facts, has_source) ||
        !std::ranges::all_of(input.approved_user_facts, has_source))
        return fail("Every message fact needs a source reference");
    const json approved = build_message_composer_input(input);
    const std::string summary = source_summary(input);
    // An empty note list in the shape of the composer's output lets the needs scan run on the
    // request alone, before there is an answer to scan.
    const json no_notes = {{"missing_information", json::array()}};

    // A revision that asks for a personal detail the user has not approved waits for it
    // before any model sees the request.
    if (input.revision_instruction && find_seller_message_missing_fact(input, no_notes)) {
        // The draft is saved before the question is requested, because the question needs its id.
        const std::string draft_id = TRY(
            upsert_message_draft(connection, input, approved, "needs_information", "missing_information", summary, {}));
        // No skill has run yet, so a generated id takes the place of the composer request id that
        // is passed after a run.
        const std::string preflight_id = ai::new_hashed_record_id("deterministic_preflight", draft_id);
        TRY(request_seller_message_clarification(connection, input, draft_id, preflight_id, no_notes, services));
        return read_saved_draft(connection, input.worker_id, draft_id, "Clarification state was not saved");
    }

    // A request that names a provider skips this test. Otherwise one ready provider of the two is
    // enough; with neither, the draft is saved as setup_required and the composer isn't run.
    if (!input.provider_kind) {
        const std::set<std::string> ready = TRY(ai::list_ready_ai_provider_ids(connection));
        if (!ready.contains("openai") && !ready.contains("anthropic")) {
            const std::string draft_id = TRY(upsert_message_draft(connection, input, approved, "setup_required",
                                                                  "provider_not_configured", summary, {}));
            TRY(record_draft_event(connection, input, draft_id, "message_draft_setup_required",
                                   "Message drafting needs an AI connection in Settings → Advanced."));
            return read_saved_draft(connection, input.worker_id, draft_id, "Draft setup state was not saved");
        }
    }

    // The model call is made before the transaction below begins, so this function holds no write
    // lock while waiting for it.
    const records::AiSkillResult result = TRY(
        ai::execution::run_ai_execution(connection, composer_request(input, approved, stage_id), std::nullopt, services));

    // The continuation of an answered question links it to this draft exactly once, in the
    // same transaction as the draft's new state.
    std::optional<store::Transaction> continuation;
    // A result that isn't usable opens no transaction and leaves the question unlinked, so it can
    // still be continued later.
    if (clarification_id && is_usable(result)) {
        continuation.emplace(TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate)));
        TRY(store::execute(connection,
                           "UPDATE worker_information_requests SET downstream_request_id=?2,"
                           "resulting_entity_type='message_draft',resulting_entity_id=?3\n"
                           "             WHERE id=?1 AND status='answered' AND downstream_request_id IS NULL AND "
                           "worker_id=?4",
                           *clarification_id, result.request_id, input.draft_id, input.worker_id));
        // The update matches a question of this worker that is answered and not yet linked. A
        // second continuation finds downstream_request_id set, changes no row and stops here,
        // before the draft is touched and without a commit.
        if (connection.changes() != 1)
            return fail("This question was already continued or cancelled.");
    }

    // Runs even when the output is null, so the draft still records the run's status; in that case
    // no version is added.
    const std::string draft_id = TRY(upsert_message_draft(connection, input, approved, result.status,
                                                          grounding_status_of(result.validation.outcome), summary,
                                                          result.request_id));
    if (!result.output.is_null()) {
        const std::string version_id = TRY(add_message_draft_version(connection, draft_id, version_origin(input),
                                                                     result.output, result.validation,
                                                                     input.revision_instruction, UserModified::no));
        TRY(store::execute(connection, "UPDATE message_draft_versions SET ai_request_id=?2 WHERE id=?1", version_id,
                           result.request_id));
        // The clarification call must not find a transaction open. That holds because
        // missing_information isn't a usable outcome, so no continuation was begun; counting it as
        // usable would break this call.
        if (result.validation.outcome == records::AiValidationOutcome::missing_information)
            TRY(request_seller_message_clarification(connection, input, draft_id, result.request_id, result.output,
                                                     services));
    }
    if (result.status == "completed")
        TRY(record_draft_event(connection, input, draft_id, "message_draft_created",
                               "A seller message is ready for review."));
    // The question's link, the draft, its version and the event are committed together. A failure
    // on the way returns before this line, so none of them is committed.
    if (continuation)
        TRY(continuation->commit());
    return read_saved_draft(connection, input.worker_id, draft_id, "Message draft was not saved");
}

}  // namespace tovik::grounding
