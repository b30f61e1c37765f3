/*
 * Builds the JSON body of a structured Claude call and turns the parsed reply into a
 * ProviderSuccess or a ProviderFailure. The reply is read in a fixed order: usage first, so that
 * each failure can be given it, then the envelope, the stop reason and finally the text blocks,
 * which are joined and parsed as one JSON document. Nothing is kept between calls.
 */
#include "ai/claude/messages_adapter.h"

#include <nlohmann/json.hpp>

#include "ai/claude/structured_output_schema.h"
#include "ai/provider_answers.h"
#include "json/value_helpers.h"
#include "json/writer.h"

namespace tovik::ai::claude {

namespace {

using nlohmann::json;

// An absent value, "none" and any unknown word all fall through to "low".
std::string_view effort_for(const std::optional<std::string>& reasoning_effort) {
    if (reasoning_effort == "medium")
        return "medium";
    if (reasoning_effort == "high")
        return "high";
    return "low";
}

constexpr auto member_of = &tovik::json::object_member;

// The null and type tests must come first, because get_ref throws when the value is not a string.
bool is_text(const json* value, std::string_view expected) {
    return value && value->is_string() && value->get_ref<const std::string&>() == expected;
}

// Reading an unsigned value as unsigned keeps counts above the signed 64-bit maximum from turning
// negative. Zero, fractions and a null pointer give false.
bool positive_integer(const json* value) {
    return value && value->is_number_integer() &&
           (value->is_number_unsigned() ? value->get<std::uint64_t>() > 0 : value->get<std::int64_t>() > 0);
}

// The request is counted as one even when the answer has no usage member; the token counts then
// stay as default-constructed.
records::AiUsage messages_usage(const json& answer) {
    records::AiUsage usage;
    usage.requests = 1;
    const json* counts = member_of(answer, "usage");
    if (!counts)
        return usage;
    usage.input_tokens = token_count(member_of(*counts, "input_tokens"));
    usage.output_tokens = token_count(member_of(*counts, "output_tokens"));
    // Prompt-cache tokens are priced differently; the cost of such a call is not known.
    usage.cost_unknown = positive_integer(member_of(*counts, "cache_creation_input_tokens")) ||
                         positive_integer(member_of(*counts, "cache_read_input_tokens"));
    return usage;
}

ProviderFailure claude_failure(records::AiUsage usage, std::string_view category, std::string message) {
    return failure_after_response(std::move(usage), category, std::move(message), 200, std::nullopt);
}

}  // namespace

json messages_request_body(const ProviderAdapterRequest& request) {
    // Nested lists of name and value pairs become JSON objects, so json::array spells out that
    // messages is a list. The input travels as serialized text inside the one user message.
    return json{
        {"max_tokens", request.max_output_tokens},
        {"messages", json::array({json{{"content", tovik::json::to_text(request.input)}, {"role", "user"}}})},
        {"model", request.model},
        {"output_config",
         {{"effort", effort_for(request.reasoning_effort)},
          {"format", {{"schema", prepare_structured_output_schema(request.output_schema)}, {"type", "json_schema"}}}}},
        {"service_tier", "standard_only"},
        {"system", request.instructions},
        {"thinking", {{"type", "between_tools"}}},
    };
}

ProviderCallOutcome read_messages_answer(const json& answer) {
    records::AiUsage usage = messages_usage(answer);
    // The model name must match exactly; a longer variant of the same name is refused.
    if (!is_text(member_of(answer, "type"), "message") || !is_text(member_of(answer, "role"), "assistant") ||
        !is_text(member_of(answer, "model"), k_claude_model))
        return claude_failure(std::move(usage), "malformed_response", "Claude returned an unexpected message or model.");
    const json* stop_reason = member_of(answer, "stop_reason");
    if (is_text(stop_reason, "refusal"))
        return claude_failure(std::move(usage), "provider_refusal",
                              "Claude declined this request. Review the input before trying again.");
    if (is_text(stop_reason, "max_tokens"))
        return claude_failure(std::move(usage), "output_limit",
                              "Claude reached the step\u2019s output limit. Shorten the requested result or adjust the step.");
    // Any other stop reason, or none at all, ends here, so text that may be cut off is not parsed.
    if (!is_text(stop_reason, "end_turn"))
        return claude_failure(std::move(usage), "incomplete_response", "Claude did not finish this step.");
    // Blocks are joined without a separator: {"a": followed by 1} parses as {"a":1}. Blocks of
    // another type are skipped.
    std::string text;
    if (const json* content = member_of(answer, "content"); content && content->is_array())
        for (const json& block : *content)
            if (is_text(member_of(block, "type"), "text"))
                if (const json* part = member_of(block, "text"); part && part->is_string())
                    text.append(part->get_ref<const std::string&>());
    auto output = parsed_json(text);
    if (!output)
        return claude_failure(std::move(usage), "malformed_response", "Claude returned unreadable structured output.");
    // The parsed value is stored twice because the attempt loop post-processes one copy and traces
    // the other.
    ProviderSuccess success{std::move(usage), std::nullopt, *output, *output};
    if (const json* id = member_of(answer, "id"); id && id->is_string())
        success.provider_response_id = id->get<std::string>();
    return success;
}

}  // namespace tovik::ai::claude
