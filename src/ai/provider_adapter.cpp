/*
 * Builds the request for the provider the endpoint names, sends it, and sorts the result in a
 * fixed order: transport error, passed deadline, non-2xx status, unparseable body, and last a
 * parsed answer handed to that provider's reader. The endpoint's anthropic flag picks body format,
 * path and reader, so these choices have to stay in step. Nothing is kept between calls.
 */
#include "ai/provider_adapter.h"

#include "ai/claude/messages_adapter.h"
#include "ai/openai_responses.h"
#include "ai/provider_answers.h"
#include "ai/failure_categories.h"
#include "ai/provider_errors.h"
#include "ai/provider_transport.h"

namespace tovik::ai {

namespace {

// Leaves usage, raw text and status empty and marks the failure retryable, whatever the category.
ProviderFailure failure_without_answer(std::string category, std::string message) {
    return ProviderFailure{std::nullopt, std::move(category), std::move(message), std::nullopt, std::nullopt, true};
}

// Rounds up to whole seconds, so 200 ms reads as 1 and not 0; 1500 ms gives 1 + 1 = 2, and 60000
// ms gives 60.
std::string deadline_message(std::string_view display_name, std::uint64_t timeout_ms) {
    const std::uint64_t seconds = timeout_ms / 1000 + (timeout_ms % 1000 != 0 ? 1 : 0);
    return std::string(display_name).append(" did not finish within ").append(std::to_string(seconds)).append(" seconds");
}

}  // namespace

ProviderCallOutcome call_provider_adapter(const ProviderEndpoint& endpoint, const ProviderAdapterRequest& request) {
    const std::string_view display_name = endpoint.anthropic ? "Claude" : "OpenAI";
    const nlohmann::json body =
        endpoint.anthropic ? claude::messages_request_body(request) : openai_request_body(request);
    const std::string url = endpoint.base_address + (endpoint.anthropic ? "/messages" : "/responses");

    ProviderHttpResult result = send_provider_request(url, endpoint, body, request.timeout_ms);
    if (auto* error = std::get_if<platform::http::HttpTransportError>(&result))
        return failure_without_answer(error->timed_out ? "timeout" : "provider_unavailable", error->message);
    if (std::holds_alternative<platform::http::HttpDeadlinePassed>(result))
        return failure_without_answer("timeout", deadline_message(display_name, request.timeout_ms));

    auto& response = std::get<ProviderHttpResponse>(result);
    if (response.status < 200 || response.status > 299) {
        // The category alone decides the sentence and the retry flag; the provider's error body is
        // not copied into the failure.
        std::string category = parse_provider_error_body(response.status, response.body);
        ProviderFailure failure{std::nullopt, category, std::string(provider_failure_message(category)),
                                std::nullopt, response.status, is_retryable_ai_failure_category(category)};
        return failure;
    }
    auto answer = parsed_provider_answer(response.body);
    if (!answer) {
        ProviderFailure failure = failure_without_answer("malformed_response",
                                                         std::string(display_name).append(" returned malformed JSON"));
        // An answer did arrive here, so the status that the helper left empty is filled in.
        failure.http_status = response.status;
        if (!endpoint.anthropic)
            failure.raw_provider_text = std::move(response.body);
        return failure;
    }
    if (endpoint.anthropic)
        return claude::read_messages_answer(*answer);
    return read_openai_answer(*answer, response.status, response.body);
}

}  // namespace tovik::ai
