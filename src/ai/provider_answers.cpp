/*
 * Thin wrappers that turn the JSON helpers' results into optionals and fill in the failure record,
 * so that a missing value and an unusable one look the same to the caller.
 */
#include "ai/provider_answers.h"

#include <nlohmann/json.hpp>

#include "ai/failure_categories.h"
#include "ai/provider_errors.h"
#include "json/parse.h"
#include "json/value_helpers.h"

namespace tovik::ai {

std::optional<std::uint64_t> token_count(const nlohmann::json* value) {
    // A null pointer stands for an absent field and ends like a value of the wrong form.
    if (!value)
        return std::nullopt;
    return tovik::json::non_negative_integer(*value);
}

ProviderFailure failure_after_response(records::AiUsage usage, std::string_view category, std::string message,
                                       std::uint16_t status, std::optional<std::string> raw_provider_text) {
    // The retry flag is derived from the category here, so a caller cannot pass one that disagrees
    // with it.
    return ProviderFailure{std::move(usage),        std::string(category),
                           std::move(message),      std::move(raw_provider_text),
                           status,                  is_retryable_ai_failure_category(category)};
}

std::optional<nlohmann::json> parsed_json(std::string_view text) {
    auto value = tovik::json::parse(text);
    if (!value)
        return std::nullopt;
    return std::move(*value);
}

std::optional<nlohmann::json> parsed_provider_answer(std::string_view body) {
    auto value = tovik::json::parse(body, tovik::json::OutOfRangeNumbers::infinite);
    if (!value)
        return std::nullopt;
    return std::move(*value);
}

}  // namespace tovik::ai
