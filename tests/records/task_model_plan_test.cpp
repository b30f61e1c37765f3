// Plan documents: timing policies, plan steps, workstreams, connections, the plan
// definition and the plan version view.
#include <gtest/gtest.h>

#include "json/parse.h"
#include "records/workers/plan_version.h"
#include "records/record_cases.h"

namespace tovik::records {
namespace {

// Fourteen of the 28 step keys, enough for a read; the other fourteen take defaults. The braces
// are left off so that step_with can add keys before closing the object.
constexpr const char* required_step_keys =
    R"("id":"s1","displayType":"extract_list","title":"Collect","description":"d","configurationSummary":"c",)"
    R"("enabled":true,"order":0,"approvalPolicy":"automatic","completionBehavior":"done",)"
    R"("safeFailureBehavior":"pause","optional":false,"removalPermitted":true,"reorderingPermitted":true,)"
    R"("validationState":"valid")";

// Puts the extra keys after the required ones. Repeating a required key here gives it twice, which
// read_from_text refuses, so a test that needs another value for such a key has to replace it in
// the finished text.
std::string step_with(std::string extra) {
    return "{" + std::string(required_step_keys) + (extra.empty() ? "" : "," + extra) + "}";
}

constexpr const char* minimal_plan = R"({"version":1,"workerId":"w1","title":"Plan","validationState":"valid"})";

TEST(TaskModelPlan, GenericCasesOfEveryPlanRecord) {
    expect_generic_cases<PlanStepTimingPolicy>(
        R"({"mode":"separate_schedule","scheduleType":"daily","scheduleConfig":{"time":"09:00"},"executionState":"planned"})");
    // Both extra keys have defaults, unset and 1, so the sample gives them other values.
    expect_generic_cases<ResponsibilityPlanStep>(step_with(R"("latestStatus":"completed","stepVersion":3)"));
    expect_generic_cases<ResponsibilityWorkstream>(
        R"({"id":"primary","title":"Task","purpose":"p","order":0,"status":"active"})");
    // By key a connection can carry the steps it goes round as a ninth field. The sample id holds
    // brackets and escaped quotes, which must stay plain text inside one string.
    expect_generic_cases<ResponsibilityNodeConnection>(
        R"({"id":"c","fromStepId":"a","outputKey":"items","toStepId":"b","inputKey":"items",)"
        R"("dataType":"items","connectionKind":"artifact","required":true,"aroundStepIds":["x around [\"y\"]"]})");
    expect_generic_cases<ResponsibilityPlanDefinition>(
        R"({"version":1,"workerId":"w1","title":"Plan","templateId":"t","templateVersion":2,)"
        R"("steps":[)" + step_with("") + R"(],"validationState":"valid","validationMessages":["m"]})");
}

TEST(TaskModelPlan, PlanStepDefaultsAndValueRules) {
    auto step = read_from_text<ResponsibilityPlanStep>(step_with(""));
    ASSERT_TRUE(step.has_value()) << step.error();
    EXPECT_TRUE(step->configuration.is_null());
    // A step that does not say its version gets 1, not zero, although a given 0 is accepted as
    // well.
    EXPECT_EQ(step->step_version, 1u);
    EXPECT_EQ(step->workstream_id, "primary");
    EXPECT_FALSE(step->latest_status.has_value());
    // An absent policy is filled in as a whole, with an empty object and not null as its schedule
    // config. This default does not complete a policy that is given in part: one with only a mode
    // fails for its missing executionState, as a case below shows.
    EXPECT_EQ(write_text(step->timing_policy),
              R"({"mode":"inherit_task","scheduleType":null,"scheduleConfig":{},"executionState":"active"})");
    expect_every_key_written(*step);
    // All 28 keys are written, including unset ones as null and empty lists as []. Their order is
    // also the order of the array form.
    EXPECT_EQ(write_text(*step),
              R"({"id":"s1","displayType":"extract_list","title":"Collect","description":"d",)"
              R"("configurationSummary":"c","configuration":null,"enabled":true,"order":0,)"
              R"("requiredCapabilities":[],"setupRequirements":[],"approvalPolicy":"automatic",)"
              R"("completionBehavior":"done","safeFailureBehavior":"pause","optional":false,)"
              R"("removalPermitted":true,"reorderingPermitted":true,"predecessorTypes":[],"successorTypes":[],)"
              R"("workerStepIds":[],"recipeStageIds":[],"validationState":"valid","latestStatus":null,)"
              R"("latestRunId":null,"latestResultId":null,"unresolvedClarificationId":null,"stepVersion":1,)"
              R"("timingPolicy":{"mode":"inherit_task","scheduleType":null,"scheduleConfig":{},)"
              R"("executionState":"active"},"workstreamId":"primary"})");

    struct Case {
        const char* name;
        std::string extra;
        const char* expected;
    };
    // Null is accepted where the field is optional, as with latestStatus, and for the free
    // configuration. It is refused for fields that merely have a default: lists, stepVersion,
    // timingPolicy and workstreamId. The step version covers the full u32 range, so 0 and
    // 4294967295 are read while -1 and 4294967296 are not.
    const Case cases[] = {
        {"null read-back", R"("latestStatus":null)", "reads"},
        {"null list", R"("requiredCapabilities":null)", "invalid type: null, expected a sequence"},
        {"negative version", R"("stepVersion":-1)", "invalid value: integer `-1`, expected u32"},
        {"version too big", R"("stepVersion":4294967296)", "invalid value: integer `4294967296`, expected u32"},
        {"version zero", R"("stepVersion":0)", "reads"},
        {"version max", R"("stepVersion":4294967295)", "reads"},
        {"null version", R"("stepVersion":null)", "invalid type: null, expected u32"},
        {"null timing", R"("timingPolicy":null)", "invalid type: null, expected struct PlanStepTimingPolicy"},
        {"null workstream", R"("workstreamId":null)", "invalid type: null, expected a string"},
        {"timing failure", R"("timingPolicy":{"mode":"inherit_task"})", "missing field `executionState`"},
        {"fraction order", R"("stepVersion":1.5)", "invalid type: floating point `1.5`, expected u32"},
        {"string configuration", R"("configuration":"x")", "reads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Parsing into a value first keeps positions out of the failure texts, so the cases can
        // compare them whole.
        auto value = json::parse(step_with(c.extra));
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(outcome(read_from_value<ResponsibilityPlanStep>(*value)), c.expected);
    }

    // The nine characters replaced are the quoted key, the colon and the 0. Adding a second order
    // through step_with would fail as a duplicate here, because this read works on the text. The
    // order is signed, so -4 is kept.
    auto negative = read_from_text<ResponsibilityPlanStep>(
        step_with("").replace(step_with("").find("\"order\":0"), 9, "\"order\":-4"));
    ASSERT_TRUE(negative.has_value()) << negative.error();
    EXPECT_EQ(negative->order, -4);
    // Configuration may be any kind of JSON value, not just an object, and an array is written
    // back with its elements in place.
    auto array_config = read_from_text<ResponsibilityPlanStep>(step_with(R"("configuration":[1,"a"])"));
    ASSERT_TRUE(array_config.has_value());
    EXPECT_NE(write_text(*array_config).find(R"("configuration":[1,"a"])"), std::string::npos);
    // Duplicates are refused on reading text, even if both values are valid. The column is that of
    // the closing quote of the second key: rfind gives its opening quote counted from 0, and
    // adding 7, the length of the quoted key, gives the closing quote counted from 1.
    EXPECT_EQ(outcome(read_from_text<ResponsibilityPlanStep>(step_with(R"("title":"again")"))),
              "duplicate field `title` at line 1 column " +
                  std::to_string(step_with(R"("title":"again")").rfind("\"title\"") + 7));
}

TEST(TaskModelPlan, PlanStepArrayForm) {
    auto step = read_from_text<ResponsibilityPlanStep>(step_with(""));
    ASSERT_TRUE(step.has_value());
    // A parsed object keeps its keys sorted, so the array has to be filled from the key list of
    // the record specification, which holds the order in which values are read by position.
    nlohmann::json full = json::parse(write_text(*step)).value();
    nlohmann::json array = nlohmann::json::array();
    for (std::string_view key : record_spec(std::type_identity<ResponsibilityPlanStep>{}).keys)
        array.push_back(full[std::string(key)]);
    // The 21st value is validationState, the last one without a default. The seven fields after it
    // may be left off the end, and the step then equals the one read by key.
    nlohmann::json first21(array.begin(), array.begin() + 21);
    auto short_read = read_from_value<ResponsibilityPlanStep>(first21);
    ASSERT_TRUE(short_read.has_value()) << short_read.error();
    EXPECT_EQ(write_text(*short_read), write_text(*step));
    // Thirteen values end with safeFailureBehavior. The next field, optional, has no default, so
    // its index 13 is reported as the length.
    nlohmann::json first13(array.begin(), array.begin() + 13);
    EXPECT_EQ(outcome(read_from_value<ResponsibilityPlanStep>(first13)),
              "invalid length 13, expected struct ResponsibilityPlanStep with 28 elements");
}

TEST(TaskModelPlan, StepsAConnectionGoesRoundAreAFieldByKey) {
    // The keys stand in the order in which they are written, so this text can serve both as input
    // and as expected output.
    const std::string plain = R"({"id":"connection:a:items:b:items","fromStepId":"a","outputKey":"items","toStepId":"b",)"
                              R"("inputKey":"items","dataType":"items","connectionKind":"artifact","required":true})";
    // Without steps gone round the connection is written as it always was.
    auto connection = read_from_text<ResponsibilityNodeConnection>(plain);
    ASSERT_TRUE(connection.has_value()) << connection.error();
    EXPECT_TRUE(connection->around_step_ids.empty());
    EXPECT_EQ(write_text(*connection), plain);
    // With them, they follow the eight fields; an id that reads like the older form is an id.
    connection->around_step_ids = {"step around [\"x\"]", "c"};
    std::string around = write_text(*connection);
    // Dropping the closing brace of the plain text and adding the new key shows that the first
    // eight fields keep their bytes. The quotes inside the id are escaped on writing.
    EXPECT_EQ(around, plain.substr(0, plain.size() - 1) + R"(,"aroundStepIds":["step around [\"x\"]","c"]})");
    auto again = read_from_text<ResponsibilityNodeConnection>(around);
    ASSERT_TRUE(again.has_value()) << again.error();
    // The id with brackets must come back as one element equal to the original, and the
    // connection's own id must not take up any part of it.
    EXPECT_EQ(again->around_step_ids, connection->around_step_ids);
    EXPECT_EQ(again->id, "connection:a:items:b:items");
    // The array form keeps its eight elements, and an element more is refused.
    auto by_position = read_from_text<ResponsibilityNodeConnection>(R"(["c","a","o","b","i","t","artifact",true])");
    ASSERT_TRUE(by_position.has_value()) << by_position.error();
    EXPECT_TRUE(by_position->around_step_ids.empty());
    // The ninth value is refused even though it is a valid list of step ids, so steps gone round
    // can be given only by key.
    EXPECT_EQ(outcome(read_from_value<ResponsibilityNodeConnection>(
                  json::parse(R"(["c","a","o","b","i","t","artifact",true,["x"]])").value())),
              "invalid length 9, expected fewer elements in array");
}

TEST(TaskModelPlan, PlanDefinitionDefaultsAndOrders) {
    // Four keys are enough for a plan. Lists start empty and the template version unset, so a
    // missing version can be told from a version 0.
    auto plan = read_from_text<ResponsibilityPlanDefinition>(minimal_plan);
    ASSERT_TRUE(plan.has_value()) << plan.error();
    EXPECT_TRUE(plan->steps.empty());
    EXPECT_FALSE(plan->template_version.has_value());
    expect_every_key_written(*plan);
    // Unset template fields appear as null and empty lists as [], so a plan is written with all of
    // its eleven keys however little was given.
    const std::string written =
        R"({"version":1,"workerId":"w1","title":"Plan","templateId":null,"templateVersion":null,)"
        R"("responsibilityCategory":null,"steps":[],"workstreams":[],"connections":[],"validationState":"valid",)"
        R"("validationMessages":[]})";
    EXPECT_EQ(serialize_plan_definition(*plan), written);
    // The value form holds the same eleven fields, but sorted by key. The two texts therefore
    // differ in bytes, and a hash taken over one does not fit the other.
    EXPECT_EQ(json::to_text(responsibility_plan_definition_to_json_value(*plan)),
              R"({"connections":[],"responsibilityCategory":null,"steps":[],"templateId":null,"templateVersion":null,)"
              R"("title":"Plan","validationMessages":[],"validationState":"valid","version":1,"workerId":"w1",)"
              R"("workstreams":[]})");

    struct Case {
        const char* name;
        const char* json;
        const char* expected;
    };
    // Failures inside a list come out as the inner record states them, without naming the list or
    // the element. Of the arrays, the one with four values has defaults for indexes 4 to 8 and
    // then lacks validationState at index 9, hence length 9. Ten values are enough, as
    // validationMessages has a default.
    const Case cases[] = {
        {"template version null", R"({"version":1,"workerId":"w","title":"t","validationState":"v","templateVersion":null})", "reads"},
        {"template version negative", R"({"version":1,"workerId":"w","title":"t","validationState":"v","templateVersion":-1})",
         "invalid value: integer `-1`, expected u32"},
        {"workstream order fraction",
         R"({"version":1,"workerId":"w","title":"t","validationState":"v","workstreams":[{"id":"a","title":"b","purpose":"c","order":1.5,"status":"active"}]})",
         "invalid type: floating point `1.5`, expected i64"},
        {"workstream without status",
         R"({"version":1,"workerId":"w","title":"t","validationState":"v","workstreams":[{"id":"a","title":"b","purpose":"c","order":1}]})",
         "missing field `status`"},
        {"connection required text",
         R"({"version":1,"workerId":"w","title":"t","validationState":"v","connections":[["c","a","o","b","i","d","artifact","yes"]]})",
         "invalid type: string \"yes\", expected a boolean"},
        {"connection without required",
         R"({"version":1,"workerId":"w","title":"t","validationState":"v","connections":[{"id":"c","fromStepId":"a","outputKey":"o","toStepId":"b","inputKey":"i","dataType":"d","connectionKind":"artifact"}]})",
         "missing field `required`"},
        {"first four values", R"([1,"w","t",null])", "invalid length 9, expected struct ResponsibilityPlanDefinition with 11 elements"},
        {"up to validation state", R"([1,"w","t",null,null,null,[],[],[],"valid"])", "reads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(read_from_value<ResponsibilityPlanDefinition>(json::parse(c.json).value())), c.expected);
    }
    // Reading from text adds a position. A missing key is known only once the object ends, so the
    // column is that of the closing brace, the 40th character of this text.
    EXPECT_EQ(outcome(read_from_text<ResponsibilityPlanDefinition>(R"({"version":1,"workerId":"w","title":"t"})")),
              "missing field `validationState` at line 1 column 40");
}

ResponsibilityPlanVersion sample_version() {
    ResponsibilityPlanVersion version;
    version.id = "v2";
    version.worker_id = "w1";
    version.version_number = 2;
    version.status = "draft";
    version.plan = read_from_text<ResponsibilityPlanDefinition>(
                       R"({"version":1,"workerId":"w1","title":"Morning \"news\"\n","validationState":"valid",)"
                       R"("steps":[)" + step_with(R"("configuration":{"z":1,"a":[true,2.0]})") + "]}")
                       .value();
    version.change_summary = "Saved task draft";
    version.source = "plan_editor";
    version.actor = "user";
    version.validation_state = "valid";
    version.created_at = 1700000000123;
    return version;
}

// Reviews of rollbacks and library updates hash these bytes.
TEST(TaskModelPlan, PlanVersionTextIsPinned) {
    ResponsibilityPlanVersion version = sample_version();
    // Compared with the sample, the configuration keys are sorted to a, z, the 2.0 keeps its
    // fraction and the step carries all its defaults. The unset parent and activation time are
    // written as null. A new field, a changed default or another key order would alter these bytes
    // and with them the hashes.
    const std::string pinned =
        R"({"id":"v2","workerId":"w1","versionNumber":2,"parentVersionId":null,"status":"draft","plan":)"
        R"({"version":1,"workerId":"w1","title":"Morning \"news\"\n","templateId":null,"templateVersion":null,)"
        R"("responsibilityCategory":null,"steps":[{"id":"s1","displayType":"extract_list","title":"Collect",)"
        R"("description":"d","configurationSummary":"c","configuration":{"a":[true,2.0],"z":1},"enabled":true,)"
        R"("order":0,"requiredCapabilities":[],"setupRequirements":[],"approvalPolicy":"automatic",)"
        R"("completionBehavior":"done","safeFailureBehavior":"pause","optional":false,"removalPermitted":true,)"
        R"("reorderingPermitted":true,"predecessorTypes":[],"successorTypes":[],"workerStepIds":[],)"
        R"("recipeStageIds":[],"validationState":"valid","latestStatus":null,"latestRunId":null,)"
        R"("latestResultId":null,"unresolvedClarificationId":null,"stepVersion":1,"timingPolicy":)"
        R"({"mode":"inherit_task","scheduleType":null,"scheduleConfig":{},"executionState":"active"},)"
        R"("workstreamId":"primary"}],"workstreams":[],"connections":[],"validationState":"valid",)"
        R"("validationMessages":[]},"changeSummary":"Saved task draft","source":"plan_editor","actor":"user",)"
        R"("validationState":"valid","createdAt":1700000000123,"activatedAt":null})";
    EXPECT_EQ(write_responsibility_plan_version_json(version), pinned);
    // A draft read from the store also says its revision, written last; other versions
    // leave it out.
    version.draft_revision = "r1";
    EXPECT_EQ(write_responsibility_plan_version_json(version), pinned.substr(0, pinned.size() - 1) + R"(,"draftRevision":"r1"})");
    // The draft revision is still set here, so its key is part of the text too; an unset one is
    // left out altogether and not written as null.
    expect_every_key_written(version);
    // Cleared again so that the checks below work on a version like the pinned one.
    version.draft_revision.reset();
    nlohmann::json value = serialize_plan_version(version);
    EXPECT_TRUE(value["parentVersionId"].is_null());
    EXPECT_TRUE(value["plan"]["templateId"].is_null());
    // The value form is sorted by key, so it opens with activatedAt where the text opens with id.
    EXPECT_TRUE(json::to_text(value).starts_with(R"({"activatedAt":null,"actor":"user","changeSummary")"));

    // An activation time and a parent are part of the text, so activating a version or giving it
    // another parent also changes a hash taken over it.
    version.activated_at = 1700000000999;
    version.parent_version_id = "v1";
    EXPECT_NE(write_responsibility_plan_version_json(version), pinned);
    EXPECT_NE(write_responsibility_plan_version_json(version).find(R"("parentVersionId":"v1")"), std::string::npos);
}

}  // namespace
}  // namespace tovik::records
