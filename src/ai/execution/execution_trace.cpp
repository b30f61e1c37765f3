/*
 * Writes one provider attempt as a JSON object by hand, member after member, since the default
 * nlohmann::json object would sort the keys by name and lose the declaration order.
 */
#include "ai/execution/execution_trace.h"

#include "json/value_helpers.h"
#include "json/writer.h"

namespace tovik::ai::execution {

namespace {

// `first` must be true for the opening member alone: a second true would drop a comma, and none at
// all would start the text with "{,".
void member(std::string& out, std::string_view key, const nlohmann::json& value, bool first = false) {
    if (!first)
        out += ',';
    tovik::json::write_string(out, key);
    out += ':';
    tovik::json::write_value(out, value);
}

}  // namespace

std::string attempt_text(const AiAttempt& attempt) {
    std::string out = "{";
    member(out, "attemptNumber", attempt.attempt_number, true);
    // A cost that was never set, or is no object, is written as null, so the key is present in
    // every attempt.
    member(out, "cost", attempt.cost.is_object() ? attempt.cost : nlohmann::json(nullptr));
    member(out, "startedAt", attempt.started_at);
    member(out, "completedAt", attempt.completed_at);
    member(out, "outcome", attempt.outcome);
    member(out, "retryReason", tovik::json::text_or_null(attempt.retry_reason));
    member(out, "retryClassification", tovik::json::text_or_null(attempt.retry_classification));
    member(out, "retryDelayMs", attempt.retry_delay_ms);
    member(out, "terminationReason", tovik::json::text_or_null(attempt.termination_reason));
    member(out, "providerStatusCode", tovik::json::unsigned_or_null(attempt.provider_status_code));
    return out + "}";
}

}  // namespace tovik::ai::execution
