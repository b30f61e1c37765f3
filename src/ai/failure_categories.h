#pragma once
// What hangs on the category of a failed AI call: whether the attempt may be retried,
// which skills never retry a time-out (a deterministic fallback serves instead), and the
// validation result a provider failure becomes.

#include <string_view>

#include "records/ai/ai_skill_result.h"

namespace tovik::ai {

// True exactly for "timeout", "rate_limit", "schema_mismatch", "malformed_response",
// "incomplete_response", "provider_unavailable" and "transient_provider_failure".
bool is_retryable_ai_failure_category(std::string_view category);

bool skill_has_deterministic_fallback(std::string_view skill_id);

// One issue (path "provider", the failure's message); the outcome is disallowed for a
// cancellation, provider_unavailable for account and key problems, else by `retryable`.
records::AiValidationResult provider_failure_validation(std::string_view category, std::string_view message,
                                                        bool retryable);

}  // namespace tovik::ai
