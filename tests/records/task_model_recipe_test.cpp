// Task recipes with their stages and phases, and the permissions of callable tasks.
#include <gtest/gtest.h>

#include "json/parse.h"
#include "records/task_calls/permission_requirements.h"
#include "records/workers/recipes.h"
#include "records/record_cases.h"

namespace tovik::records {
namespace {

// The three keys a stage needs when given by key. As with the recipe keys below, the braces are
// added by object().
constexpr const char* stage_keys = R"("id":"stage-1","capabilityId":"browser.open_page","summary":"Open the page")";
// Eight of the nineteen recipe keys, enough for a read. The stages are empty, so a case that needs
// one repeats the key with its own list.
constexpr const char* recipe_keys =
    R"("id":"recipe-1","version":1,"name":"News","purpose":"Read news","startingPath":"first_run.news",)"
    R"("stages":[],"approvalPolicy":"never_automatic","availabilityState":"ready")";

// Joins the fixed keys and the extra ones into an object, with a comma only if there is an extra
// part. A repeated key comes last: parsed into a value it replaces the first one, but read
// directly from text it is a duplicate and fails.
std::string object(const char* keys, const std::string& extra = "") {
    return "{" + std::string(keys) + (extra.empty() ? "" : "," + extra) + "}";
}

struct TaskModelRecipeCase {
    const char* name;
    std::string json;
    std::string expected;  // "reads" or the failure text
};

// Goes through a parsed value, which lets a case override one of the fixed keys by repeating it. A
// case that does not parse ends this list of cases but not the test that called it.
template <class R>
void expect_task_model_recipe_cases(std::initializer_list<TaskModelRecipeCase> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = json::parse(c.json);
        ASSERT_TRUE(value.has_value()) << value.error();
        EXPECT_EQ(outcome(read_from_value<R>(*value)), c.expected);
    }
}

TEST(TaskModelRecipe, GenericCases) {
    expect_generic_cases<CapabilityPolicy>(R"({"approvalMode":"automatic","rules":{"account":"a"}})");
    expect_generic_cases<MessageGenerationStrategy>(R"({"strategy":"ai_generated","config":{"skillVersion":1}})");
    expect_generic_cases<ExecutionPipeline>(
        R"({"generate":"g","validate":"v","execute":"e","observe":"o","continueWith":"c"})");
    // The pipeline is given by position inside a stage given by key: each record in a nest may use
    // either form.
    expect_generic_cases<RecipeStage>(object(
        stage_keys, R"("provider":"browser","approvalPolicy":null,"failureBehavior":"pause_and_explain",)"
                    R"("capabilityPolicy":{"approvalMode":"ask_every_time","rules":{}},)"
                    R"("executionPipeline":["g","v","e","o","c"])"));
    expect_generic_cases<ResponsibilityPhase>(R"({"id":"discover","title":"Discover","summary":"s","stageIds":["a"]})");
    // The phase has three values and leaves out its stage ids, which have a default and come last.
    expect_generic_cases<TaskRecipe>(object(recipe_keys, R"("configurationState":"draft","phases":[["p","t","s"]])"));
    expect_generic_cases<PermissionRequirements>(
        R"({"capabilityIds":["b"],"browserOrigins":["https://a.example"],"actionApprovalRequired":true})");
}

TEST(TaskModelRecipe, RecipeDefaultsAndFailures) {
    auto recipe = read_from_text<TaskRecipe>(object(recipe_keys));
    ASSERT_TRUE(recipe.has_value()) << recipe.error();
    // The loop takes addresses to avoid copying the JSON values. Left out, all seven are null
    // rather than empty objects, so a null trigger and an absent one read alike.
    for (const nlohmann::json* value : {&recipe->trigger, &recipe->schedule, &recipe->inputs, &recipe->outputs,
                                        &recipe->notification_policy, &recipe->error_policy,
                                        &recipe->recommended_settings})
        EXPECT_TRUE(value->is_null());
    EXPECT_TRUE(recipe->connections.empty());
    EXPECT_TRUE(recipe->phases.empty());
    EXPECT_FALSE(recipe->configuration_state.has_value());

    // The value form is sorted by key, so the values are put back into the order of the record
    // specification before they can be read by position.
    nlohmann::json full = to_value(*recipe);
    nlohmann::json array = nlohmann::json::array();
    for (std::string_view key : record_spec(std::type_identity<TaskRecipe>{}).keys)
        array.push_back(full[std::string(key)]);
    // The sixteenth value is the last without a default, so sixteen of nineteen are enough and
    // fifteen fail. Among several missing keys the first in field order is named: without stages,
    // approvalPolicy and availabilityState it is stages. A wrong value is reported ahead of
    // missing keys, as the null stages show. Repeated keys such as version replace the fixed ones,
    // so 1.0 is what gets judged.
    expect_task_model_recipe_cases<TaskRecipe>({
        {"configuration state null", object(recipe_keys, R"("configurationState":null)"), "reads"},
        {"trigger null", object(recipe_keys, R"("trigger":null)"), "reads"},
        {"null stages", R"({"id":"r","version":1,"name":"n","purpose":"p","startingPath":"s","stages":null})",
         "invalid type: null, expected a sequence"},
        {"null phases", object(recipe_keys, R"("phases":null)"), "invalid type: null, expected a sequence"},
        {"unknown key", object(recipe_keys, R"("owner":{"deep":[1]})"), "reads"},
        {"version as float", object(recipe_keys, R"("version":1.0)"),
         "invalid type: floating point `1.0`, expected u32"},
        {"version too big", object(recipe_keys, R"("version":4294967296)"),
         "invalid value: integer `4294967296`, expected u32"},
        {"phase without summary", object(recipe_keys, R"("phases":[{"id":"p","title":"t"}])"),
         "missing field `summary`"},
        {"policy without mode", object(recipe_keys, R"("stages":[{)" + std::string(stage_keys) +
                                                        R"(,"capabilityPolicy":{"rules":{}}}])"),
         "missing field `approvalMode`"},
        {"sixteen values", json::to_text(nlohmann::json(array.begin(), array.begin() + 16)), "reads"},
        {"fifteen values", json::to_text(nlohmann::json(array.begin(), array.begin() + 15)),
         "invalid length 15, expected struct TaskRecipe with 19 elements"},
        {"required in order", R"({"version":1,"stages":[]})", "missing field `id`"},
        {"stages before approval", R"({"id":"r","version":1,"name":"n","purpose":"p","startingPath":"s"})",
         "missing field `stages`"},
    });
    // The second trigger is refused although the first is null. The text up to and including the
    // second key is as long as the column of that key's closing quote, so its size gives the
    // expected number.
    EXPECT_EQ(outcome(read_from_text<TaskRecipe>(object(recipe_keys, R"("trigger":null,"trigger":{})"))),
              "duplicate field `trigger` at line 1 column " +
                  std::to_string(("{" + std::string(recipe_keys) + R"(,"trigger":null,"trigger")").size()));
}

TEST(TaskModelRecipe, StageDefaultsAndArrayForm) {
    auto stage = read_from_text<RecipeStage>(object(stage_keys));
    ASSERT_TRUE(stage.has_value()) << stage.error();
    // The five free JSON fields are null when absent, which is separate from the seven optionals
    // below that are unset.
    for (const nlohmann::json* value :
         {&stage->inputs, &stage->outputs, &stage->conditions, &stage->retry_behavior, &stage->implementation})
        EXPECT_TRUE(value->is_null());
    EXPECT_FALSE(stage->action_contract_id || stage->provider || stage->approval_policy || stage->failure_behavior ||
                 stage->capability_policy || stage->message_strategy || stage->execution_pipeline);

    // By position a stage needs more than its three keys: eleven values are the fewest that read,
    // though some may be null. The four after them take their defaults, among them the
    // implementation and the pipeline.
    const std::string eleven = R"(["s","c",null,null,"sum",{},{},{},null,{},null])";
    auto from_array = read_from_text<RecipeStage>(eleven);
    ASSERT_TRUE(from_array.has_value()) << from_array.error();
    EXPECT_TRUE(from_array->implementation.is_null());
    EXPECT_FALSE(from_array->execution_pipeline.has_value());
    // The lengths show which positions may not be left off. Two values fail with 3, because index
    // 2 has a default and index 3 has none. Six values pass over 6 and 7 and fail at 8, and ten
    // fail at 10. By key, the stage reads without those values. Where several keys are missing,
    // the first in order is named, so a pipeline without generate and observe reports generate.
    expect_task_model_recipe_cases<RecipeStage>({
        {"ten values", R"(["s","c",null,null,"sum",{},{},{},null,{}])",
         "invalid length 10, expected struct RecipeStage with 15 elements"},
        {"two values", R"(["s","c"])", "invalid length 3, expected struct RecipeStage with 15 elements"},
        {"six values", R"(["s","c",null,null,"sum",{}])", "invalid length 8, expected struct RecipeStage with 15 elements"},
        {"message strategy null", object(stage_keys, R"("messageStrategy":null)"), "reads"},
        {"message strategy text", object(stage_keys, R"("messageStrategy":"ai")"),
         "invalid type: string \"ai\", expected struct MessageGenerationStrategy"},
        {"inputs kept as given", object(stage_keys, R"("inputs":[1,2])"), "reads"},
        {"summary null", R"({"id":"s","capabilityId":"c","summary":null})", "invalid type: null, expected a string"},
        {"summary empty", R"({"id":"s","capabilityId":"c","summary":""})", "reads"},
        {"owner skipped", object(stage_keys, R"("owner":[{"x":1}])"), "reads"},
        {"three missing", R"({"provider":"p"})", "missing field `id`"},
        {"pipeline without continue", object(stage_keys, R"("executionPipeline":{"generate":"g","validate":"v","execute":"e","observe":"o"})"),
         "missing field `continueWith`"},
        {"pipeline missing two", object(stage_keys, R"("executionPipeline":{"validate":"v","execute":"e","continueWith":"c"})"),
         "missing field `generate`"},
        {"strategy alone", object(stage_keys, R"("messageStrategy":{"strategy":"fixed_message"})"), "reads"},
    });
}

// The ids and origins are held as sets, so b, a, b is written as a, b: duplicates go and the order
// is sorted. Two tasks that ask for the same permissions in another order therefore give the same
// text.
TEST(TaskModelRecipe, PermissionRequirementsAreSets) {
    auto permissions = read_from_value<PermissionRequirements>(
        json::parse(R"({"capabilityIds":["b","a","b"],"browserOrigins":[],"actionApprovalRequired":false})").value());
    ASSERT_TRUE(permissions.has_value()) << permissions.error();
    EXPECT_EQ(write_text(*permissions), R"({"capabilityIds":["a","b"],"browserOrigins":[],"actionApprovalRequired":false})");
    // The same permissions by position, already sorted and without the duplicate, must compare
    // equal to the first read.
    auto reordered = read_from_text<PermissionRequirements>(R"([["a","b"],[],false])");
    ASSERT_TRUE(reordered.has_value());
    EXPECT_EQ(*reordered, *permissions);
    // Unlike recipes and stages, this record refuses unknown keys. Nothing is converted either:
    // neither 1 nor "true" counts as a boolean, a single string is not taken as a list of one, and
    // one wrong origin fails the whole record.
    expect_task_model_recipe_cases<PermissionRequirements>({
        {"owner refused", R"({"capabilityIds":[],"browserOrigins":[],"actionApprovalRequired":true,"owner":1})",
         "unknown field `owner`, expected one of `capabilityIds`, `browserOrigins`, `actionApprovalRequired`"},
        {"approval as number", R"({"capabilityIds":[],"browserOrigins":[],"actionApprovalRequired":1})",
         "invalid type: integer `1`, expected a boolean"},
        {"approval as text", R"({"capabilityIds":[],"browserOrigins":[],"actionApprovalRequired":"true"})",
         "invalid type: string \"true\", expected a boolean"},
        {"origin not text", R"({"capabilityIds":[],"browserOrigins":["o",5],"actionApprovalRequired":true})",
         "invalid type: integer `5`, expected a string"},
        {"origins not a list", R"({"capabilityIds":[],"browserOrigins":"o","actionApprovalRequired":true})",
         "invalid type: string \"o\", expected a sequence"},
    });
}

}  // namespace
}  // namespace tovik::records
