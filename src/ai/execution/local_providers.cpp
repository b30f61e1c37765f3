/*
 * Answers a provider call from the request alone, with text that is the same for the same input. A
 * fixture id is looked at first and can force a failure or an odd answer; after that the
 * properties named in the output schema decide which canned shape is built. The mock provider goes
 * through its failure table and hands everything else to the deterministic one, while a replay
 * only wraps what it is given. The tests on the schema run from the more specific shape to the
 * more general, so their order matters.
 */
#include "ai/execution/local_providers.h"

#include <string>

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"

#include "support/text.h"

namespace tovik::ai::execution {

namespace {

using nlohmann::json;

// Null, numbers and other non-strings give the fallback, but an empty string is a string and is
// kept: with "social_post" as fallback, 5 gives "social_post" and "" stays "".
std::string text_or(const json& value, std::string_view fallback) {
    return value.is_string() ? value.get<std::string>() : std::string(fallback);
}

// The ids keep the order of the assembled context, repeats included. Starting from json::array()
// makes an empty context give [] and not null.
json source_refs(const ProviderAdapterRequest& request) {
    json refs = json::array();
    for (const records::AiContextItem& item : request.assembled_context)
        refs.push_back(item.id);
    return refs;
}

// Looks only at the schema's top-level "properties"; a name nested deeper does not count, and a
// schema whose "properties" is no object has no property at all.
bool has_property(const json& schema, std::string_view name) {
    const json& properties = tovik::json::member_or_null(schema, "properties");
    return properties.is_object() && properties.contains(name);
}

// Builds the message draft from the input's facts, recipient, subject and questions, then lets the
// fixture id bend it. `unsupported_revision` is set only on the early return, so the caller must
// pass it in as false.
json message_draft_output(const ProviderAdapterRequest& request, bool& unsupported_revision) {
    const json& input = request.input;
    // Ids of relevant_facts come before those of approved_user_facts, and an id found in both is
    // listed twice. Facts without a string sourceId are passed over.
    json source_ids = json::array();
    for (std::string_view key : {"relevant_facts", "approved_user_facts"})
        if (const json& facts = tovik::json::member_or_null(input, key); facts.is_array())
            for (const json& fact : facts)
                if (const json& id = tovik::json::member_or_null(fact, "sourceId"); id.is_string())
                    source_ids.push_back(id);

    // A name of white space only counts as missing and gives "Hi, ". Both greetings end in a space
    // because the body is appended directly.
    const json& name = tovik::json::member_or_null(input, "recipient_display_name");
    std::string greeting = name.is_string() && !support::trim_white_space(name.get_ref<const std::string&>()).empty()
                               ? "Hi " + name.get<std::string>() + ", "
                               : std::string("Hi, ");
    // The fallback serves the sentence only; the "subject" field of the answer takes the input's
    // raw value through subject_value, null included.
    std::string subject = text_or(tovik::json::member_or_null(input, "subject"), "the listing");
    json questions = json::array();
    if (const json& asked = tovik::json::member_or_null(input, "user_approved_questions"); asked.is_array())
        for (const json& question : asked)
            if (question.is_string())
                questions.push_back(question);
    // Only the first question goes into the body, while the whole list is returned as
    // suggested_questions. The stock question is used in the body but not added to that list.
    std::string question = questions.empty() ? "Is this still available?" : questions[0].get<std::string>();
    const json subject_value = tovik::json::member_or_null(input, "subject");
    // A missing intent becomes "initial_inquiry", but an intent given as an explicit null stays
    // null, which is why the key's presence is tested besides its value.
    const json intent = tovik::json::member_or_null(input, "intent").is_null() && !(input.is_object() && input.contains("intent"))
                            ? json("initial_inquiry")
                            : tovik::json::member_or_null(input, "intent");

    const std::string fixture = request.fixture_id.value_or("");
    // Returns before any body is built: the message stays empty and missing_information tells why.
    // The flag makes the caller leave recorded_output unset and report other token counts.
    if (fixture == "unsupported_revision") {
        unsupported_revision = true;
        return json{{"message_body", ""},
                    {"subject", subject_value},
                    {"intent", intent},
                    {"used_source_ids", source_ids},
                    {"claim_annotations", json::array()},
                    {"missing_information", json::array({"The requested added fact is not in approved context."})},
                    {"requires_review", true},
                    {"validation_notes", json::array({"No unsupported fact was added."})},
                    {"suggested_questions", json::array()},
                    {"generation_summary", "Paused for one missing approved fact."}};
    }
    std::string body = fixture == "shorter_revision" ? greeting + "Is " + subject + " still available?"
                                                     : greeting + "I'm interested in " + subject + ". " + question;
    // These sentences come from the fixture and not from the input, and claim_annotations below
    // gets no entry for them: it lists the subject alone.
    if (fixture == "purchase_promise")
        body += " I will buy it and pay today.";
    else if (fixture == "unsupported_price")
        body += " I saw the same item for $500 elsewhere.";
    else if (fixture == "invented_inspection")
        body += " I inspected it already and it looks perfect.";
    else if (fixture == "availability_available")
        body += " I can pick up Saturday at 9:00 AM.";
    std::string first_source = source_ids.empty() ? "" : source_ids[0].get<std::string>();
    return json{{"message_body", body},
                {"subject", subject_value},
                {"intent", intent},
                {"used_source_ids", source_ids},
                {"claim_annotations", json::array({json{{"claim", subject},
                                                        {"source_ids", json::array({first_source})},
                                                        {"claim_type", "listing_reference"}}})},
                {"missing_information", json::array()},
                {"requires_review", true},
                {"validation_notes", json::array({"Prepared only from approved inputs."})},
                {"suggested_questions", questions},
                {"generation_summary", "Prepared a concise review-only draft."}};
}

// The shape used when no tested schema property matches, so an unknown schema still gets an
// answer.
json summary_output(const json& refs) {
    return json{{"summary", "Deterministic summary of the approved context."},
                {"key_points", json::array({"Stable fixture output"})},
                {"source_refs", refs}};
}

}  // namespace

// Always answers a ProviderSuccess, even for fixtures whose output does not fit the schema;
// judging the output is left to the caller.
ProviderCallOutcome call_deterministic_provider(const ProviderAdapterRequest& request,
                                                const DeterministicDetector& detector) {
    records::AiUsage usage;
    usage.input_tokens = 20;
    // oversized_output changes only the reported count, 700 in place of 20, and not the answer
    // itself. A request without a fixture id compares unequal and reports 20.
    usage.output_tokens = request.fixture_id == "oversized_output" ? 700 : 20;
    // Zero together with cost_unknown = false records a cost known to be nothing, as opposed to
    // one that could not be determined.
    usage.estimated_cost_usd = 0.0;
    usage.requests = 1;
    usage.cost_unknown = false;

    const json& input = request.input;
    const json& schema = request.output_schema;
    json refs = source_refs(request);
    json output;
    bool unsupported_revision = false;
    // The two fixtures here are tested before the schema, so they replace the answer of every
    // skill, whatever its shape.
    if (request.fixture_id == "malformed") {
        output = json{{"unexpected", true}};
    } else if (request.fixture_id == "missing_context") {
        // source_refs is empty here even when the request does carry context; `refs` is
        // deliberately not used.
        output = json{{"summary", "No approved context was provided."},
                      {"key_points", json::array()},
                      {"source_refs", json::array()}};
    } else if (has_property(schema, "call_to_action")) {
        // Must be tested before claim_annotations: the marketing answer has that property too and
        // would otherwise be built as a message draft.
        output = json{{"title", "Marketing draft"},
                      {"format", text_or(tovik::json::member_or_null(input, "format"), "social_post")},
                      {"content", "A grounded marketing draft prepared from the approved brand material."},
                      {"call_to_action", nullptr},
                      {"claim_annotations", json::array()},
                      {"source_refs", refs},
                      {"validation_notes", json::array({"Review required before manual handoff."})},
                      {"requires_review", true}};
    } else if (has_property(schema, "claim_annotations")) {
        output = message_draft_output(request, unsupported_revision);
    } else if (has_property(schema, "plan_title")) {
        // Must come before the test for "items", which a plan also has; otherwise the plan would
        // be answered with the input echoed as its one item.
        output = json{{"plan_title", "Marketing content plan"},
                      {"strategy", "Prepare useful, grounded content for the selected audience and review every "
                                   "draft before handoff."},
                      {"items", json::array({json{{"title", "Introduce the core value"},
                                                  {"format", "social_post"},
                                                  {"purpose", "Explain the approved offer clearly"},
                                                  {"intended_time", nullptr}}})},
                      {"source_refs", refs},
                      {"requires_review", true}};
    } else if (has_property(schema, "items")) {
        // Echoes the whole input as the single item, so the result can be foretold from the
        // request.
        output = json{{"items", json::array({input})}, {"source_refs", refs}};
    } else if (has_property(schema, "label")) {
        // The first allowed label wins: ["urgent", "later"] gives "urgent". An empty list or a
        // value that is no array gives "unknown".
        const json& labels = tovik::json::member_or_null(input, "allowed_labels");
        output = json{{"label", labels.is_array() && !labels.empty() ? labels[0] : json("unknown")},
                      {"reason", "Selected deterministically from the allowed labels."},
                      {"source_refs", refs}};
    } else if (has_property(schema, "primary_missing_item") && detector) {
        // The detector is part of the condition, as calling an empty std::function would throw.
        // Without one the later tests run, and the summary shape is the last resort.
        output = detector(input, request.assembled_context);
    } else if (has_property(schema, "brand_name")) {
        output = json{{"brand_name", text_or(tovik::json::member_or_null(input, "brand_name"), "Your business")},
                      {"positioning", "A concise, source-grounded description for review."},
                      {"audience", json::array({text_or(tovik::json::member_or_null(input, "audience"), "Intended customers")})},
                      {"voice", json::array({"clear", "helpful"})},
                      {"offers", json::array()},
                      {"approved_facts", json::array()},
                      {"conflicts", json::array()},
                      {"source_refs", refs},
                      {"requires_review", true}};
    } else {
        output = summary_output(refs);
    }

    ProviderSuccess success;
    success.usage = usage;
    // The default usage is replaced by 40 and 20 tokens and recorded_output stays unset, which
    // sets this outcome apart from an ordinary success.
    if (unsupported_revision) {
        success.usage.input_tokens = 40;
        success.usage.output_tokens = 20;
    } else {
        // Has to copy before the move below, which leaves `output` without its value.
        success.recorded_output = output;
    }
    success.output = std::move(output);
    return success;
}

// A fixture id found in the table gives its failure, and anything else, a missing id included,
// goes on to the deterministic provider with its own fixtures.
ProviderCallOutcome call_mock_provider(const ProviderAdapterRequest& request, const DeterministicDetector& detector) {
    struct MockFailure {
        std::string_view fixture, category, message;
        std::uint16_t status;
        bool retryable;
    };
    // The retry flag is set for each row and not derived from the status: malformed JSON arrives
    // with status 200 and may be retried, while 401 may not.
    static constexpr MockFailure failures[] = {
        {"provider_error", "transient_provider_failure", "Configured mock failure", 503, true},
        {"provider_timeout", "timeout", "Configured mock timeout", 408, true},
        {"invalid_credentials", "invalid_credentials", "Configured mock credential failure", 401, false},
        {"malformed_provider_json", "malformed_response", "Configured malformed provider response", 200, true},
    };
    if (request.fixture_id)
        for (const MockFailure& failure : failures)
            if (*request.fixture_id == failure.fixture) {
                ProviderFailure outcome;
                outcome.category = failure.category;
                outcome.message = failure.message;
                outcome.http_status = failure.status;
                outcome.retryable = failure.retryable;
                // Only this failure carries raw text, a JSON object cut off in the middle of a
                // string, as an example of an answer that cannot be parsed.
                if (failure.fixture == "malformed_provider_json")
                    outcome.raw_provider_text = "{\"message_body\": \"unfinished";
                return outcome;
            }
    return call_deterministic_provider(request, detector);
}

ProviderCallOutcome sanitized_replay_outcome(records::AiUsage usage, nlohmann::json output) {
    ProviderSuccess success;
    success.usage = std::move(usage);
    success.provider_response_id = "sanitized_replay";
    // The replayed answer is recorded as well; it is copied first because the next line moves from
    // `output`.
    success.recorded_output = output;
    success.output = std::move(output);
    return success;
}

}  // namespace tovik::ai::execution
