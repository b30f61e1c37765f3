// AI policy records with their limit layers, model selection, spending limits and the AI
// skill request with its context items.
#include <gtest/gtest.h>

#include "records/ai/ai_policy_records.h"
#include "records/ai/ai_skill_request.h"
#include "records/group_two_rows.h"

namespace tovik::records {
namespace {

// "null,null,...": `count` array elements.
std::string nulls(size_t count) {
    // No brackets are added, so callers can place other elements around the nulls; nulls(3) gives
    // null,null,null and nulls(0) gives empty text.
    std::string text;
    // The first element goes in without a comma, since a leading or trailing separator would make
    // the array invalid JSON.
    for (size_t i = 0; i < count; ++i)
        text += i == 0 ? "null" : ",null";
    return text;
}

// A complete provenance object, shared by the context item sample and by the items inside a skill
// request. It is a value only, so the user writes the key in front of it.
const std::string provenance =
    R"({"sourceType":"user","sourceId":"u","enteredByUser":true,"imported":false,"aiGenerated":false,)"
    R"("userConfirmed":true,"approvedForAutomaticReuse":false,"timestamp":null,"version":null})";

TEST(GroupTwoAiRecords, GenericCases) {
    // Members without braces, so the same fifteen limits can be spliced into a layer and into the
    // policy itself. There is no comma at either end; each user adds its own. The numbers all
    // differ, so two swapped limits can be told apart.
    const std::string limits =
        R"("maxCostUsd":1.5,"maxRequests":2,"maxRetries":3,"maxTokens":4,"maxInputTokens":5,"maxOutputTokens":6,)"
        R"("maxRequestCostUsd":0.5,"maxOperationCostUsd":7,"maxRunCostUsd":8,"maxAcceptanceSessionCostUsd":9,)"
        R"("timeoutMs":10,"maxLatencyMs":11,"allowedProviders":["openai"],"allowedModels":["m"],)"
        R"("allowedCapabilities":["text.draft"])";
    const std::string layer = R"({"scopeType":"step","scopeId":"s",)" + limits + "}";
    expect_generic_cases<AiPolicyLimitLayer>(layer);
    // The fifteen limits and the four members added here make up the nineteen elements that the
    // array rows of the Policy test count.
    expect_generic_cases<AiPolicy>("{" + limits +
                                   R"(,"generationAllowed":true,"humanReviewRequired":false,)"
                                   R"("automaticExecution":"ask","limitLayers":[)" +
                                   layer + "]}");
    expect_generic_cases<AiModelSelection>(
        R"({"stageOverride":"a","taskOverride":"b","capabilityAccountDefault":"c","generalAccountDefault":"d"})");
    expect_tagged_generic_cases<SpendingLimit>(R"({"mode":"limited","amount":12.5})");
    expect_generic_cases<AiContextItem>(R"({"id":"a","category":"k","value":[1],"provenance":)" + provenance + "}");
}

// Reading by key and reading by position follow different rules: by key each policy member may be
// left out, while an array must carry all nineteen.
TEST(GroupTwoAiRecords, Policy) {
    auto empty = value_of<AiPolicy>("{}");
    // An optional converts to whether it holds a value, so a stored cost of 0.0 would also fail
    // this check.
    EXPECT_FALSE(empty.max_cost_usd || empty.generation_allowed || empty.automatic_execution);
    EXPECT_TRUE(empty.allowed_providers.empty() && empty.allowed_models.empty() && empty.limit_layers.empty());
    // A whole JSON number is accepted for a cost and becomes 5.0. The reverse does not hold: 100.0
    // for a token count is refused below.
    EXPECT_EQ(value_of<AiPolicy>(R"({"maxCostUsd":5})").max_cost_usd, std::optional<double>(5.0));
    // Each row holds a name, the JSON and the expected message, or reads where the JSON must be
    // accepted. 4294967296 is 2^32, one more than a u32 can hold. Null leaves a single value of
    // the policy unset but is refused for a list. A layer needs only scopeType. The key maxCost is
    // not maxCostUsd, so it is skipped as unknown. The full array is twelve nulls for the numeric
    // limits, three lists, three nulls and the layers: 12 + 3 + 3 + 1 = 19.
    expect_value_rows<AiPolicy>({
        {"whole float tokens", R"({"maxTokens":100.0})", "invalid type: floating point `100.0`, expected u64"},
        {"integer tokens", R"({"maxTokens":100})", reads},
        {"negative requests", R"({"maxRequests":-1})", "invalid value: integer `-1`, expected u32"},
        {"requests too large", R"({"maxRequests":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {"negative tokens", R"({"maxTokens":-1})", "invalid value: integer `-1`, expected u64"},
        {"cost as text", R"({"maxCostUsd":"5"})", "invalid type: string \"5\", expected f64"},
        {"null cost", R"({"maxCostUsd":null})", reads},
        {"null list", R"({"allowedModels":null})", "invalid type: null, expected a sequence"},
        {"null boolean", R"({"generationAllowed":null})", reads},
        {"non-text provider", R"({"allowedProviders":["openai",7]})", "invalid type: integer `7`, expected a string"},
        {"empty layer", R"({"limitLayers":[{}]})", "missing field `scopeType`"},
        {"layer with scope only", R"({"limitLayers":[{"scopeType":"step"}]})", reads},
        {"null scope type", R"({"limitLayers":[{"scopeType":null}]})", "invalid type: null, expected a string"},
        {"layer of another kind", R"({"limitLayers":[5]})", "invalid type: integer `5`, expected struct AiPolicyLimitLayer"},
        {"unknown keys skipped", R"({"maxCost":3,"extra":{"x":1}})", reads},
        {"nineteen elements", "[" + nulls(12) + R"(,[],[],[],null,null,null,[]])", reads},
        {"eighteen elements, the layers left off", "[" + nulls(12) + R"(,[],[],[],null,null,null])",
         "invalid length 18, expected struct AiPolicy with 19 elements"},
        {"thirteen elements", "[" + nulls(12) + ",[]]", "invalid length 13, expected struct AiPolicy with 19 elements"},
        {"sixteen elements", "[" + nulls(12) + ",[],[],[],null]",
         "invalid length 16, expected struct AiPolicy with 19 elements"},
        {"eleven elements", "[" + nulls(11) + "]", "invalid length 11, expected struct AiPolicy with 19 elements"},
    });
    // Unlike the policy, a layer may stop short. The scope type and thirteen nulls, for scopeId
    // and the twelve numeric limits, are fourteen of its seventeen elements, and the three lists
    // left off read as empty.
    auto layer = value_of<AiPolicyLimitLayer>(R"(["account",)" + nulls(13) + "]");
    EXPECT_TRUE(layer.allowed_providers.empty() && layer.allowed_capabilities.empty());
}

TEST(GroupTwoAiRecords, ModelSelectionAndSpendingLimit) {
    EXPECT_FALSE(value_of<AiModelSelection>(R"({"stageOverride":null,"other":1})").stage_override.has_value());
    // By key the other members can be missing, as above, yet the array form needs all four, even
    // where the last could be null.
    expect_value_rows<AiModelSelection>({
        {"three elements", R"(["a",null,null])", "invalid length 3, expected struct AiModelSelection with 4 elements"},
    });
    // An amount beside the unlimited tag is ignored, not refused.
    EXPECT_TRUE(std::holds_alternative<UnlimitedSpending>(value_of<SpendingLimit>(R"({"mode":"unlimited","amount":25})")));
    // std::get throws if the variant holds the other alternative, so these checks cover the chosen
    // case as well as the amount.
    EXPECT_EQ(std::get<LimitedSpending>(value_of<SpendingLimit>(R"({"mode":"limited","amount":25})")).amount, 25.0);
    EXPECT_EQ(std::get<LimitedSpending>(value_of<SpendingLimit>(R"({"mode":"limited","amount":12.5,"note":"x"})")).amount,
              12.5);
    EXPECT_EQ(std::get<LimitedSpending>(value_of<SpendingLimit>(R"(["limited",40])")).amount, 40.0);
    // Tags must match in case. In the array messages the length counts what follows the tag:
    // ["limited",1,2] has three elements and reports 2, while ["limited"] reports 0. An empty
    // array has no tag to read, so it gives the same message as an object without mode. Reading
    // sets no lower bound on the amount: -3 is accepted.
    expect_value_rows<SpendingLimit>({
        {"unlimited array", R"(["unlimited"])", reads},
        {"limited without amount", R"({"mode":"limited"})", "missing field `amount`"},
        {"untagged", R"({"amount":5})", "missing field `mode`"},
        {"capital tag", R"({"mode":"Limited"})", "unknown variant `Limited`, expected `unlimited` or `limited`"},
        {"numeric tag", R"({"mode":1})", "invalid type: integer `1`, expected variant identifier"},
        {"amount as text", R"({"mode":"limited","amount":"25"})", "invalid type: string \"25\", expected f64"},
        {"negative amount", R"({"mode":"limited","amount":-3})", reads},
        {"limited array without amount", R"(["limited"])",
         "invalid length 0, expected struct variant SpendingLimit::Limited with 1 element"},
        {"limited array too long", R"(["limited",1,2])", "invalid length 2, expected 1 element in sequence"},
        {"unlimited array with amount", R"(["unlimited",1])", "invalid length 1, expected 0 elements in sequence"},
        {"empty array", "[]", "missing field `mode`"},
        {"number", "25", "invalid type: integer `25`, expected internally tagged enum SpendingLimit"},
        {"text", R"("unlimited")", "invalid type: string \"unlimited\", expected internally tagged enum SpendingLimit"},
    });
    // The amount is a double, so 25 is written back with a decimal point.
    EXPECT_EQ(write_text(SpendingLimit{LimitedSpending{25}}), R"({"mode":"limited","amount":25.0})");
    EXPECT_EQ(write_text(SpendingLimit{UnlimitedSpending{}}), R"({"mode":"unlimited"})");
}

TEST(GroupTwoAiRecords, SkillRequest) {
    // The input key is required but null satisfies it, so null and absent are different cases; the
    // row without the key fails below.
    auto plain = value_of<AiSkillRequest>(R"({"skillId":"summarization","input":null})");
    EXPECT_TRUE(plain.input.is_null());
    EXPECT_TRUE(plain.context.empty());
    // The model selection can be looked into although its key was absent: the missing object is
    // filled with a default whose own members are unset.
    EXPECT_FALSE(plain.model_selection.stage_override || plain.provider_kind || plain.recipe_version);
    // Defaults apply to absent keys only; an explicit null for policy, context or modelSelection
    // is an error. The three-element array reports 5, not 3, because policy and modelSelection at
    // positions 3 and 4 fall back to defaults and position 5 is the first that does not. The row
    // with notes puts an unknown key both on the request and inside its context item.
    expect_value_rows<AiSkillRequest>({
        {"no skill", R"({"input":{}})", "missing field `skillId`"},
        {"no input", R"({"skillId":"summarization"})", "missing field `input`"},
        {"null policy", R"({"skillId":"s","input":{},"policy":null})", "invalid type: null, expected struct AiPolicy"},
        {"null context", R"({"skillId":"s","input":{},"context":null})", "invalid type: null, expected a sequence"},
        {"null model selection", R"({"skillId":"s","input":{},"modelSelection":null})",
         "invalid type: null, expected struct AiModelSelection"},
        {"fractional recipe version", R"({"skillId":"s","input":{},"recipeVersion":1.5})",
         "invalid type: floating point `1.5`, expected u32"},
        {"item without provenance",
         R"({"skillId":"s","input":{},"context":[{"id":"a","category":"current_stage_inputs","value":null}]})",
         "missing field `provenance`"},
        {"item without anything", R"({"skillId":"s","input":{},"context":[{}]})", "missing field `id`"},
        {"provenance of another kind",
         R"({"skillId":"s","input":{},"context":[{"id":"a","category":"k","value":1,"provenance":"user"}]})",
         "invalid type: string \"user\", expected struct AiContextProvenance"},
        {"context element of another kind", R"({"skillId":"s","input":{},"context":["a"]})",
         "invalid type: string \"a\", expected struct AiContextItem"},
        {"notes skipped", R"({"skillId":"s","input":{},"notes":"x","context":[{"id":"a","category":"k","value":1,)"
                          R"("provenance":)" + provenance + R"(,"notes":"y"}]})",
         reads},
        {"three elements", R"(["s",{},[]])", "invalid length 5, expected struct AiSkillRequest with 15 elements"},
    });
    // Five leading elements and ten nulls make fifteen. Comparing the written text shows that an
    // empty context, policy and model selection equal the defaults of the absent keys.
    EXPECT_EQ(write_text(value_of<AiSkillRequest>(R"(["s",{},[],{},{},)" + nulls(10) + "]")),
              write_text(value_of<AiSkillRequest>(R"({"skillId":"s","input":{}})")));
    // The missing fourth element is provenance, which has no default by position or by key.
    expect_value_rows<AiContextItem>({
        {"three elements", R"(["a","k",null])", "invalid length 3, expected struct AiContextItem with 4 elements"},
    });
}

}  // namespace
}  // namespace tovik::records
