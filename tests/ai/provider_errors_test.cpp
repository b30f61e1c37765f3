/*
 * Checks how a provider's failure is turned into a category, and how schema limits are turned into
 * text for Claude. An HTTP status and body are reduced to one category string, which then selects
 * the sentence shown, whether a retry makes sense and the validation outcome. The functions are
 * called directly, without a fixture, store or stub. Most checks are tables, where the trace names
 * the row that failed.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/claude/structured_output_schema.h"
#include "ai/failure_categories.h"
#include "ai/provider_errors.h"

namespace tovik::ai {
namespace {

using nlohmann::json;

TEST(ProviderErrorsTest, StatusAndBodyGiveOneCategory) {
    // Google's `details` is an array, and the entry that counts is found by this type, not by
    // position: the "google key invalid" case puts an entry of another type first.
    const std::string info = R"("@type":"type.googleapis.com/google.rpc.ErrorInfo")";
    struct Case {
        const char* name;
        int status;
        std::string body;
        const char* category;
    };
    // A reason known from the body beats the status, as when 429 with insufficient_quota gives
    // provider_quota. Where the body is no JSON or its reason is unknown, the status decides: 403
    // with "OTHER" gives access_denied. A 503 stays transient even when its body names a quota.
    const Case cases[] = {
        {"quota beats rate limit", 429, R"({"error":{"code":"insufficient_quota"}})", "provider_quota"},
        {"type names credit balance", 400, R"({"error":{"type":"credit_balance_exhausted"}})", "credit_balance_exhausted"},
        {"details error_code wins over code", 400,
         R"({"error":{"details":{"error_code":"billing_hard_limit_reached"},"code":"insufficient_quota"}})",
         "provider_spend_limit"},
        {"google billing disabled", 403, R"({"error":{"details":[{)" + info + R"(,"reason":"BILLING_DISABLED"}]}})",
         "provider_billing"},
        {"google key invalid", 400, R"({"error":{"details":[{"@type":"x"},{)" + info + R"(,"reason":"API_KEY_INVALID"}]}})",
         "invalid_credentials"},
        {"unknown reason falls to the status", 403, R"({"error":{"details":[{)" + info + R"(,"reason":"OTHER"}]}})",
         "access_denied"},
        {"400 not JSON", 400, "<html>", "provider_request_failure"},
        {"401 not JSON", 401, "<html>", "invalid_credentials"},
        {"402", 402, "", "provider_billing"},
        {"5xx never reads the body", 503, R"({"error":{"code":"insufficient_quota"}})", "transient_provider_failure"},
        {"404", 404, "", "provider_request_failure"},
        {"2xx reaching the classification", 200, "", "provider_request_failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_provider_error_body(static_cast<std::uint16_t>(c.status), c.body), c.category);
    }
}

TEST(ProviderErrorsTest, SentencesAndGoogleOperations) {
    // Two categories may share one sentence, and a category nobody knows still gets a general one
    // instead of an empty text.
    EXPECT_EQ(provider_failure_message("transient_provider_failure"), provider_failure_message("provider_unavailable"));
    EXPECT_EQ(provider_failure_message("no_such_category"),
              "The provider rejected the request. Check the model and request settings before retrying.");
    // A failed Google operation carries a numeric code in its JSON instead of an HTTP status, and
    // ends up with the same sentences.
    EXPECT_EQ(google_operation_error_message(json::parse(R"({"error":{"code":8}})")),
              provider_failure_message("rate_limit"));
    EXPECT_EQ(google_operation_error_message(json::parse(R"({"error":{"code":3}})")),
              provider_failure_message("provider_request_failure"));
}

TEST(FailureCategoriesTest, RetriesAndOutcomesFollowTheCategory) {
    EXPECT_TRUE(is_retryable_ai_failure_category("rate_limit"));
    // Names are matched whole and with their case, so neither "Timeout" nor a longer name that
    // begins with "rate_limit" is retryable.
    EXPECT_FALSE(is_retryable_ai_failure_category("Timeout"));
    EXPECT_FALSE(is_retryable_ai_failure_category("rate_limit_exceeded"));
    EXPECT_FALSE(is_retryable_ai_failure_category("provider_quota"));
    EXPECT_TRUE(skill_has_deterministic_fallback("grounded-content-planner"));
    EXPECT_FALSE(skill_has_deterministic_fallback("summarization"));
    using records::AiValidationOutcome;
    struct Case {
        const char* category;
        bool retryable;
        AiValidationOutcome outcome;
    };
    // The retry flag settles the outcome for provider_request_failure, which appears once with
    // each value. A cancelled call stays disallowed even when the flag is true.
    const Case cases[] = {
        {"cancelled", true, AiValidationOutcome::disallowed},
        {"invalid_credentials", true, AiValidationOutcome::provider_unavailable},
        {"credit_balance_exhausted", false, AiValidationOutcome::provider_unavailable},
        {"provider_request_failure", true, AiValidationOutcome::retryable_invalid},
        {"provider_request_failure", false, AiValidationOutcome::permanently_invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category);
        auto result = provider_failure_validation(c.category, "The provider said no.", c.retryable);
        EXPECT_EQ(result.outcome, c.outcome);
        // The size is asserted first because the lines after it read issues[0].
        ASSERT_EQ(result.issues.size(), 1u);
        EXPECT_EQ(result.issues[0].path, "provider");
        EXPECT_EQ(result.issues[0].category, c.category);
        // The issue itself is never marked retryable, even in the cases that pass true; the flag
        // shows only in the outcome.
        EXPECT_FALSE(result.issues[0].retryable);
        EXPECT_FALSE(result.human_review_required);
    }
}

TEST(StructuredOutputSchemaTest, BoundsMoveIntoTheDescriptionOfTheirOwnNode) {
    struct Case {
        const char* name;
        const char* schema;
        const char* prepared;
    };
    // Limits are removed from a node and written into its own description in a fixed order,
    // whatever their order in the input: maxLength 80 before minLength 1 becomes "minLength 1,
    // maxLength 80". minItems 1 stays as a keyword, while 2 moves. Under `properties`, "minimum"
    // is a property's name and not a limit, so only the schema inside it changes. The schema under
    // additionalProperties is left as it was.
    const Case cases[] = {
        {"string limit", R"({"type":"string","maxLength":120})",
         R"({"description":"Required constraints: maxLength 120.","type":"string"})"},
        {"fixed order after the description", R"({"description":"Short title","maxLength":80,"minLength":1})",
         R"({"description":"Short title Required constraints: minLength 1, maxLength 80."})"},
        {"minItems 1 stays", R"({"minItems":1,"maxItems":5})",
         R"({"description":"Required constraints: maxItems 5.","minItems":1})"},
        {"minItems 2 moves", R"({"minItems":2,"maxItems":5})",
         R"({"description":"Required constraints: maxItems 5, minItems 2."})"},
        {"numbers", R"({"minimum":0,"maximum":1.5})", R"({"description":"Required constraints: minimum 0, maximum 1.5."})"},
        {"description of another kind is replaced", R"({"description":3,"maximum":10})",
         R"({"description":"Required constraints: maximum 10."})"},
        {"children and not additionalProperties",
         R"({"properties":{"minimum":{"maxLength":8}},"items":{"minimum":1},"additionalProperties":{"minimum":1},"anyOf":[{"maxLength":10},{"type":"null"}]})",
         R"({"additionalProperties":{"minimum":1},"anyOf":[{"description":"Required constraints: maxLength 10."},{"type":"null"}],"items":{"description":"Required constraints: minimum 1."},"properties":{"minimum":{"description":"Required constraints: maxLength 8."}}})"},
        {"not an object", "[1]", "[1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides are parsed and dumped, which sorts object keys, so the order in which the
        // table writes them does not matter.
        EXPECT_EQ(claude::prepare_structured_output_schema(json::parse(c.schema)).dump(), json::parse(c.prepared).dump());
    }
}

}  // namespace
}  // namespace tovik::ai
