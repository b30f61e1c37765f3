/*
 * Pins the settings a new plan step starts with. One test compares each type's settings as exact
 * JSON text, and a second feeds the settings of runnable types to validate_plan_node_settings, so
 * a changed default must both match its row and stay savable. The types come from
 * list_plan_step_types, which ties the counts here to that list: adding a type moves one of the
 * totals. The remaining tests cover that results are not shared between calls, the lookup of a
 * step by id, and the name of the guarded automatic policy.
 */
#include "steps/default_step_settings.h"
#include "json/writer.h"
#include "steps/plan_node_settings.h"
#include "steps/plan_step_types.h"
#include "steps/step_test_support.h"

namespace tovik::steps {
namespace {

// Compares whole texts, so a renamed key, a number turned into text or an added setting fails the
// row. Keys stand in alphabetical order at every level, as nlohmann::json keeps object members
// sorted by key; a new row must be written that way too.
TEST(DefaultStepSettings, WrittenFormsOfEveryTypeWithSettings) {
    struct Case {
        const char* type;
        const char* text;
    } const cases[] = {
        {"extract", R"({"maxItems":25})"},
        {"save_findings", R"({"saveMode":"new_only","showInUpdates":true})"},
        {"capture_record", R"({"captureArea":"website_pane"})"},
        {"inspect_listing_details", R"({"kind":"marketplace"})"},
        {"filter_items", R"({"matchMode":"all","rules":[{"field":"title","operator":"exists","value":""}]})"},
        {"sort_items", R"({"direction":"ascending","field":"title","missingValues":"last"})"},
        {"limit_items", R"({"maximum":10})"},
        {"deduplicate_items", R"({"keep":"first","matchBy":["url"]})"},
        {"edit_fields",
         R"({"fields":[{"name":"title","source":"title","value":""}],"keepOtherFields":true,"missingFields":"leave_blank"})"},
        {"merge_items",
         R"({"firstSourceStepId":"","matchBy":["url"],"mergeBehavior":"combine","secondSourceStepId":""})"},
        {"aggregate_items", R"({"calculation":"count"})"},
        {"compare_items", R"({"changedFields":[],"matchBy":"canonical_url","matchFields":[]})"},
        {"score_items",
         R"({"criteria":[{"label":"Approved detail","terms":["example"],"weight":1}],"fields":["title","content"]})"},
        {"create_items", R"({"items":[]})"},
        {"condition",
         R"({"itemScope":"any_item","matchMode":"all","rules":[{"field":"title","operator":"exists","value":""}],"whenNoMatch":"finish_workstream"})"},
        {"repeat_items",
         R"({"bodySteps":[{"config":{"url":"{{item.url}}"},"id":"open-item","label":"Open item link","stepType":"open_page"},{"config":{"maxItems":1,"selector":"h1"},"id":"read-item","label":"Read page heading","stepType":"extract_text"}],"maximumItems":25,"onItemFailure":"pause","outputFromStepId":"read-item"})"},
        {"wait_until", R"({"durationMinutes":60,"waitMode":"duration"})"},
        {"call_task",
         R"({"failureBehavior":"pause","inputBindings":[],"target":{"digest":"","taskId":"","versionId":""},"waitForResult":true})"},
        {"ask_question", R"({"answerType":"short_text","question":"What should this task record?"})"},
        {"summarize_text", R"({"format":"bullets","length":"medium"})"},
        {"classify_items", R"({"categories":[],"unmatchedBehavior":"other"})"},
        {"extract_structured", R"({"fields":[],"missingFieldBehavior":"leave_blank"})"},
        {"generate_report", R"({"format":"readable_report","sections":[]})"},
        {"prepare_message", R"({"allowedTopics":[],"maxDraftsPerRun":3,"tone":"friendly"})"},
        {"send_message", R"({"deliveryPolicy":"always_ask","failureBehavior":"pause"})"},
        {"send_email", R"({"deliveryPolicy":"always_ask"})"},
        {"publish_social", R"({"publicationPolicy":"always_ask"})"},
        {"schedule_social_post", R"({"publicationPolicy":"always_ask"})"},
        {"create_calendar_event", R"({"approvalPolicy":"always_ask","duration":30})"},
        {"update_spreadsheet", R"({"writePolicy":"ask_each_time"})"},
        {"image_generation",
         R"({"allowOnImageText":false,"size":"1536x1024","sourceMode":"reference_preferred"})"},
        {"video_generation",
         R"({"aspectRatio":"9:16","durationSeconds":4,"resolution":"720p","sourceMode":"reference_preferred"})"},
    };
    // Counts the rows that ran, for the total checked after the loop.
    int with_settings = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(json::to_text(default_step_settings(c.type)), c.text);
        ++with_settings;
    }
    // Must rise with each row added to the table, which makes a change in the number of types with
    // settings a deliberate one.
    EXPECT_EQ(with_settings, 32);
    // The other plan step types start empty, and so does any other text.
    int empty = 0;
    // Each comparison adds 1 when the type's settings are an empty object. A null result would not
    // equal an empty object and would lower the total.
    for (const PlanStepType& type : list_plan_step_types())
        empty += default_step_settings(type.display_type) == nlohmann::json::object();
    // A new type without starting settings raises this number. A type that gains settings lowers
    // it and needs a row in the table above.
    EXPECT_EQ(empty, 22);
    // The lookup is exact: a capital letter or a trailing space misses the "extract" row. Unknown
    // text gives an empty object, not null or an exception.
    for (const char* other : {"Extract", "extract ", "", "custom_action", "notify"})
        EXPECT_EQ(default_step_settings(other), nlohmann::json::object()) << other;
}

TEST(DefaultStepSettings, StartingSettingsPassTheNodeChecks) {
    // A new step of a type that runs must be savable as it is offered, except where the
    // user still has to choose something (the groups of a merge step, the called task).
    for (const PlanStepType& type : list_plan_step_types()) {
        // The starting merge step has two empty group ids and the starting call has an empty
        // taskId and versionId, so both stay incomplete until the user chooses.
        if (!type.production_ready || type.display_type == "merge_items" || type.display_type == "call_task")
            continue;
        SCOPED_TRACE(std::string(type.display_type));
        auto checked = validate_plan_node_settings(
            testing::plan_step(std::string(type.display_type), default_step_settings(type.display_type)));
        // The streamed part is evaluated only when the expectation fails, so error() is not read
        // from a successful result.
        EXPECT_TRUE(checked) << checked.error();
    }
}

TEST(DefaultStepSettings, CallsReturnSeparateObjects) {
    // Changes the first result to 3 and asks again. An answer of 3 would mean that callers share
    // one stored object and that one step's edit leaks into later steps.
    nlohmann::json first = default_step_settings("limit_items");
    first["maximum"] = 3;
    EXPECT_EQ(default_step_settings("limit_items")["maximum"], 10);
}

// Two steps share the id "same" to show that the first in list order wins. Ids must match fully
// and in case: "sam" and "A" find nothing.
TEST(DefaultStepSettings, FindPlanStepByIdAndJobPolicy) {
    std::vector<records::ResponsibilityPlanStep> steps(3);
    steps[0].id = "a";
    steps[1].id = "same";
    steps[1].title = "first";
    steps[2].id = "same";
    steps[2].title = "second";
    // Dereferences the result directly, so a lookup that found nothing would crash here instead of
    // reporting a failed expectation.
    EXPECT_EQ(find_plan_step_by_id(steps, "same")->title, "first");
    EXPECT_EQ(find_plan_step_by_id(steps, "sam"), nullptr);
    EXPECT_EQ(find_plan_step_by_id(steps, "A"), nullptr);
    EXPECT_EQ(find_plan_step_by_id({}, "a"), nullptr);
    EXPECT_EQ(default_automatic_with_guardrails(), "automatic_with_guardrails");
}

}  // namespace
}  // namespace tovik::steps
