// Command inputs of a step's media and content: generation requests, typed and imported
// content, media budgets of an account, and the cleanup of recovery storage.
#include <gtest/gtest.h>

#include "records/group_three_rows.h"
#include "records/ai/media_account_budget_input.h"
#include "records/results/recovery_cleanup_input.h"
#include "records/workers/step_content_inputs.h"
#include "records/marketing/step_media_generation_inputs.h"

namespace tovik::records {
namespace {

// Reads JSON arguments into the input records for media generation, step content, recovery cleanup
// and account budgets, and compares each answer with the expected wording. Rows go through
// expect_rows, which parses the JSON, reads the record and compares the outcome; read_ok then
// fetches a record whose fields or written form need a closer look. The fragment below holds three
// keys without braces, so a test opens the object, appends its own keys and closes it, while
// nulls_after builds long array forms.
constexpr const char* step = R"("workerId":"w","planStepId":"p","stepType":"generate_image")";

// Pads a positional record with nulls. `head` is a comma-separated list without brackets and must
// not be empty, since a comma goes before each null; 5 values and a count of 12 give an array of
// 17.
std::string nulls_after(std::string head, size_t count) {
    for (size_t i = 0; i < count; ++i)
        head += ",null";
    return "[" + head + "]";
}

TEST(GroupThreeStepMediaInputs, GenericCases) {
    expect_generic_cases<GenerateStepImageInput>(
        std::string("{") + step +
        R"(,"title":"Hero","prompt":"a red kite","providerId":"openai","modelId":"m","credentialReference":"c",)"
        R"("referenceArtifactId":"a","size":"1536x1024","quality":"medium","maxCostUsd":0.5,"maxDailyCostUsd":2,)"
        R"("max7DayCostUsd":5,"max30DayCostUsd":10,"requestKey":"k","campaignOccurrenceId":"o","allowOnImageText":false})");
    expect_generic_cases<StartStepVideoGenerationInput>(
        std::string("{") + step +
        R"(,"title":"Clip","prompt":"waves","providerId":"google","modelId":"m","credentialReference":"c",)"
        R"("referenceArtifactId":"a","aspectRatio":"9:16","resolution":"720p","durationSeconds":6,"maxCostUsd":1,)"
        R"("maxDailyCostUsd":2,"max7DayCostUsd":5,"max30DayCostUsd":10,"requestKey":"k","reviewedUncertainJobId":"j"})");
    expect_generic_cases<VideoGenerationJobRequest>(R"({"jobId":"j"})");
    expect_generic_cases<SaveStepTextInput>(
        std::string("{") + step + R"(,"inputMode":"user_supplied","title":"t","content":"Hello"})");
    expect_generic_cases<SetStepContentModeInput>(std::string("{") + step + R"(,"inputMode":"generated"})");
    expect_generic_cases<ImportStepMediaUrlInput>(
        std::string("{") + step + R"(,"title":null,"pageUrl":"https://a.example/p","imageUrl":"https://a.example/i.png"})");
    expect_generic_cases<CleanupInput>(R"({"ids":["r1","r2"],"expectedDigest":"d"})");
    expect_generic_cases<SaveMediaAccountBudgetInput>(
        R"({"credentialReference":"c","maxDailyCostUsd":{"mode":"limited","amount":5},)"
        R"("max7DayCostUsd":{"mode":"unlimited"},"max30DayCostUsd":["limited",50]})");
}

TEST(GroupThreeStepMediaInputs, GenerationRequests) {
    const std::string image = std::string("{") + step + R"(,"prompt":"kite")";
    // When several keys are lacking, the first in field order is named, so `stepType` wins over
    // `prompt`. Optional keys may be absent or null, but a wrong type still fails. A key this
    // record does not know is skipped whatever its value, hence the numeric `aspectRatio`. In
    // array form optional fields need a place too: 5 values and 12 nulls make 17 and fail, 13
    // nulls make the 18 that read.
    expect_rows<GenerateStepImageInput>({
        {"required keys only", image + "}", reads},
        {"without prompt", std::string("{") + step + "}", "missing field `prompt`"},
        {"without type and prompt", R"({"workerId":"w","planStepId":"p"})", "missing field `stepType`"},
        {"integer cost", image + R"(,"maxCostUsd":1})", reads},
        {"text cost", image + R"(,"maxCostUsd":"1"})", "invalid type: string \"1\", expected f64"},
        {"null cost", image + R"(,"maxCostUsd":null})", reads},
        {"text flag", image + R"(,"allowOnImageText":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {"video key skipped", image + R"(,"aspectRatio":5})", reads},
        {"seventeen elements", nulls_after(R"("w","p","t",null,"kite")", 12),
         "invalid length 17, expected struct GenerateStepImageInput with 18 elements"},
        {"eighteen elements", nulls_after(R"("w","p","t",null,"kite")", 13), reads},
    });
    auto minimal = read_ok<GenerateStepImageInput>(image + R"(,"maxCostUsd":1})");
    EXPECT_EQ(minimal.max_cost_usd, 1.0);
    EXPECT_FALSE(minimal.title || minimal.size || minimal.allow_on_image_text || minimal.max_daily_cost_usd);
    // Writing puts out the 18 keys in field order, with null where no value was read and the
    // integer cost 1 as 1.0. A new or moved field changes this text and the lengths in the rows
    // above.
    EXPECT_EQ(write_text(minimal),
              R"({"workerId":"w","planStepId":"p","stepType":"generate_image","title":null,"prompt":"kite",)"
              R"("providerId":null,"modelId":null,"credentialReference":null,"referenceArtifactId":null,"size":null,)"
              R"("quality":null,"maxCostUsd":1.0,"maxDailyCostUsd":null,"max7DayCostUsd":null,"max30DayCostUsd":null,)"
              R"("requestKey":null,"campaignOccurrenceId":null,"allowOnImageText":null})");

    // The `image` prefix serves here too, as the step type is not matched against the record.
    // `durationSeconds` is a signed integer, so 6 reads and 6.0 does not, and no range is applied,
    // so -4 reads.
    expect_rows<StartStepVideoGenerationInput>({
        {"whole seconds", image + R"(,"durationSeconds":6})", reads},
        {"seconds written as float", image + R"(,"durationSeconds":6.0})", "invalid type: floating point `6.0`, expected i64"},
        {"negative seconds", image + R"(,"durationSeconds":-4})", reads},
        {"image keys skipped", image + R"(,"size":1,"quality":[]})", reads},
        {"seventeen elements", nulls_after(R"("w","p","t",null,"kite")", 12),
         "invalid length 17, expected struct StartStepVideoGenerationInput with 18 elements"},
    });
    EXPECT_EQ(read_ok<StartStepVideoGenerationInput>(image + R"(,"durationSeconds":-4})").duration_seconds, -4);

    // Arrays that are too long and too short fail with different wording: the first message names
    // no record, the second gives the record and its count, with `element` in the singular for 1.
    expect_rows<VideoGenerationJobRequest>({
        {"two elements", R"(["j","k"])", "invalid length 2, expected fewer elements in array"},
        {"empty array", "[]", "invalid length 0, expected struct VideoGenerationJobRequest with 1 element"},
        {"other keys", R"({"jobId":"j","status":1})", reads},
    });
}

TEST(GroupThreeStepMediaInputs, StepContent) {
    const std::string text = std::string("{") + step + R"(,"inputMode":"user_supplied")";
    // Content must be present but may be empty. The title may be left out by key, yet in an array
    // it keeps its place as the fifth of 6 values: null there reads, while dropping it leaves 5
    // values and fails on length.
    expect_rows<SaveStepTextInput>({
        {"empty content, no title", text + R"(,"content":""})", reads},
        {"numeric title", text + R"(,"title":3,"content":""})", "invalid type: integer `3`, expected a string"},
        {"without content", text + "}", "missing field `content`"},
        {"without mode and content", std::string("{") + step + "}", "missing field `inputMode`"},
        {"five elements", R"(["w","p","t","user_supplied","text"])",
         "invalid length 5, expected struct SaveStepTextInput with 6 elements"},
        {"null title in array", R"(["w","p","t","user_supplied",null,"text"])", reads},
    });
    auto saved = read_ok<SaveStepTextInput>(text + R"(,"title":null,"content":""})");
    EXPECT_FALSE(saved.title.has_value());
    EXPECT_EQ(saved.content, "");

    expect_rows<SetStepContentModeInput>({
        {"extra content", std::string("{") + step + R"(,"inputMode":"generated","content":"x"})", reads},
        {"by position", R"(["w","p","t","generated"])", reads},
    });
    // Positions follow field order, so the third value lands in the step type and the fourth in
    // the mode. Two swapped text fields would still read, so the values themselves are compared.
    auto mode = read_ok<SetStepContentModeInput>(R"(["w","p","t","generated"])");
    EXPECT_EQ(mode.input_mode, "generated");
    EXPECT_EQ(mode.step_type, "t");

    expect_rows<ImportStepMediaUrlInput>({
        {"without title", std::string("{") + step + R"(,"pageUrl":"u","imageUrl":"i"})", reads},
        {"seven elements", R"(["w","p","t",null,"u","i","x"])", "invalid length 7, expected fewer elements in array"},
        {"as text", R"("https://a.example")", "invalid type: string \"https://a.example\", expected struct ImportStepMediaUrlInput"},
    });
}

TEST(GroupThreeStepMediaInputs, CleanupRefusesUnknownKeys) {
    const std::string refused = ", expected `ids` or `expectedDigest`";
    // Unlike the generation inputs, this record refuses keys it does not know, and case counts, so
    // `Ids` is unknown. Keys are taken one at a time and the first failure ends the reading: `aaa`
    // is reported before the faulty `ids`, and the faulty `ids` before `zzz`. Missing keys are
    // looked for last. An empty list is a valid value, null is not.
    expect_rows<CleanupInput>({
        {"extra key", R"({"ids":[],"expectedDigest":"d","confirmed":true})", "unknown field `confirmed`" + refused},
        {"capital key", R"({"Ids":[],"expectedDigest":"d"})", "unknown field `Ids`" + refused},
        {"unknown before faulty", R"({"aaa":1,"ids":5})", "unknown field `aaa`" + refused},
        {"faulty before unknown", R"({"ids":5,"zzz":1})", "invalid type: integer `5`, expected a sequence"},
        {"ids as text", R"({"ids":"r1","expectedDigest":"d"})", "invalid type: string \"r1\", expected a sequence"},
        {"number among ids", R"({"ids":["r1",2],"expectedDigest":"d"})", "invalid type: integer `2`, expected a string"},
        {"null ids", R"({"ids":null,"expectedDigest":"d"})", "invalid type: null, expected a sequence"},
        {"nothing", "{}", "missing field `ids`"},
        {"array form", R"([["r1"],"d"])", reads},
        {"one element", R"([["r1"]])", "invalid length 1, expected struct CleanupInput with 2 elements"},
        {"empty list", R"({"ids":[],"expectedDigest":"d"})", reads},
    });
}

TEST(GroupThreeStepMediaInputs, AccountBudgetWindows) {
    // Holds the object without its daily window and ends in a comma, so a row must add
    // `maxDailyCostUsd` and the closing brace.
    const std::string head = R"({"credentialReference":"c","max7DayCostUsd":{"mode":"unlimited"},"max30DayCostUsd":{"mode":"unlimited"},)";
    const std::string tagged = "internally tagged enum SpendingLimit";
    // A window is picked by its `mode`, wherever that key stands in the object. Under `unlimited`
    // other keys are skipped, so an amount of `x` still reads. The windows are required, and null
    // does not mean unlimited. In array form the length is counted after the tag: `["limited"]`
    // has 0 of 1 values and fails on length, while the object form without an amount reports the
    // missing field.
    expect_rows<SaveMediaAccountBudgetInput>({
        {"unlimited with other keys", head + R"("maxDailyCostUsd":{"mode":"unlimited","amount":"x"}})", reads},
        {"limited", head + R"("maxDailyCostUsd":{"amount":5,"mode":"limited"}})", reads},
        {"bare number", head + R"("maxDailyCostUsd":5})", "invalid type: integer `5`, expected " + tagged},
        {"null window", R"({"credentialReference":"c","maxDailyCostUsd":["unlimited"],"max7DayCostUsd":["unlimited"],"max30DayCostUsd":null})",
         "invalid type: null, expected " + tagged},
        {"without seven days", R"({"credentialReference":"c","maxDailyCostUsd":["unlimited"],"max30DayCostUsd":["unlimited"]})",
         "missing field `max7DayCostUsd`"},
        {"limited without amount", head + R"("maxDailyCostUsd":{"mode":"limited"}})", "missing field `amount`"},
        {"limited array without amount", head + R"("maxDailyCostUsd":["limited"]})",
         "invalid length 0, expected struct variant SpendingLimit::Limited with 1 element"},
        {"text amount", head + R"("maxDailyCostUsd":{"mode":"limited","amount":"5"}})",
         "invalid type: string \"5\", expected f64"},
        {"numeric mode", head + R"("maxDailyCostUsd":{"mode":1}})", "invalid type: integer `1`, expected variant identifier"},
        {"unknown mode", head + R"("maxDailyCostUsd":{"mode":"none"}})",
         "unknown variant `none`, expected `unlimited` or `limited`"},
        {"without mode", head + R"("maxDailyCostUsd":{"amount":5}})", "missing field `mode`"},
        {"five elements", R"(["c",["unlimited"],["unlimited"],["unlimited"],1])",
         "invalid length 5, expected fewer elements in array"},
    });
    auto budget = read_ok<SaveMediaAccountBudgetInput>(head + R"("maxDailyCostUsd":{"mode":"limited","amount":5}})");
    ASSERT_TRUE(std::holds_alternative<LimitedSpending>(budget.max_daily_cost_usd));
    EXPECT_EQ(std::get<LimitedSpending>(budget.max_daily_cost_usd).amount, 5.0);
    EXPECT_TRUE(std::holds_alternative<UnlimitedSpending>(budget.max_7_day_cost_usd));
    // The daily window came last in the text read but is written first, because writing follows
    // field order; its amount 5 comes out as 5.0.
    EXPECT_EQ(write_text(budget),
              R"({"credentialReference":"c","maxDailyCostUsd":{"mode":"limited","amount":5.0},)"
              R"("max7DayCostUsd":{"mode":"unlimited"},"max30DayCostUsd":{"mode":"unlimited"}})");
}

}  // namespace
}  // namespace tovik::records
