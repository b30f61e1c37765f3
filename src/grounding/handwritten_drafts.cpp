/*
 * Turns a text written without a model into a stored, checked draft version. Both draft entry
 * points follow one path: settle the approved input, wrap the text in the composer's output
 * envelope, run the composer's checks, write the version and read the draft back. An edit reuses
 * the approved input saved with the draft, while a deterministic draft builds it from the request
 * and also creates or updates the draft itself. The checks run before the draft or version is
 * written. A text's findings travel on to the write, whereas checks that cannot run end the call.
 */
#include "grounding/handwritten_drafts.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "ai/skills/skill_definitions.h"
#include "ai/skills/skill_output_validation.h"
#include "ai/skills/skill_templates.h"
#include "grounding/message_composer_input.h"
#include "grounding/message_draft_checks.h"
#include "grounding/message_draft_store.h"
#include "json/parse.h"
#include "json/value_helpers.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "support/text.h"

namespace tovik::grounding {

namespace {

using nlohmann::json;

// Has to equal the id of a built-in skill; otherwise both entry points end with "Message skill
// unavailable".
constexpr std::string_view k_composer_skill = "grounded-message-composer";

// The text of a version written without a model, in the composer's own envelope, so the
// checks and the version write treat it like any other answer.
json handwritten_output(std::string body, json subject, json intent, json sources, std::string_view note,
                        std::string summary) {
    // The lists of claims, gaps and questions stay empty, and review is required whatever the text
    // says.
    return json{{"message_body", std::move(body)},
                {"subject", std::move(subject)},
                {"intent", std::move(intent)},
                {"used_source_ids", std::move(sources)},
                {"claim_annotations", json::array()},
                {"missing_information", json::array()},
                {"requires_review", true},
                {"validation_notes", json::array({note})},
                {"suggested_questions", json::array()},
                {"generation_summary", std::move(summary)}};
}

// The composer skill's checks, run on a text written without a model, with human review
// required: the same findings a generated text of this draft would get.
Result<records::AiValidationResult> check_handwritten_text(const json& output, const json& approved_input) {
    std::optional<records::AiPromptTemplate> prompt;
    for (records::AiPromptTemplate& candidate : ai::skills::built_in_ai_skills())
        if (candidate.skill_id == k_composer_skill) {
            prompt = std::move(candidate);
            break;
        }
    if (!prompt)
        return fail("Message skill unavailable");
    const records::AiSkillDefinition skill =
        ai::skills::skill_definition_from_template(std::move(*prompt), json::object());
    // The message draft checks are plugged in here, and the only context item comes from the
    // approved input, so the text is judged against what this draft was given to work with.
    ai::skills::GroundingChecks checks;
    checks.message_draft = run_deterministic_draft_checks;
    return ai::skills::validate_skill_output(skill, output, {build_message_composer_context(approved_input)}, true,
                                             checks);
}

// Returns a copy, so the result does not depend on how long `object` lives.
json member_copy_or(const json& object, std::string_view key, json fallback) {
    if (const json* member = tovik::json::object_member(object, key))
        return *member;
    return fallback;
}

}  // namespace

// Rewrites one copy of the message from left to right. With name = "Ann", "Hi {{ name }}!" has its
// braces at 3 and 11; the ten characters from 3 to 12 become "Ann", and the search goes on at 6,
// the "!".
Result<std::string> fill_message_template(std::string_view message, const json& variables) {
    std::string text(message);
    std::size_t position = 0;
    while (true) {
        const std::size_t open = text.find("{{", position);
        if (open == std::string::npos)
            return text;
        // The search starts behind the opening braces. A "}}" with no "{{" before it is never
        // looked for and stays in the message as ordinary text.
        const std::size_t close = text.find("}}", open + 2);
        if (close == std::string::npos)
            return fail("A message template placeholder is not closed");
        const std::string name(support::trim_white_space(std::string_view(text).substr(open + 2, close - open - 2)));
        const std::string* value = tovik::json::text_member(variables, name);
        if (!value)
            return fail("Tovik needs a value for \u201c" + name + "\u201d before preparing this message");
        text.replace(open, close + 2 - open, *value);
        // Steps over the inserted value. Without this, a value that itself holds "{{name}}" would
        // be replaced again and again and the loop would not end.
        position = open + value->size();
    }
}

// The caller supplies only the new body and subject. Intent, source references and the context for
// the checks come from the approved input stored with the draft, so an edit is judged by the same
// material as the draft was.
Result<items::MessageDraft> edit_message_draft(store::Database& connection, const records::EditMessageDraftInput& input) {
    auto open = load_open_message_draft(connection, input.draft_id);
    if (!open || !*open)
        return fail("Restore the dismissed draft before editing it");
    auto approved = tovik::json::parse((*open)->approved_input_json);
    if (!approved)
        return fail("The draft's approved context is unreadable");
    const json output = handwritten_output(
        input.message_body, tovik::json::text_or_null(input.subject),
        member_copy_or(*approved, "intent", "general_reply"),
        member_copy_or(*approved, "source_references", json::array()),
        "User-modified draft; deterministic policy checks rerun.", "Edited directly by the user.");
    const records::AiValidationResult checked = TRY(check_handwritten_text(output, *approved));
    // Emptiness is judged after the checks so that a missing skill is reported first.
    if (support::is_blank(input.message_body))
        return fail("The message cannot be empty");
    // The body is written as the user typed it; unlike a fixed message, it is not trimmed.
    TRY(add_message_draft_version(connection, input.draft_id, records::MessageVersionOrigin::manual_edit, output,
                                  checked, std::nullopt, UserModified::yes));
    return read_saved_draft(connection, (*open)->draft.worker_id, input.draft_id, "Edited draft was not found");
}

// `input` is taken by value because the request inside it is completed in place. The strategy, the
// named draft, the placeholders, the empty text and the checks are all dealt with before the write
// lock is taken, so a request refused for one of them never holds it.
Result<items::MessageDraft> create_deterministic_message_draft(store::Database& connection,
                                                               records::DeterministicMessageDraftInput input) {
    using records::MessageVersionOrigin;
    std::optional<MessageVersionOrigin> origin;
    if (input.strategy == "fixed_message")
        origin = MessageVersionOrigin::fixed_message;
    else if (input.strategy == "template_adaptation")
        origin = MessageVersionOrigin::template_adaptation;
    else
        return fail("Choose fixed_message or template_adaptation");
    records::ComposeMessageDraftInput& request = input.draft;
    if (request.draft_id)
        TRY(check_open_draft_of_worker(connection, *request.draft_id, request.worker_id));
    // Has to come before the approved input is built, which is made from the request as it stands
    // at that point. The fact count in the summary below is also read from this completed request.
    TRY(attach_listing_facts(connection, request));
    const json approved = build_message_composer_input(request);

    std::string body;
    if (*origin == MessageVersionOrigin::fixed_message) {
        // Trimming turns a blank message into an empty one, which the test below then refuses.
        body = std::string(support::trim_white_space(input.message));
    } else {
        body = TRY(fill_message_template(input.message, input.variables));
    }
    if (body.empty())
        return fail("The message cannot be empty");

    const json output = handwritten_output(
        std::move(body), tovik::json::text_or_null(request.subject), request.intent,
        member_copy_or(approved, "source_references", json::array()), "Prepared deterministically without an AI provider.",
        "Prepared with " + input.strategy + ".");
    const records::AiValidationResult checked = TRY(check_handwritten_text(output, approved));
    // Three user facts and two relevant facts with a template give "5 approved facts;
    // template_adaptation strategy".
    const std::string summary = std::to_string(request.approved_user_facts.size() + request.relevant_facts.size()) +
                                " approved facts; " + input.strategy + " strategy";
    // The draft and its version are one change, so that nobody sees the draft without it.
    std::optional<store::Transaction> transaction;
    // Outside a transaction this call begins its own and commits it below. Inside one it joins the
    // caller's, since a second cannot be begun there, and the caller's commit then decides whether
    // the writes last.
    if (connection.is_autocommit())
        transaction.emplace(TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate)));
    // Looked at under the write lock, so that a task deleted since the caller read it is
    // answered in words rather than by the store's refusal of a draft without its task.
    if (!TRY(store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM workers WHERE id=?1)", request.worker_id)))
        return fail("Task not found");
    // The request may carry no draft id, so the version write and the final read use the one
    // returned here.
    const std::string draft_id =
        TRY(upsert_message_draft(connection, request, approved, records::text_of(records::MessageDraftStatus::ready_for_review),
                                 grounding_status_of(checked.outcome), summary, std::nullopt));
    TRY(add_message_draft_version(connection, draft_id, *origin, output, checked, std::nullopt, UserModified::no));
    if (transaction)
        TRY(transaction->commit());
    // A transaction begun by this call is committed by now, so an error from this read does not
    // undo the stored draft.
    return read_saved_draft(connection, request.worker_id, draft_id, "Deterministic message draft was not saved");
}

}  // namespace tovik::grounding
