// Command inputs of AI execution settings, provider connections, skill requests and
// campaign proposals, with the array forms of the records nested in a skill request.
#include <gtest/gtest.h>

#include "records/ai/ai_configuration_inputs.h"
#include "records/ai/ai_context_provenance.h"
#include "records/ai/ai_skill_request.h"
#include "records/marketing/campaign_builder_ai_input.h"
#include "records/group_three_rows.h"

namespace tovik::records {
namespace {

// An array of `count` nulls, with `head` in front.
std::string array_of(std::string head, size_t count) {
    // The head counts towards the length but count does not include it: the head "a","b" with a
    // count of 2 gives four elements.
    std::string text = "[" + head;
    // A text longer than the opening bracket means something stands in front, so a comma is due.
    // With an empty head the first null gets none: a count of 2 gives [null,null].
    for (size_t i = 0; i < count; ++i)
        text += (text.size() > 1 ? "," : "") + std::string("null");
    return text + "]";
}

// Builds the error for an array that ends too early. The first number is the position at which an
// element was missed, which can be larger than the number of elements given; the second is the
// record's full member count.
std::string length_text(size_t n, std::string_view record, size_t fields) {
    return "invalid length " + std::to_string(n) + ", expected struct " + std::string(record) + " with " +
           std::to_string(fields) + " elements";
}

// Names all nine members in the record's order. It is checked on its own below and also placed
// inside the context item of the skill request.
constexpr const char* provenance =
    R"({"sourceType":"user","sourceId":"u1","enteredByUser":true,"imported":false,"aiGenerated":false,)"
    R"("userConfirmed":true,"approvedForAutomaticReuse":false,"timestamp":5,"version":"v1"})";

// Gives one text per input record, each with all of that record's keys: 17, 12, 5, 9, 3 and 15 in
// the order of the calls. These are the same totals that the length errors in the later tests
// report.
TEST(GroupThreeAiInputs, GenericCases) {
    expect_generic_cases<SaveStepConfigurationInput>(
        R"({"workerId":"w","planStepId":"p","stepType":"draft_message","capabilityId":"text.draft",)"
        R"("skillId":"s","providerId":"openai","modelId":"m","accessRoute":"direct_api","credentialReference":"c",)"
        R"("promptId":"pr","promptVersion":2,"promptCustomizationMode":"tovik_default",)"
        R"("parameters":{"reasoningEffort":"low"},"budgetPolicy":{"maxAttempts":2},"retryPolicy":null,)"
        R"("fallbackChain":[],"approvalPolicy":"inherit"})");
    expect_generic_cases<SaveExecutionDefaultInput>(
        R"({"scopeType":"responsibility","scopeId":"r","capabilityId":"text.draft","providerId":"anthropic",)"
        R"("modelId":"m","accessRoute":"direct_api","credentialReference":"c","promptId":"p","promptVersion":1,)"
        R"("parameters":{},"budgetPolicy":{},"fallbackChain":[]})");
    expect_generic_cases<TextConfigurationInput>(
        R"({"id":"c1","displayName":"Claude","apiKey":"k","expectedRevision":3,"generalModel":"m"})");
    expect_generic_cases<AiContextProvenance>(provenance);
    expect_generic_cases<CampaignBuilderAiInput>(
        R"({"description":"Grow the newsletter","workerId":"w","availableTasks":[{"workerId":"w2"},1]})");
    expect_generic_cases<AiSkillRequest>(
        concat({R"({"skillId":"summarization","input":{"text":"t"},"context":[{"id":"c","category":"k",)"
                R"("value":null,"provenance":)",
                provenance,
                R"(}],"modelSelection":{"stageOverride":"m"},"policy":{"maxCostUsd":1},"providerKind":"deterministic",)"
                R"("fixtureId":"f","responsibilityId":"r","recipeId":"rc","recipeVersion":4294967295,"taskId":"t",)"
                R"("runId":"ru","stageId":"st","operationId":"o","acceptanceSessionId":"a"})"}));
}

TEST(GroupThreeAiInputs, StepConfigurationAndExecutionDefault) {
    // The eight keys a step configuration cannot do without, kept without braces so that a row can
    // append another key. Where a row repeats a key, the last value counts: the appended null
    // replaces the empty parameters object, as the check after the table confirms.
    const std::string required =
        R"("workerId":"w","planStepId":"p","stepType":"t","capabilityId":"c","parameters":{},"budgetPolicy":{},)"
        R"("retryPolicy":{},"fallbackChain":[])";
    // Parameters, policies and fallbacks are kept as free JSON, so null or an object in place of a
    // list is accepted. The version is strict: 2.0 is refused although it is whole. For the
    // arrays, four texts and 12 nulls make 16 elements, one short of 17, while 14 nulls make 18,
    // one too many.
    expect_rows<SaveStepConfigurationInput>({
        {"eight required keys", "{" + required + "}", reads},
        {"null parameters", "{" + required + R"(,"parameters":null})", reads},
        {"whole float version", "{" + required + R"(,"promptVersion":2.0})",
         "invalid type: floating point `2.0`, expected i64"},
        {"null version", "{" + required + R"(,"promptVersion":null})", reads},
        {"unchecked route", "{" + required + R"(,"accessRoute":"local_runtime"})", reads},
        {"fallbacks as object", "{" + required + R"(,"fallbackChain":{"mode":"automatic"}})", reads},
        {"sixteen elements", array_of(R"("w","p","t","c")", 12), length_text(16, "SaveStepConfigurationInput", 17)},
        {"eighteen elements", array_of(R"("w","p","t","c")", 14), "invalid length 18, expected fewer elements in array"},
    });
    auto minimal = read_ok<SaveStepConfigurationInput>("{" + required + R"(,"parameters":null})");
    EXPECT_TRUE(minimal.parameters.is_null());
    // An optional counts as true when it holds anything, even an empty text, so this single check
    // requires all nine optional members to be absent.
    EXPECT_FALSE(minimal.skill_id || minimal.provider_id || minimal.model_id || minimal.access_route ||
                 minimal.credential_reference || minimal.prompt_id || minimal.prompt_version ||
                 minimal.prompt_customization_mode || minimal.approval_policy);

    // The scope id is left out because it is optional even for an account. This record has no
    // retry policy, so the row that adds one as a bare 5 still reads: the key is unknown and its
    // value is not looked at.
    const std::string layer = R"("scopeType":"account","capabilityId":"c","parameters":{},"budgetPolicy":{},"fallbackChain":[])";
    expect_rows<SaveExecutionDefaultInput>({
        {"without scope id", "{" + layer + "}", reads},
        {"unchecked scope type", "{" + layer + R"(,"scopeType":"workspace"})", reads},
        {"null budget", "{" + layer + R"(,"budgetPolicy":null})", reads},
        {"retry policy ignored", "{" + layer + R"(,"retryPolicy":5})", reads},
        {"eleven elements", array_of(R"("account",null,"c")", 8), length_text(11, "SaveExecutionDefaultInput", 12)},
        {"thirteen elements", array_of(R"("account",null,"c")", 10), "invalid length 13, expected fewer elements in array"},
    });
    EXPECT_TRUE(read_ok<SaveExecutionDefaultInput>("{" + layer + R"(,"budgetPolicy":null})").budget_policy.is_null());
}

TEST(GroupThreeAiInputs, TextConfigurationInput) {
    // Only the API key is required, and an empty one is accepted, so a caller that needs a real
    // key must check for itself. The revision is a signed 64-bit integer: 9223372036854775807
    // reads and one more is refused. In an array the key is the third element, where null fails
    // even though the length is right.
    expect_rows<TextConfigurationInput>({
        {"key only", R"({"apiKey":"sk"})", reads},
        {"empty key", R"({"apiKey":""})", reads},
        {"empty object", "{}", "missing field `apiKey`"},
        {"largest revision", R"({"apiKey":"k","expectedRevision":9223372036854775807})", reads},
        {"revision beyond i64", R"({"apiKey":"k","expectedRevision":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"whole float revision", R"({"apiKey":"k","expectedRevision":3.0})",
         "invalid type: floating point `3.0`, expected i64"},
        {"null revision", R"({"apiKey":"k","expectedRevision":null,"displayName":null})", reads},
        {"image model skipped", R"({"apiKey":"k","imageModel":5})", reads},
        {"four elements", R"([null,null,"k",null])", length_text(4, "TextConfigurationInput", 5)},
        {"six elements", R"([null,null,"k",null,null,null])", "invalid length 6, expected fewer elements in array"},
        {"null key in array", R"([null,null,null,null,null])", "invalid type: null, expected a string"},
    });
    auto key_only = read_ok<TextConfigurationInput>(R"({"apiKey":"sk"})");
    EXPECT_FALSE(key_only.id || key_only.display_name || key_only.expected_revision || key_only.general_model);
}

TEST(GroupThreeAiInputs, SkillRequestAndProvenance) {
    const std::string body = R"("skillId":"s","input":{})";
    // Leaving out context, policy or model selection gives a default, but an explicit null for any
    // of them is an error. Input is the opposite: the key must be there, yet null is a valid value
    // for it. An empty array as provenance is taken as its array form with no elements, and its
    // length error comes through unchanged from inside the context item.
    expect_rows<AiSkillRequest>({
        {"skill and input", "{" + body + "}", reads},
        {"null input", R"({"skillId":"s","input":null})", reads},
        {"only skill", R"({"skillId":"s"})", "missing field `input`"},
        {"only input", R"({"input":{}})", "missing field `skillId`"},
        {"null context", "{" + body + R"(,"context":null})", "invalid type: null, expected a sequence"},
        {"text context item", "{" + body + R"(,"context":["x"]})", "invalid type: string \"x\", expected struct AiContextItem"},
        {"null policy", "{" + body + R"(,"policy":null})", "invalid type: null, expected struct AiPolicy"},
        {"null selection", "{" + body + R"(,"modelSelection":null})", "invalid type: null, expected struct AiModelSelection"},
        {"largest recipe version", "{" + body + R"(,"recipeVersion":4294967295})", reads},
        {"recipe version beyond u32", "{" + body + R"(,"recipeVersion":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {"negative recipe version", "{" + body + R"(,"recipeVersion":-1})", "invalid value: integer `-1`, expected u32"},
        {"whole float recipe version", "{" + body + R"(,"recipeVersion":2.0})",
         "invalid type: floating point `2.0`, expected u32"},
        {"numeric provider kind", "{" + body + R"(,"providerKind":7})", "invalid type: integer `7`, expected a string"},
        {"extra key", "{" + body + R"(,"extra":true})", reads},
        {"failing provenance", "{" + body + R"(,"context":[{"id":"c","category":"k","value":1,"provenance":[]}]})",
         length_text(0, "AiContextProvenance", 9)},
    });
    auto plain = read_ok<AiSkillRequest>(R"({"skillId":"s","input":null})");
    EXPECT_TRUE(plain.input.is_null());
    EXPECT_TRUE(plain.context.empty());
    // An absent selection is still a full record, written with its four keys as null.
    EXPECT_EQ(write_text(plain.model_selection),
              R"({"stageOverride":null,"taskOverride":null,"capabilityAccountDefault":null,"generalAccountDefault":null})");
    // Compares with a default-constructed policy instead of a fixed text, so changing a default in
    // the record does not break this check.
    EXPECT_EQ(json::to_text(to_value(plain.policy)), json::to_text(to_value(AiPolicy{})));

    // The array form: the three defaulted members may end it early, but the optional
    // texts after them must be present.
    struct Length {
        // The number of elements sent, which is not always the number the error reports.
        size_t given;
        std::string expected;
    };
    // With two elements, context, model selection and policy take their defaults, so the first one
    // missed is at position 5 and the error says 5, not 2. With none or one, a required member is
    // missed at once. Fifteen is not in the table because a full array reads, as checked after the
    // loop.
    const Length lengths[] = {
        {0, length_text(0, "AiSkillRequest", 15)},  {1, length_text(1, "AiSkillRequest", 15)},
        {2, length_text(5, "AiSkillRequest", 15)},  {3, length_text(5, "AiSkillRequest", 15)},
        {5, length_text(5, "AiSkillRequest", 15)},  {6, length_text(6, "AiSkillRequest", 15)},
        {14, length_text(14, "AiSkillRequest", 15)}, {16, "invalid length 16, expected fewer elements in array"},
    };
    // The first five positions need values of the right kind; the positions after them are
    // optional and are filled with null. A length of 6 gives ["s",{},[],{},{},null].
    const std::vector<std::string> elements = {R"("s")", "{}", "[]", "{}", "{}"};
    for (const auto& length : lengths) {
        SCOPED_TRACE(length.given);
        std::string text = "[";
        for (size_t i = 0; i < length.given; ++i)
            text += (i > 0 ? "," : "") + (i < elements.size() ? elements[i] : std::string("null"));
        EXPECT_EQ(outcome(read_from_value<AiSkillRequest>(json::parse(text + "]").value())), length.expected);
    }
    // Five values and ten nulls make the full 15 elements. The result must write the same text as
    // an object with just the two required keys, so nulls and empty defaults mean the same as
    // missing keys.
    EXPECT_EQ(write_text(read_ok<AiSkillRequest>(array_of(R"("s",{},[],{},{})", 10))),
              write_text(read_ok<AiSkillRequest>(R"({"skillId":"s","input":{}})")));

    // Holds five of the seven required keys and ends in a comma, so each row must add at least one
    // more key. Reuse approval has no default: leaving it out is an error, not a silent false.
    // Timestamp and version may be missing from an object, but an array must supply both, which is
    // why eight elements fail.
    const std::string trust = R"("sourceType":"user","sourceId":"u","enteredByUser":true,"aiGenerated":false,"userConfirmed":true,)";
    expect_rows<AiContextProvenance>({
        {"without reuse approval", "{" + trust + R"("imported":false})", "missing field `approvedForAutomaticReuse`"},
        {"imported as text", "{" + trust + R"("imported":"true","approvedForAutomaticReuse":true})",
         "invalid type: string \"true\", expected a boolean"},
        {"largest timestamp", "{" + trust + R"("imported":false,"approvedForAutomaticReuse":true,"timestamp":9223372036854775807})", reads},
        {"timestamp beyond i64", "{" + trust + R"("imported":false,"approvedForAutomaticReuse":true,"timestamp":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"fractional timestamp", "{" + trust + R"("imported":false,"approvedForAutomaticReuse":true,"timestamp":1.5})",
         "invalid type: floating point `1.5`, expected i64"},
        {"eight elements", R"(["user","u",true,false,false,true,false,null])", length_text(8, "AiContextProvenance", 9)},
        {"nine elements", R"(["user","u",true,false,false,true,false,null,null])", reads},
    });
}

// The array forms of the records a skill request holds.
TEST(GroupThreeAiInputs, NestedArrayForms) {
    const std::string ceilings = array_of("", 12);  // the twelve optional limits
    // Drops the closing bracket and adds the three lists, which makes 15 elements in an array that
    // is still open. Each row below adds the remaining elements and the bracket.
    const std::string lists = ceilings.substr(0, ceilings.size() - 1) + ",[],[],[]";
    // The policy needs all 19 elements, and the error gives the position of the first one missing:
    // 15 and two nulls fail at 17, 15 and three at 18. The thirteenth place is a list, so 13 nulls
    // fail there on the type before the length matters.
    expect_rows<AiPolicy>({
        {"eighteen elements", lists + ",null,null,null]", length_text(18, "AiPolicy", 19)},
        {"seventeen elements", lists + ",null,null]", length_text(17, "AiPolicy", 19)},
        {"nineteen elements", lists + R"(,true,null,"never",[["account",null,null,null,null,null,null,null,null,null,null,null,null,null]]])", reads},
        {"fourteen elements", ceilings.substr(0, ceilings.size() - 1) + ",[],[]]", length_text(14, "AiPolicy", 19)},
        {"twelve elements", ceilings, length_text(12, "AiPolicy", 19)},
        {"eleven elements", array_of("", 11), length_text(11, "AiPolicy", 19)},
        {"null allow-list", array_of("", 13), "invalid type: null, expected a sequence"},
    });
    // The last element is the list of limit layers, and an empty one is accepted.
    EXPECT_TRUE(read_ok<AiPolicy>(lists + ",null,null,null,[]]").limit_layers.empty());
    // The last three of the 17 members may be left off the end, so 14 elements read. Thirteen do
    // not, and the error still names the full 17.
    expect_rows<AiPolicyLimitLayer>({
        {"fourteen elements", array_of(R"("account")", 13), reads},
        {"thirteen elements", array_of(R"("account")", 12), length_text(13, "AiPolicyLimitLayer", 17)},
    });
    // All four members accept null, yet none may be left off the end of the array.
    expect_rows<AiModelSelection>({
        {"three nulls", array_of("", 3), length_text(3, "AiModelSelection", 4)},
        {"four nulls", array_of("", 4), reads},
    });
    // Array forms can be nested: the item and its provenance may both be arrays. A provenance of
    // the wrong type is reported under its own record name, not the item's.
    expect_rows<AiContextItem>({
        {"array with array provenance", R"(["c","k",null,["user","u",true,false,false,true,false,null,null]])", reads},
        {"three elements", R"(["c","k",null])", length_text(3, "AiContextItem", 4)},
        {"provenance as text", R"(["c","k",null,"p"])", "invalid type: string \"p\", expected struct AiContextProvenance"},
    });
}

TEST(GroupThreeAiInputs, CampaignBuilderAiInput) {
    // The task list has a default and may be left off the end of an array, so two elements read
    // although the record has three. The worker id is optional too, but its place must be filled,
    // so the description alone fails at length 1. An explicit null for the tasks is refused in the
    // object form.
    expect_rows<CampaignBuilderAiInput>({
        {"description only", R"({"description":"Launch the spring line"})", reads},
        {"null tasks", R"({"description":"d","availableTasks":null})", "invalid type: null, expected a sequence"},
        {"description and null", R"(["d",null])", reads},
        {"description alone", R"(["d"])", length_text(1, "CampaignBuilderAiInput", 3)},
        {"without description", R"({"workerId":"w"})", "missing field `description`"},
    });
    // The tasks are kept as free JSON in the order given. A number, a text and a null all pass, so
    // code that uses them must check the shape of each one.
    auto offered = read_ok<CampaignBuilderAiInput>(R"({"description":"d","availableTasks":[1,"a",null]})");
    EXPECT_EQ(json::to_text(to_value(offered.available_tasks)), R"([1,"a",null])");
    EXPECT_FALSE(read_ok<CampaignBuilderAiInput>(R"({"description":"d"})").worker_id.has_value());
}

}  // namespace
}  // namespace tovik::records
