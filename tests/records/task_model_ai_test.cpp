// The frozen AI configuration of a plan step and the review keys of a prompt test.
#include <gtest/gtest.h>

#include "json/parse.h"
#include "json/writer.h"
#include "records/ai/ai_execution.h"
#include "records/record_cases.h"

namespace tovik::records {
namespace {

// These 13 keys have no braces and no trailing comma, so callers can append to them or cut pieces
// out. The five keys left out (`stageIds`, `modelId`, `credentialReference`,
// `credentialDisplayName`, `promptBody`) may be absent, and together they make the 18 elements
// named in the length errors below.
constexpr const char* required_keys =
    R"("stepId":"s1","providerId":"openai","accessRoute":"direct_api","promptId":"p","promptVersion":1,)"
    R"("parameters":{},"budgetPolicy":{},"fallbackChain":[],"approvalPolicy":"inherit",)"
    R"("executionLocation":"local_supported","selectionSources":{"provider":"tovik_automatic"},)"
    R"("policyConflicts":[],"validation":{"valid":true})";

// Expects `extra` as bare key-value pairs without a leading comma. The comma is added only when
// there is something to append, because `with("")` must still be valid JSON.
std::string with(const std::string& extra) {
    return "{" + std::string(required_keys) + (extra.empty() ? "" : "," + extra) + "}";
}

TEST(TaskModelAi, GenericCases) {
    // Adds the five optional keys, two of them as null, so the sample names all 18.
    expect_generic_cases<ResolvedAiExecution>(
        with(R"("stageIds":["a"],"modelId":"m","credentialReference":null,"credentialDisplayName":"Work",)"
             R"("promptBody":null)"));
}

TEST(TaskModelAi, ResolvedExecutionReadsAndWrites) {
    auto resolved = read_from_text<ResolvedAiExecution>(with(""));
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    EXPECT_TRUE(resolved->stage_ids.empty());
    EXPECT_FALSE(resolved->model_id || resolved->credential_reference || resolved->credential_display_name ||
                 resolved->prompt_body);
    // The stored text is the value form: keys sorted, `stageIds` left out while empty.
    const std::string stored = json::to_text(to_value(*resolved));
    EXPECT_EQ(stored.find("stageIds"), std::string::npos);
    EXPECT_TRUE(stored.starts_with(R"({"accessRoute":"direct_api","approvalPolicy":"inherit",)")) << stored;
    EXPECT_TRUE(stored.ends_with(R"("validation":{"valid":true}})")) << stored;
    // Unlike the empty `stageIds`, an optional value that was absent from the input comes back as
    // an explicit null.
    EXPECT_NE(stored.find(R"("modelId":null)"), std::string::npos);
    auto again = read_from_text<ResolvedAiExecution>(stored);
    ASSERT_TRUE(again.has_value()) << again.error();
    // Both sides go through the same writer, since `stored` has sorted keys and need not match
    // `write_text` byte for byte.
    EXPECT_EQ(write_text(*again), write_text(*resolved));

    struct Case {
        const char* name;
        std::string json;
        const char* expected;
    };
    // The edited rows cut by exact length: `"openai"` is 8 characters, `"parameters":{}` is 15, or
    // 16 with its comma, and `"promptVersion":1` is 17. Reformatting `required_keys` means
    // adjusting them, because a failed `find` makes `replace` throw. 9223372036854775808 is one
    // above the i64 maximum. A null passes for `parameters` but not for `stageIds`, and the array
    // form needs all 18 values, even the optional ones.
    const Case cases[] = {
        {"model null", with(R"("modelId":null)"), "reads"},
        {"provider null", std::string(with("")).replace(with("").find(R"("openai")"), 8, "null"),
         "invalid type: null, expected a string"},
        {"parameters null", std::string(with("")).replace(with("").find(R"("parameters":{})"), 15, R"("parameters":null)"),
         "reads"},
        {"without parameters", std::string(with("")).replace(with("").find(R"("parameters":{},)"), 16, ""),
         "missing field `parameters`"},
        {"without step and validation", R"({"providerId":"p"})", "missing field `stepId`"},
        {"version fraction", std::string(with("")).replace(with("").find(R"("promptVersion":1)"), 17, R"("promptVersion":1.5)"),
         "invalid type: floating point `1.5`, expected i64"},
        {"version too big",
         std::string(with("")).replace(with("").find(R"("promptVersion":1)"), 17, R"("promptVersion":9223372036854775808)"),
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"version negative", std::string(with("")).replace(with("").find(R"("promptVersion":1)"), 17, R"("promptVersion":-1)"),
         "reads"},
        {"stage ids null", with(R"("stageIds":null)"), "invalid type: null, expected a sequence"},
        {"owner skipped", with(R"("owner":1)"), "reads"},
        {"empty array", "[]", "invalid length 0, expected struct ResolvedAiExecution with 18 elements"},
        {"two values", R"(["s",[]])", "invalid length 2, expected struct ResolvedAiExecution with 18 elements"},
        {"seventeen values", R"(["s",[],"p",null,"r",null,null,"p",1,null,{},{},[],"a","l",{},[]])",
         "invalid length 17, expected struct ResolvedAiExecution with 18 elements"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(read_from_value<ResolvedAiExecution>(json::parse(c.json).value())), c.expected);
    }
    // Repeated stage ids are kept, not merged: two equal entries in give two out.
    auto twice = read_from_value<ResolvedAiExecution>(json::parse(with(R"("stageIds":["a","a"])")).value());
    ASSERT_TRUE(twice.has_value());
    EXPECT_EQ(twice->stage_ids.size(), 2u);
}

TEST(TaskModelAi, PromptTestReviewTakesItsKeysFromTheInput) {
    auto review = read_prompt_test_review(
        json::parse(R"({"workerId":"w","skillId":"s","configuration":{},"planStepId":null,"note":"x"})").value());
    ASSERT_TRUE(review.has_value()) << review.error();
    // Keys the review does not use, such as `workerId` and `note`, are skipped, and a null
    // `planStepId` counts as absent.
    EXPECT_FALSE(review->expected_account || review->plan_step_id || review->expected_model);
    auto full = read_prompt_test_review(
        json::parse(R"({"expectedModel":"m","planStepId":"s1","expectedAccount":"acct","workerId":"w"})").value());
    ASSERT_TRUE(full.has_value()) << full.error();
    EXPECT_EQ(full->expected_account, "acct");
    EXPECT_EQ(full->plan_step_id, "s1");
    EXPECT_EQ(full->expected_model, "m");
    // A present key of the wrong type is a failure, not an absent value.
    EXPECT_EQ(outcome(read_prompt_test_review(json::parse(R"({"expectedModel":5})").value())),
              "invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace tovik::records
