// Command inputs of live browser runs and of the plan editor, and plan steps as the
// plan editor sends them.
#include <gtest/gtest.h>

#include "records/runs/browser_inputs.h"
#include "records/group_three_rows.h"
#include "records/workers/plan_draft_inputs.h"

namespace tovik::records {
namespace {

constexpr const char* step_object =
    R"({"id":"s1","displayType":"extract_list","title":"Collect","description":"d","configurationSummary":"c",)"
    R"("enabled":true,"order":0,"approvalPolicy":"automatic","completionBehavior":"done",)"
    R"("safeFailureBehavior":"pause","optional":false,"removalPermitted":true,"reorderingPermitted":true,)"
    R"("validationState":"valid"})";

// The 28 values of `step_object` in declaration order.
nlohmann::json step_array() {
    nlohmann::json full = to_value(read_ok<ResponsibilityPlanStep>(step_object));
    nlohmann::json array = nlohmann::json::array();
    for (std::string_view key : record_spec(std::type_identity<ResponsibilityPlanStep>{}).keys)
        array.push_back(full[std::string(key)]);
    return array;
}

std::string first(const nlohmann::json& array, size_t count) {
    return json::to_text(nlohmann::json(array.begin(), array.begin() + static_cast<std::ptrdiff_t>(count)));
}

TEST(GroupThreeBrowserInputs, GenericCases) {
    expect_generic_cases<LiveStepCompletion>(
        R"({"profileId":"p","runId":"r","stepRunId":"sr","attemptNumber":2,"queueItemId":"q",)"
        R"("success":true,"outputJson":"{}","errorMessage":null})");
    expect_generic_cases<RepairPickedStepInput>(
        R"({"profileId":"p","runId":"r","stepRunId":"sr","expectedRevision":0,)"
        R"("locator":{"selector":"#go","tagName":"button"}})");
    expect_generic_cases<BrowserProfileInput>(
        R"({"id":"bp","name":"Shop","siteName":"Shop","startUrl":"https://shop.example/login"})");
}

TEST(GroupThreeBrowserInputs, LiveStepCompletion) {
    const std::string head = R"({"profileId":"p","runId":"r","stepRunId":"sr",)";
    expect_rows<LiveStepCompletion>({
        {"optional reports absent", head + R"("attemptNumber":1,"success":false})", reads},
        {"negative attempt", head + R"("attemptNumber":-1,"success":true})", reads},
        {"fractional attempt", head + R"("attemptNumber":1.5,"success":true})",
         "invalid type: floating point `1.5`, expected i64"},
        {"attempt beyond i64", head + R"("attemptNumber":9223372036854775808,"success":true})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"success as text", head + R"("attemptNumber":1,"success":"true"})",
         "invalid type: string \"true\", expected a boolean"},
        {"extra step type", head + R"("attemptNumber":1,"success":true,"stepType":"click"})", reads},
        {"seven elements", R"(["p","r","sr",1,null,true,null])",
         "invalid length 7, expected struct LiveStepCompletion with 8 elements"},
        {"nine elements", R"(["p","r","sr",1,null,true,null,null,null])",
         "invalid length 9, expected fewer elements in array"},
    });
    auto report = read_ok<LiveStepCompletion>(head + R"("attemptNumber":3,"success":false})");
    EXPECT_FALSE(report.queue_item_id || report.output_json || report.error_message);
    EXPECT_EQ(report.attempt_number, 3);
}

TEST(GroupThreeBrowserInputs, RepairAndProfileInputs) {
    const std::string repair = R"({"profileId":"p","runId":"r","stepRunId":"sr",)";
    expect_rows<RepairPickedStepInput>({
        {"no repairs yet", repair + R"("expectedRevision":0,"locator":{}})", reads},
        {"fractional revision", repair + R"("expectedRevision":1.5,"locator":{}})",
         "invalid type: floating point `1.5`, expected i64"},
        {"locator left out", repair + R"("expectedRevision":1})", "missing field `locator`"},
    });
    auto kept_null = read_ok<RepairPickedStepInput>(repair + R"("expectedRevision":0,"locator":null})");
    EXPECT_TRUE(kept_null.locator.is_null());
    EXPECT_EQ(write_text(kept_null),
              R"({"profileId":"p","runId":"r","stepRunId":"sr","expectedRevision":0,"locator":null})");

    expect_rows<BrowserProfileInput>({
        {"extra colour", R"({"name":"n","siteName":"s","startUrl":"u","color":"red"})", reads},
        {"three elements", R"(["bp","n","s"])", "invalid length 3, expected struct BrowserProfileInput with 4 elements"},
        {"null id in array", R"([null,"n","s","u"])", reads},
        {"name null", R"({"name":null,"siteName":"s","startUrl":"u"})", "invalid type: null, expected a string"},
    });
    EXPECT_FALSE(read_ok<BrowserProfileInput>(R"({"id":null,"name":"n","siteName":"s","startUrl":"u"})").id);
}

TEST(GroupThreePlanInputs, GenericCases) {
    expect_generic_cases<SavePlanDraftInput>(
        concat({R"({"workerId":"w","draftVersionId":"v","steps":[)", step_object,
                R"(],"workstreams":[{"id":"primary","title":"Task","purpose":"p","order":0,"status":"active"}],)"
                R"("connections":[["c","a","items","b","items","items","artifact",true]]})"}));
    expect_generic_cases<BuildCustomPlanStepInput>(
        concat({R"({"workerId":"w","draftVersionId":"v","afterStepId":"s1","currentSteps":[)", step_object,
                R"(],"currentConnections":[],"builderMode":"guided","nodeKind":"action","nodeType":"custom",)"
                R"("functionType":"fetch","title":"Fetch","functionConfig":{"url":"https://a.example"},)"
                R"("timingPolicy":{"mode":"inherit_task","executionState":"active"},"approvalPolicy":"ask_first",)"
                R"("recoveryPolicy":"pause"})"}));
}

TEST(GroupThreePlanInputs, SavePlanDraftInput) {
    expect_rows<SavePlanDraftInput>({
        {"without steps", R"({"workerId":"w","draftVersionId":"v"})", "missing field `steps`"},
        {"three elements", R"(["w","v",[]])", reads},
        {"two elements", R"(["w","v"])", "invalid length 2, expected struct SavePlanDraftInput with 5 elements"},
        {"six elements", R"(["w","v",[],[],null,1])", "invalid length 6, expected fewer elements in array"},
        {"connection as text", R"({"workerId":"w","draftVersionId":"v","steps":[],"connections":["c"]})",
         "invalid type: string \"c\", expected struct ResponsibilityNodeConnection"},
        {"connection short array", R"({"workerId":"w","draftVersionId":"v","steps":[],"connections":[["c"]]})",
         "invalid length 1, expected struct ResponsibilityNodeConnection with 8 elements"},
        {"null workstreams", R"({"workerId":"w","draftVersionId":"v","steps":[],"workstreams":null})",
         "invalid type: null, expected a sequence"},
        {"steps not a list", R"({"workerId":"w","draftVersionId":"v","steps":{}})",
         "invalid type: map, expected a sequence"},
        {"failing step", R"({"workerId":"w","draftVersionId":"v","steps":[{}]})", "missing field `id`"},
        {"bad step before missing worker", R"({"draftVersionId":"v","steps":[7]})",
         "invalid type: integer `7`, expected struct ResponsibilityPlanStep"},
    });
    auto draft = read_ok<SavePlanDraftInput>(R"(["w","v",[]])");
    EXPECT_TRUE(draft.workstreams.empty());
    EXPECT_FALSE(draft.connections.has_value());
    EXPECT_FALSE(read_ok<SavePlanDraftInput>(R"({"workerId":"w","draftVersionId":"v","steps":[],"connections":null})")
                     .connections.has_value());
}

TEST(GroupThreePlanInputs, BuildCustomPlanStepInput) {
    const std::string head = R"({"workerId":"w","draftVersionId":"v","currentSteps":[],)";
    const std::string rest = R"("nodeType":"custom","functionType":"fetch")";
    expect_rows<BuildCustomPlanStepInput>({
        {"without title", head + R"("builderMode":"guided",)" + rest + "}", "missing field `title`"},
        {"without builder mode and title", head + rest + "}", "missing field `builderMode`"},
        {"timing policy a number", head + R"("builderMode":"g","title":"t","timingPolicy":1,)" + rest + "}",
         "invalid type: integer `1`, expected struct PlanStepTimingPolicy"},
        {"timing policy failing", head + R"("builderMode":"g","title":"t","timingPolicy":["m"],)" + rest + "}",
         "invalid length 3, expected struct PlanStepTimingPolicy with 4 elements"},
        {"ten elements", R"(["w","v",null,[],null,"g",null,"custom","fetch","t"])", reads},
        {"nine elements", R"(["w","v",null,[],null,"g",null,"custom","fetch"])",
         "invalid length 9, expected struct BuildCustomPlanStepInput with 14 elements"},
        {"six elements", R"(["w","v",null,[],null,"g"])",
         "invalid length 7, expected struct BuildCustomPlanStepInput with 14 elements"},
        {"five elements", R"(["w","v",null,[],null])",
         "invalid length 5, expected struct BuildCustomPlanStepInput with 14 elements"},
        {"fifteen elements", R"(["w","v",null,[],null,"g",null,"custom","fetch","t",null,null,null,null,0])",
         "invalid length 15, expected fewer elements in array"},
    });
    auto built = read_ok<BuildCustomPlanStepInput>(R"(["w","v",null,[],null,"g",null,"custom","fetch","t"])");
    EXPECT_TRUE(built.function_config.is_null());
    EXPECT_FALSE(built.timing_policy || built.approval_policy || built.recovery_policy || built.node_kind);
    auto without_config = read_ok<BuildCustomPlanStepInput>(
        head + R"("builderMode":"g","title":"t","timingPolicy":null,)" + rest + "}");
    EXPECT_TRUE(without_config.function_config.is_null());
    EXPECT_FALSE(without_config.timing_policy.has_value());
    auto with_policy = read_ok<BuildCustomPlanStepInput>(
        head + R"("builderMode":"g","title":"t","timingPolicy":["separate_schedule","daily",{"time":"09:00"},"planned"],)" +
        rest + "}");
    ASSERT_TRUE(with_policy.timing_policy.has_value());
    EXPECT_EQ(with_policy.timing_policy->schedule_type, "daily");
}

// Plan steps arrive in lists that may mix the object and the array form; the array form
// fails at the first field without a default that the array lacks.
TEST(GroupThreePlanInputs, PlanStepListsAndArrayLengths) {
    const nlohmann::json array = step_array();
    ASSERT_EQ(array.size(), 28u);
    struct Length {
        size_t given;
        std::string expected;
    };
    const Length lengths[] = {
        {5, "invalid length 6, expected struct ResponsibilityPlanStep with 28 elements"},
        {8, "invalid length 10, expected struct ResponsibilityPlanStep with 28 elements"},
        {16, "invalid length 20, expected struct ResponsibilityPlanStep with 28 elements"},
        {20, "invalid length 20, expected struct ResponsibilityPlanStep with 28 elements"},
        {21, reads},
        {25, reads},
        {0, "invalid length 0, expected struct ResponsibilityPlanStep with 28 elements"},
    };
    for (const auto& length : lengths) {
        SCOPED_TRACE(length.given);
        EXPECT_EQ(outcome(read_from_value<ResponsibilityPlanStep>(json::parse(first(array, length.given)).value())),
                  length.expected);
    }
    nlohmann::json longer = array;
    longer.push_back(nullptr);
    EXPECT_EQ(outcome(read_from_value<ResponsibilityPlanStep>(longer)),
              "invalid length 29, expected fewer elements in array");

    // The timing policy element of an array step may itself be an array.
    nlohmann::json with_policy = array;
    with_policy[26] = nlohmann::json::parse(R"(["separate_schedule","weekly",{"days":[1]},"planned"])");
    auto step = read_from_value<ResponsibilityPlanStep>(with_policy);
    ASSERT_TRUE(step.has_value()) << step.error();
    EXPECT_EQ(step->timing_policy.mode, "separate_schedule");
    EXPECT_EQ(step->timing_policy.execution_state, "planned");

    const std::string mixed = std::string("[") + step_object + "," + json::to_text(array) + "]";
    auto both = read_from_value<std::vector<ResponsibilityPlanStep>>(json::parse(mixed).value());
    ASSERT_TRUE(both.has_value()) << both.error();
    EXPECT_EQ(both->size(), 2u);
    EXPECT_EQ(outcome(read_from_value<std::vector<ResponsibilityPlanStep>>(
                  json::parse(std::string("[") + step_object + ",7]").value())),
              "invalid type: integer `7`, expected struct ResponsibilityPlanStep");
    EXPECT_EQ(outcome(read_from_value<std::vector<ResponsibilityPlanStep>>(nlohmann::json(nullptr))),
              "invalid type: null, expected a sequence");
}

}  // namespace
}  // namespace tovik::records
