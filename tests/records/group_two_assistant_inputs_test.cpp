// Command inputs of the AI assistants, prompts and step editors, node settings proposals,
// the image provider connection and the AI request inspector.
#include <gtest/gtest.h>

#include "records/ai/ai_assistant_inputs.h"
#include "records/ai/ai_provider_inputs.h"
#include "records/group_two_rows.h"
#include "records/grounding/message_draft_inputs.h"
#include "records/ai/prompt_inputs.h"
#include "records/ai/prompt_test_input_kind.h"

namespace tovik::records {
namespace {

// Gives one sample for each of ten input records. The prompt test input is not among them: its
// array row in the Prompts test shows that it does not read from an array. The message draft input
// has its own call further down.
TEST(GroupTwoAssistantInputs, GenericCases) {
    expect_generic_cases<MarketingAiSkillInput>(
        R"({"workerId":"w","skillId":"s","input":{"a":1},"providerKind":"openai","runId":"r"})");
    expect_generic_cases<NodeBuilderAiInput>(
        R"({"description":"Check the price","availableFunctions":["scroll"],"workerId":"w"})");
    expect_generic_cases<NodeEditableFieldInput>(
        R"({"key":"maxItems","label":"Maximum items","fieldType":"text","options":["a"],"currentValue":25})");
    // The nested field gives only its three required keys and leaves options and currentValue to
    // their defaults.
    expect_generic_cases<NodeSettingsAiInput>(
        R"({"instruction":"x","stepType":"filter","editableFields":[{"key":"k","label":"l","fieldType":"chips"}],)"
        R"("workerId":"w"})");
    expect_generic_cases<SavePromptInput>(
        R"({"id":"p","name":"Custom step prompt","scopeType":"step","scopeId":"s","skillId":"k",)"
        R"("capabilityId":"c","basePromptId":"k","basePromptVersion":1,"promptBody":"Write."})");
    expect_generic_cases<ComparePromptInput>(R"({"promptId":"p","leftVersion":1,"rightVersion":2})");
    // An empty capabilityId is enough here, while a missing key is an error in the Prompts test,
    // so a caller without a capability must still send the key.
    expect_generic_cases<StepEditorRequest>(
        R"({"workerId":"w","stepId":"s","stepType":"image_generation","capabilityId":""})");
    expect_generic_cases<StepContentInputRequest>(
        R"({"workerId":"w","planStepId":"marketing-video","stepType":"video_generation"})");
    expect_generic_cases<GoogleConfigurationInput>(
        R"({"id":"g","displayName":"Studio","apiKey":"k","expectedRevision":3,"imageModel":"m"})");
    expect_generic_cases<AiInspectorFilters>(
        R"({"search":"s","skill":"k","provider":"p","model":"m","outcome":"o","mode":"live",)"
        R"("validationFailure":true,"policyFailure":false,"offset":0,"limit":100})");
}

TEST(GroupTwoAssistantInputs, SkillAndNodeProposals) {
    auto skill = value_of<MarketingAiSkillInput>(R"({"workerId":"w","skillId":"s","input":{}})");
    EXPECT_FALSE(skill.provider_kind || skill.run_id);
    // Null is a valid input value; only a missing key is refused.
    EXPECT_TRUE(value_of<MarketingAiSkillInput>(R"({"workerId":"w","skillId":"s","input":null})").input.is_null());
    // Position 3 is providerKind, so the null holds its place and r1 lands in run_id at position
    // 4.
    EXPECT_EQ(value_of<MarketingAiSkillInput>(R"(["w","s",{},null,"r1"])").run_id, std::optional<std::string>("r1"));
    // Both short arrays report 4. With three elements providerKind at position 3 falls back to
    // unset, and reading stops at runId, the first position without a fallback; with four elements
    // it stops at the same place. The number is therefore the position that could not be filled,
    // not the count that was given.
    expect_value_rows<MarketingAiSkillInput>({
        {"no input", R"({"workerId":"w","skillId":"s"})", "missing field `input`"},
        {"three elements", R"(["w","s",{}])", "invalid length 4, expected struct MarketingAiSkillInput with 5 elements"},
        {"four elements", R"(["w","s",{},null])", "invalid length 4, expected struct MarketingAiSkillInput with 5 elements"},
    });
    // Only the description is required. A missing function list becomes empty, whereas a missing
    // worker id stays unset.
    auto builder = value_of<NodeBuilderAiInput>(R"({"description":"Check the price every morning"})");
    EXPECT_TRUE(builder.available_functions.empty());
    EXPECT_FALSE(builder.worker_id.has_value());
    // A single text is not wrapped into a list, and null does not stand for an empty one. By
    // position workerId must be there even if it is null, so two elements fail and three with a
    // final null read.
    expect_value_rows<NodeBuilderAiInput>({
        {"functions as text", R"({"description":"x","availableFunctions":"scroll"})",
         "invalid type: string \"scroll\", expected a sequence"},
        {"no description", R"({"availableFunctions":[]})", "missing field `description`"},
        {"null functions", R"({"description":"x","availableFunctions":null})", "invalid type: null, expected a sequence"},
        {"two elements", R"(["Check the price", ["scroll"]])",
         "invalid length 2, expected struct NodeBuilderAiInput with 3 elements"},
        {"three elements", R"(["Check the price", ["scroll"], null])", reads},
    });

    auto settings = value_of<NodeSettingsAiInput>(R"({"instruction": "x", "stepType": "filter"})");
    EXPECT_TRUE(settings.editable_fields.empty());
    EXPECT_FALSE(settings.worker_id.has_value());
    // Three of the five members are enough: options becomes an empty list and the current value
    // becomes JSON null, which differs from empty text or zero.
    auto field = value_of<NodeEditableFieldInput>(R"({"key": "maxItems", "label": "Maximum items", "fieldType": "text"})");
    EXPECT_TRUE(field.options.empty());
    EXPECT_TRUE(field.current_value.is_null());
    // Both trailing members have defaults in array form too, so stopping after the third element
    // gives the same record as leaving out the two keys.
    EXPECT_EQ(write_text(value_of<NodeEditableFieldInput>(R"(["maxItems", "Maximum items", "text"])")), write_text(field));
    // The value stays a JSON number although fieldType says text; reading does not match one
    // against the other.
    EXPECT_EQ(value_of<NodeEditableFieldInput>(R"({"key":"k","label":"l","fieldType":"text","currentValue":25})")
                  .current_value,
              nlohmann::json(25));
    // An error inside a nested field comes out without the path to it: the bad option reports only
    // integer `1`. The two-element array reports 3 because editableFields at position 2 falls back
    // to empty and workerId at position 3 does not. The array form also works one level down, as
    // the last row shows.
    expect_value_rows<NodeSettingsAiInput>({
        {"null fields", R"({"instruction": "x", "stepType": "filter", "editableFields": null})",
         "invalid type: null, expected a sequence"},
        {"numeric option", R"({"instruction":"x","stepType":"f","editableFields":[{"key":"k","label":"l",)"
                           R"("fieldType":"choice","options":["a",1]}]})",
         "invalid type: integer `1`, expected a string"},
        {"field without label", R"({"instruction":"x","stepType":"f","editableFields":[{"key":"k","fieldType":"text"}]})",
         "missing field `label`"},
        {"two elements", R"(["x", "filter"])", "invalid length 3, expected struct NodeSettingsAiInput with 4 elements"},
        {"four elements", R"(["x", "filter", [], null])", reads},
        {"field as array", R"(["x", "filter", [["k", "l", "text"]], null])", reads},
    });
}

TEST(GroupTwoAssistantInputs, Prompts) {
    // A null id and an absent scopeId are two spellings of the same unset state, which the check
    // below treats alike.
    const std::string save =
        R"({"id":null,"name":"Custom step prompt","scopeType":"step","skillId":"k","capabilityId":"c",)"
        R"("basePromptId":"k","basePromptVersion":1,"promptBody":"Write."})";
    auto saved = value_of<SavePromptInput>(save);
    EXPECT_FALSE(saved.id || saved.scope_id);
    // Three of these objects have a bad value and also lack required keys, yet the message names
    // the value: what is present is read first and missing keys are reported afterwards. A whole
    // float such as 2.0 is not taken as an integer, and 9223372036854775808 is 2^63, one above the
    // largest i64. The eight-element array stops just before promptBody.
    expect_value_rows<SavePromptInput>({
        {"no body", R"({"name":"n","scopeType":"step","skillId":"k","capabilityId":"c","basePromptId":"k",)"
                    R"("basePromptVersion":1})",
         "missing field `promptBody`"},
        {"null name", R"({"name":null})", "invalid type: null, expected a string"},
        {"whole float version", R"({"basePromptVersion":2.0})", "invalid type: floating point `2.0`, expected i64"},
        {"version too large", R"({"basePromptVersion":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"eight elements", R"([null,"n","step",null,"k","c","k",1])",
         "invalid length 8, expected struct SavePromptInput with 9 elements"},
    });
    // Digits in quotes are not converted to a number, and both versions are needed by key as well
    // as by position.
    expect_value_rows<ComparePromptInput>({
        {"both versions", R"({"promptId": "p", "leftVersion": 1, "rightVersion": 2})", reads},
        {"no right version", R"({"promptId": "p", "leftVersion": 1})", "missing field `rightVersion`"},
        {"version as text", R"({"promptId": "p", "leftVersion": "1", "rightVersion": 2})",
         "invalid type: string \"1\", expected i64"},
        {"two elements", R"(["p", 1])", "invalid length 2, expected struct ComparePromptInput with 3 elements"},
    });

    auto test = value_of<StepAiPromptTestInput>(R"({"workerId": "w", "skillId": "s"})");
    // Without its key the configuration is JSON null, not an empty object.
    EXPECT_TRUE(test.configuration.is_null());
    // These members sit in a nested review struct, but their keys stand at the top level of the
    // JSON beside workerId, as the next sample shows. Moving them into a review object would
    // change the format.
    EXPECT_FALSE(test.review.expected_account || test.review.plan_step_id || test.review.expected_model);
    auto reviewed = value_of<StepAiPromptTestInput>(
        R"({"workerId":"w","skillId":"s","planStepId":"marketing-video","expectedModel":null,"notes":"x",)"
        R"("configuration":{"model":"m"}})");
    EXPECT_EQ(reviewed.review.plan_step_id, std::optional<std::string>("marketing-video"));
    EXPECT_FALSE(reviewed.review.expected_model.has_value());
    EXPECT_EQ(reviewed.configuration, json::parse(R"({"model":"m"})").value());
    // The order of checks decides the message. A missing workerId is reported although
    // expectedModel is wrong too, so the required ids come before the review members. With both
    // ids wrong the message names 2, the skillId, even though workerId stands first in the text.
    expect_value_rows<StepAiPromptTestInput>({
        {"numeric model", R"({"workerId": "w", "skillId": "s", "expectedModel": 5})",
         "invalid type: integer `5`, expected a string"},
        {"array", R"(["w", "s"])", "invalid type: sequence, expected struct StepAiPromptTestInput"},
        {"no worker", R"({"skillId":"s","expectedModel":5})", "missing field `workerId`"},
        {"no skill", R"({"workerId":"w"})", "missing field `skillId`"},
        {"bad skill before bad worker", R"({"workerId":1,"skillId":2})", "invalid type: integer `2`, expected a string"},
    });

    expect_value_rows<StepEditorRequest>({
        {"no capability", R"({"workerId": "w", "stepId": "s", "stepType": "image_generation"})",
         "missing field `capabilityId`"},
    });
    // All three texts are required and null does not replace one, but an unknown key is skipped.
    expect_value_rows<StepContentInputRequest>({
        {"extra skipped", R"({"workerId": "w", "planStepId": "marketing-video", "stepType": "video_generation", "extra": true})",
         reads},
        {"null worker", R"({"workerId": null, "planStepId": "p", "stepType": "t"})", "invalid type: null, expected a string"},
        {"array", R"(["w", "marketing-video", "video_generation"])", reads},
        {"two elements", R"(["w", "marketing-video"])",
         "invalid length 2, expected struct StepContentInputRequest with 3 elements"},
    });
}

TEST(GroupTwoAssistantInputs, DeterministicMessageDraft) {
    // A member without braces, so each case can add its own keys after it. The worker, intent and
    // channel are enough for the nested draft to read.
    const std::string draft = R"("draft":{"workerId":"w","intent":"ask_price","channel":"email"})";
    expect_generic_cases<DeterministicMessageDraftInput>(
        "{" + draft + R"(,"strategy":"fixed_message","message":"Hi {{name}}","variables":{"name":"Ann"}})");
    // Absent variables give JSON null, while the {} in the next check stays an object, so later
    // code can tell the two apart.
    EXPECT_TRUE(value_of<DeterministicMessageDraftInput>("{" + draft + R"(,"strategy":"s","message":"m"})")
                    .variables.is_null());
    EXPECT_TRUE(value_of<DeterministicMessageDraftInput>("{" + draft + R"(,"strategy":"s","message":"m","variables":{}})")
                    .variables.is_object());
    // The strategy is plain text at this step: other reads as well as fixed_message, so telling
    // known names from unknown ones is left to code that runs after reading. By position variables
    // may be left off but the message may not, which is why three elements read and two do not.
    expect_value_rows<DeterministicMessageDraftInput>({
        {"null draft", R"({"draft":null,"strategy":"s","message":"m"})",
         "invalid type: null, expected struct ComposeMessageDraftInput"},
        {"no strategy", "{" + draft + R"(,"message":"m"})", "missing field `strategy`"},
        {"other strategy", "{" + draft + R"(,"strategy":"other","message":"m"})", reads},
        {"three elements", R"([{"workerId":"w","intent":"i","channel":"c"},"s","m"])", reads},
        {"two elements", R"([{"workerId":"w","intent":"i","channel":"c"},"s"])",
         "invalid length 2, expected struct DeterministicMessageDraftInput with 4 elements"},
    });
}

TEST(GroupTwoAssistantInputs, ProviderAndInspector) {
    // The apiKey is the one required key, and reading accepts it empty; the other four members
    // stay unset.
    auto only_key = value_of<GoogleConfigurationInput>(R"({"apiKey": ""})");
    EXPECT_FALSE(only_key.id || only_key.display_name || only_key.expected_revision || only_key.image_model);
    // The revision is signed, and reading takes a negative one as it is.
    EXPECT_EQ(value_of<GoogleConfigurationInput>(R"({"apiKey":"k","expectedRevision":-1})").expected_revision,
              std::optional<int64_t>(-1));
    // By position the order is id, displayName, apiKey, expectedRevision, imageModel. The key is
    // third, hence the two leading nulls, and the array still fails because imageModel at position
    // 4 is missing, though null would do.
    expect_value_rows<GoogleConfigurationInput>({
        {"no key", R"({"displayName": "Studio"})", "missing field `apiKey`"},
        {"null key", R"({"apiKey": null})", "invalid type: null, expected a string"},
        {"revision as text", R"({"apiKey":"k","expectedRevision":"3"})", "invalid type: string \"3\", expected i64"},
        {"four elements", R"([null,null,"k",null])",
         "invalid length 4, expected struct GoogleConfigurationInput with 5 elements"},
    });
    // An empty object reads, so by key no filter is required; by position all ten are, and nine
    // nulls fail. The limit is an unsigned whole number: -1 is refused for its value and 100.5 for
    // its type. Text such as yes is not turned into a flag, while null is accepted for one.
    expect_value_rows<AiInspectorFilters>({
        {"empty", "{}", reads},
        {"page window", R"({"validationFailure": false, "limit": 100, "offset": 0})", reads},
        {"negative limit", R"({"limit": -1})", "invalid value: integer `-1`, expected u64"},
        {"fractional limit", R"({"limit": 100.5})", "invalid type: floating point `100.5`, expected u64"},
        {"flag as text", R"({"validationFailure": "yes"})", "invalid type: string \"yes\", expected a boolean"},
        {"null flag", R"({"validationFailure": null})", reads},
        {"nine elements", "[null,null,null,null,null,null,null,null,null]",
         "invalid length 9, expected struct AiInspectorFilters with 10 elements"},
    });
}

}  // namespace
}  // namespace tovik::records
