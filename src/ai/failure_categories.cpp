/*
 * Sorts failure categories and skills by plain list lookups, and turns a provider failure into a
 * validation result. The functions keep no state.
 */
#include "ai/failure_categories.h"

#include <algorithm>
#include <string>

#include "ai/skills/skill_sets.h"
#include "support/text_lists.h"

namespace tovik::ai {

namespace {

constexpr std::string_view k_retryable_categories[] = {
    "timeout",           "rate_limit",           "schema_mismatch",           "malformed_response",
    "incomplete_response", "provider_unavailable", "transient_provider_failure",
};

// Failures of the account or key that no retry or other model of the provider can mend.
constexpr std::string_view k_account_categories[] = {
    "access_denied",      "provider_quota",      "provider_billing",
    "invalid_credentials", "provider_spend_limit", "credit_balance_exhausted",
};

}  // namespace

// Judges by the name alone; provider_failure_validation doesn't call it but takes the caller's
// `retryable` flag.
bool is_retryable_ai_failure_category(std::string_view category) {
    return support::contains(k_retryable_categories, category);
}

bool skill_has_deterministic_fallback(std::string_view skill_id) {
    return skills::is_marketing_skill(skill_id);
}

records::AiValidationResult provider_failure_validation(std::string_view category, std::string_view message,
                                                        bool retryable) {
    using records::AiValidationOutcome;
    records::AiValidationResult result;
    // The order decides: an account problem such as "provider_quota" gives provider_unavailable
    // even with `retryable` true. The category "provider_unavailable" is not in the account list,
    // so it follows the flag and becomes retryable_invalid or permanently_invalid.
    result.outcome = category == "cancelled"                                ? AiValidationOutcome::disallowed
                     : support::contains(k_account_categories, category) ? AiValidationOutcome::provider_unavailable
                     : retryable                                            ? AiValidationOutcome::retryable_invalid
                                                                            : AiValidationOutcome::permanently_invalid;
    result.issues.push_back({std::string(category), "provider", std::string(message), false});
    return result;
}

}  // namespace tovik::ai
