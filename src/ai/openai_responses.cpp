/*
 * Builds the JSON body of an OpenAI Responses request and turns a decoded answer into a success or
 * a failure. Usage is read before the output is looked at, so that tokens spent on an unusable
 * answer are still reported with the failure. The model's output arrives as text inside the answer
 * and is parsed separately to get the structured value.
 */
#include "ai/openai_responses.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "ai/provider_answers.h"
#include "json/writer.h"

namespace tovik::ai {

namespace {

using nlohmann::json;

// The contains test comes first because at throws when a step of the path is missing. The pointer
// refers into the value and must not outlive it.
const json* at_pointer(const json& value, const char* pointer) {
    const json::json_pointer path(pointer);
    return value.contains(path) ? &value.at(path) : nullptr;
}

records::AiUsage openai_usage(const json& answer) {
    records::AiUsage usage;
    usage.input_tokens = token_count(at_pointer(answer, "/usage/input_tokens"));
    usage.output_tokens = token_count(at_pointer(answer, "/usage/output_tokens"));
    usage.cached_tokens = token_count(at_pointer(answer, "/usage/input_tokens_details/cached_tokens"));
    if (const json* cost = at_pointer(answer, "/usage/cost_usd"); cost && cost->is_number()) {
        const double amount = cost->get<double>();
        // Zero is a valid cost; a negative or non-finite amount leaves the field unset, as if none
        // was reported.
        if (std::isfinite(amount) && !(amount < 0))
            usage.actual_cost_usd = amount;
    }
    usage.requests = 1;
    return usage;
}

std::optional<std::string> find_openai_output_text(const json& answer) {
    auto output = answer.find("output");
    if (!answer.is_object() || output == answer.end() || !output->is_array())
        return std::nullopt;
    // Items without a content array and elements of other types are skipped, so the text need not
    // be in the first item. The first output_text wins and later ones are not joined.
    for (const json& item : *output) {
        if (!item.is_object())
            continue;
        auto content = item.find("content");
        if (content == item.end() || !content->is_array())
            continue;
        for (const json& element : *content) {
            if (!element.is_object())
                continue;
            auto type = element.find("type");
            auto text = element.find("text");
            if (type != element.end() && *type == "output_text" && text != element.end() && text->is_string())
                return text->get<std::string>();
        }
    }
    return std::nullopt;
}

json text_message(const char* role, const std::string& text) {
    return json{{"content", json::array({json{{"text", text}, {"type", "input_text"}}})}, {"role", role}};
}

}  // namespace

// The input travels as JSON serialized into the user message, apart from the instructions in the
// developer message.
json openai_request_body(const ProviderAdapterRequest& request) {
    json body = {
        {"input", json::array({text_message("developer", request.instructions),
                               text_message("user", tovik::json::to_text(request.input))})},
        {"max_output_tokens", request.max_output_tokens},
        {"model", request.model},
        {"text",
         {{"format",
           {{"name", "tovik_structured_result"}, {"schema", request.output_schema}, {"strict", true}, {"type", "json_schema"}}}}},
    };
    // The key is left out, not sent as null, when no effort is chosen.
    if (request.reasoning_effort)
        body["reasoning"] = {{"effort", *request.reasoning_effort}};
    return body;
}

ProviderCallOutcome read_openai_answer(const json& answer, std::uint16_t status, std::string_view body) {
    records::AiUsage usage = openai_usage(answer);
    auto text = find_openai_output_text(answer);
    if (!text)
        return failure_after_response(std::move(usage), "incomplete_response", "OpenAI returned no structured text output",
                                      status, std::string(body));
    auto output = parsed_json(*text);
    // This failure carries the extracted text instead of the raw body, since that text is what did
    // not parse.
    if (!output)
        return failure_after_response(std::move(usage), "malformed_response", "OpenAI structured output was not valid JSON",
                                      status, std::move(*text));
    ProviderSuccess success{std::move(usage), std::nullopt, *output, *output};
    if (auto id = answer.find("id"); id != answer.end() && id->is_string())
        success.provider_response_id = id->get<std::string>();
    return success;
}

}  // namespace tovik::ai
