// The reply of one AI skill call and its nested records: every key written in its
// place, absent values as null, and the value form with its keys sorted.
#include <limits>

#include <gtest/gtest.h>

#include "json/parse.h"
#include "records/ai/ai_skill_result.h"
#include "records/record_cases.h"

namespace tovik::records {
namespace {

// Builds the failed reply that the tests start from, each taking a fresh copy and changing only
// what it checks. Output and error category are left unset although the status is failed, so their
// keys must appear as null. The result as built here matches failed_result_text exactly, and the
// two have to be changed together.
AiSkillResult failed_result() {
    AiSkillResult result;
    result.request_id = "ai_request_1";
    result.status = "failed";
    result.skill_id = "missing-information-detector";
    result.skill_version = 1;
    result.prompt_id = "missing-information-detector.v1";
    result.prompt_version = 3;
    // Filled by position: provider, model, requested capability, reason, fallback flag. Reordering
    // the members of the record would put these texts under the wrong keys without a compile
    // error.
    result.routing = {"mock", "mock-structured", "text.reason", "deterministic", false};
    AiContextItem item;
    item.id = "current_stage_inputs";
    item.category = "stage";
    // The keys are given as b, a and expected as a, b. Free-form JSON inside a record is sorted by
    // key, while the record's own keys are not.
    item.value = json::parse(R"({"b":1,"a":2})").value();
    item.provenance.source_type = "run";
    item.provenance.source_id = "r1";
    result.assembled_context.push_back(item);
    result.validation.outcome = AiValidationOutcome::provider_unavailable;
    result.validation.issues.push_back({"provider", "$", "The provider is unavailable.", true});
    result.usage.requests = 1;
    result.latency_ms = 42;
    result.retry_count = 0;
    result.observability.operation_id = "op1";
    result.observability.timeout_outcome = "not_timed_out";
    result.observability.cancellation_outcome = "not_cancelled";
    return result;
}

// The exact text of failed_result(), joined from adjacent literals, so a comma between two keys
// has to sit inside one of the pieces. Integers left at their default appear as 0, but
// accountedCostUsd is a floating point number and appears as 0.0. Optional members left unset
// appear as null, and empty lists as [].
const std::string failed_result_text =
    R"({"requestId":"ai_request_1","status":"failed","skillId":"missing-information-detector","skillVersion":1,)"
    R"("promptId":"missing-information-detector.v1","promptVersion":3,)"
    R"("routing":{"providerId":"mock","modelId":"mock-structured","requestedCapability":"text.reason",)"
    R"("reason":"deterministic","fallbackUsed":false},)"
    R"("assembledContext":[{"id":"current_stage_inputs","category":"stage","value":{"a":2,"b":1},)"
    R"("provenance":{"sourceType":"run","sourceId":"r1","enteredByUser":false,"imported":false,)"
    R"("aiGenerated":false,"userConfirmed":false,"approvedForAutomaticReuse":false,"timestamp":null,)"
    R"("version":null}}],"output":null,)"
    R"("validation":{"outcome":"provider_unavailable","issues":[{"category":"provider","path":"$",)"
    R"("message":"The provider is unavailable.","retryable":true}],"humanReviewRequired":false},)"
    R"("usage":{"inputTokens":null,"outputTokens":null,"cachedTokens":null,"images":null,)"
    R"("audioSeconds":null,"videoSeconds":null,"embeddings":null,"requests":1,"estimatedCostUsd":null,)"
    R"("actualCostUsd":null,"costUnknown":false},"latencyMs":42,"retryCount":0,"errorCategory":null,)"
    R"("fallbackUsed":false,"observability":{"operationId":"op1","acceptanceSessionId":null,)"
    R"("inputTokenEstimate":0,"configuredMaxOutputTokens":0,"requestCostCeilingUsd":null,)"
    R"("operationCostCeilingUsd":null,"runBudgetRemainingBeforeUsd":null,"runBudgetRemainingAfterUsd":null,)"
    R"("acceptanceBudgetRemainingBeforeUsd":null,"acceptanceBudgetRemainingAfterUsd":null,)"
    R"("providerAttemptCount":0,"retryReasons":[],"timeoutOutcome":"not_timed_out",)"
    R"("cancellationOutcome":"not_cancelled","costUnknown":false,"blockedPolicyLayer":null,)"
    R"("omittedContextIds":[],"accountedCostUsd":0.0}})";

TEST(AiSkillResult, WithoutOutputOrErrorCategoryEveryKeyKeepsItsPlace) {
    const AiSkillResult result = failed_result();
    EXPECT_EQ(write_text(result), failed_result_text);
    expect_every_key_written(result);
    // The nested records are also checked on their own, not just as part of the whole reply.
    expect_every_key_written(result.observability);
    expect_every_key_written(result.validation);
}

TEST(AiSkillResult, OutputAndErrorCategoryTakeTheirPlaces) {
    AiSkillResult result = failed_result();
    result.output = json::parse(R"({"status":"complete","items":[]})").value();
    result.error_category = "provider_unavailable";
    // This is the reply's own flag. The routing record has a separate fallbackUsed that stays
    // false, which is why the search below includes errorCategory in front of the key.
    result.fallback_used = true;
    const std::string text = write_text(result);
    // Starting the search at the end of the context list and ending it at the validation key pins
    // output between the two. The output was parsed with status first and is written with items
    // first, since its keys are sorted.
    EXPECT_NE(text.find(R"("version":null}}],"output":{"items":[],"status":"complete"},"validation":)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("retryCount":0,"errorCategory":"provider_unavailable","fallbackUsed":true,)"),
              std::string::npos)
        << text;
    expect_writers_agree(result);
}

TEST(AiSkillResult, ValueFormSortsKeysAndNullsNonFiniteAmounts) {
    AiSkillResult result = failed_result();
    result.usage.estimated_cost_usd = std::numeric_limits<double>::quiet_NaN();
    // Unlike the two optional amounts changed here, this one is a plain number that would
    // otherwise be written as 0.0, so a null can come only from its not being finite.
    result.observability.accounted_cost_usd = std::numeric_limits<double>::infinity();
    result.observability.run_budget_remaining_after_usd = -std::numeric_limits<double>::infinity();
    nlohmann::json value = to_value(result);
    EXPECT_TRUE(value["usage"]["estimatedCostUsd"].is_null());
    EXPECT_TRUE(value["observability"]["accountedCostUsd"].is_null());
    EXPECT_TRUE(value["observability"]["runBudgetRemainingAfterUsd"].is_null());
    EXPECT_TRUE(value["output"].is_null());
    EXPECT_TRUE(value["errorCategory"].is_null());
    const std::string text = write_text(result);
    EXPECT_NE(text.find(R"("omittedContextIds":[],"accountedCostUsd":null}})"), std::string::npos) << text;
    // Sorting applies at each level: assembledContext comes first among the reply's keys, and
    // category comes before id inside the item. The direct text of the same reply begins with
    // requestId instead.
    EXPECT_TRUE(json::to_text(value).starts_with(R"({"assembledContext":[{"category":"stage",)"));
    expect_writers_agree(result);
}

TEST(AiSkillResult, RoutingTextAndValueOrders) {
    const AiRoutingDecision routing{"openai", "gpt", "text.draft", "capability_router", true};
    const std::string text = write_text(routing);
    EXPECT_EQ(text, R"({"providerId":"openai","modelId":"gpt","requestedCapability":"text.draft",)"
                    R"("reason":"capability_router","fallbackUsed":true})");
    // The same five members in the value form: the direct text above starts with providerId, while
    // here fallbackUsed leads because the keys are in alphabetical order.
    EXPECT_EQ(json::to_text(to_value(routing)),
              R"({"fallbackUsed":true,"modelId":"gpt","providerId":"openai","reason":"capability_router",)"
              R"("requestedCapability":"text.draft"})");
}

TEST(AiSkillResult, ObservabilityListsKeepTheirOrder) {
    AiOperationObservability observability;
    observability.operation_id = "op";
    observability.acceptance_session_id = "acc";
    observability.request_cost_ceiling_usd = 0.25;
    observability.provider_attempt_count = 2;
    observability.retry_reasons = {"timeout", "rate_limited"};
    // Neither list is in alphabetical order, so a writer that sorted list elements would fail
    // below. Only the keys of an object are sorted; z stays ahead of a.
    observability.omitted_context_ids = {"z", "a"};
    observability.blocked_policy_layer = "run";
    observability.accounted_cost_usd = 1.5;
    const std::string text = write_text(observability);
    EXPECT_NE(text.find(R"("acceptanceSessionId":"acc",)"), std::string::npos);
    EXPECT_NE(text.find(R"("requestCostCeilingUsd":0.25,)"), std::string::npos);
    EXPECT_NE(text.find(R"("providerAttemptCount":2,"retryReasons":["timeout","rate_limited"],)"), std::string::npos);
    EXPECT_TRUE(text.ends_with(R"("blockedPolicyLayer":"run","omittedContextIds":["z","a"],"accountedCostUsd":1.5})"))
        << text;
    expect_writers_agree(observability);
}

TEST(AiSkillResult, OutcomesAreWrittenByName) {
    // Pairs each outcome with its expected spelling. Nothing in the loop notices an enumerator
    // that is not listed, so a new outcome needs its own row to be covered.
    const std::pair<AiValidationOutcome, const char*> outcomes[] = {
        {AiValidationOutcome::valid, "valid"},
        {AiValidationOutcome::valid_requires_approval, "valid_requires_approval"},
        {AiValidationOutcome::missing_information, "missing_information"},
        {AiValidationOutcome::retryable_invalid, "retryable_invalid"},
        {AiValidationOutcome::permanently_invalid, "permanently_invalid"},
        {AiValidationOutcome::disallowed, "disallowed"},
        {AiValidationOutcome::provider_unavailable, "provider_unavailable"},
    };
    for (const auto& [outcome, name] : outcomes) {
        // Adds the outcome's name to a failure message, since all rows share the same two checks.
        SCOPED_TRACE(name);
        // The review flag is true for each outcome, even plain valid, so the expected text shows
        // it being written as set and not worked out from the outcome.
        AiValidationResult validation{outcome, {}, true};
        EXPECT_EQ(write_text(validation),
                  std::string(R"({"outcome":")") + name + R"(","issues":[],"humanReviewRequired":true})");
        EXPECT_EQ(to_value(validation)["outcome"], name);
    }
}

}  // namespace
}  // namespace tovik::records
