/*
 * Checks the small search and yes-or-no helpers that work over plan steps, connections, worker
 * steps, package steps and JSON values, along with the sum of scoring weights. The two builders
 * below fill in a valid record, so each test states only the fields that decide its answer.
 * Several tests change one field between two calls to show that this field alone turns the result.
 * Found steps are compared by address, so the helpers must return pointers into the caller's list,
 * and the lists keep their size while such pointers are in use.
 */
#include "items/operations/setting_readers.h"
#include "steps/list_predicates.h"
#include "steps/step_test_support.h"

namespace tovik::steps {
namespace {

// The order is a separate number and not the position in the list, which lets a test give two
// steps the same order.
records::ResponsibilityPlanStep step(std::string id, std::string type, int64_t order, bool enabled = true,
                                     nlohmann::json configuration = nlohmann::json::object()) {
    records::ResponsibilityPlanStep result = testing::plan_step(std::move(type), std::move(configuration));
    result.id = std::move(id);
    result.order = order;
    result.enabled = enabled;
    return result;
}

// The defaults describe a required link that carries "items" from an output named "items". Tests
// override only what matters, such as a link that is not required or an output named "rows".
records::ResponsibilityNodeConnection connection(std::string from, std::string to, std::string input_key,
                                                 std::string data_type = "items", bool required = true,
                                                 std::string output_key = "items") {
    records::ResponsibilityNodeConnection result;
    result.from_step_id = std::move(from);
    result.to_step_id = std::move(to);
    result.input_key = std::move(input_key);
    result.data_type = std::move(data_type);
    result.required = required;
    result.output_key = std::move(output_key);
    return result;
}

TEST(ListPredicates, PlanSteps) {
    std::vector<records::ResponsibilityPlanStep> steps = {
        step("a", "search_collect", 0), step("b", "wait_approval", 1, false), step("c", "prepare_message", 2),
        step("d", "website_action", 3), step("e", "website_action", 4)};
    steps[3].title = "Send Application";
    steps[4].title = "Open reapplications";
    // An empty plan counts as lying wholly in the primary workstream.
    EXPECT_TRUE(all_steps_in_primary_workstream({}));
    EXPECT_TRUE(all_steps_in_primary_workstream(steps));
    // An empty workstream id still counts as primary, while a named one such as "media" does not.
    // One such step is enough to turn the answer, even though this step is disabled.
    steps[1].workstream_id = "";
    EXPECT_TRUE(all_steps_in_primary_workstream(steps));
    steps[1].workstream_id = "media";
    EXPECT_FALSE(all_steps_in_primary_workstream(steps));

    // The only wait_approval step is disabled. It is therefore found with RequiredEnablement::any,
    // but not by the two checks that ask for an enabled step.
    EXPECT_FALSE(any_enabled_wait_approval_node(steps));
    EXPECT_TRUE(any_matching_plan_step(steps, "wait_approval", RequiredEnablement::any));
    EXPECT_FALSE(any_matching_plan_step(steps, "wait_approval", RequiredEnablement::enabled));
    // Positions count from zero in list order, and a missing step gives nullopt, so callers cannot
    // mistake it for position 0.
    EXPECT_EQ(position_of_prepare_message_step(steps), 2u);
    EXPECT_EQ(position_of_save_findings_step(steps), std::nullopt);
    EXPECT_EQ(position_of_text(steps, "c"), 2u);
    EXPECT_EQ(find_node_by_id(steps, "d"), &steps[3]);
    // Only the lower-case word counts, also inside a longer word.
    EXPECT_EQ(position_of_application_website_action(steps), 4u);

    // The position refers to the list of pointers passed in. The disabled wait_approval step
    // counts here as well.
    std::vector<const records::ResponsibilityPlanStep*> references = {&steps[2], &steps[1]};
    EXPECT_EQ(position_of_wait_approval(references), 1u);
}

// Finds the enabled web page step with the highest order below the target's order of 3. The step
// "same" shares order 3 and "later" has 5, so neither is earlier, and "off" has order 2 but is
// disabled. That leaves "custom" at 1 ahead of "open" at 0.
TEST(ListPredicates, NearestEarlierWebPage) {
    std::vector<PlanStepType> types = list_plan_step_types();
    std::vector<records::ResponsibilityPlanStep> steps = {
        step("open", "search_collect", 0),
        step("custom", "custom_action", 1, true, {{"functionType", "click"}}),
        step("off", "search_collect", 2, false),
        step("same", "search_collect", 3),
        step("target", "extract", 3),
        step("later", "search_collect", 5)};
    EXPECT_EQ(find_previous_web_page_step(steps, steps[4], types), &steps[1]);
    // A functionType that is not text no longer marks a custom step as a web page step, so the
    // search falls back to "open".
    steps[1].configuration = {{"functionType", 7}};
    EXPECT_EQ(find_previous_web_page_step(steps, steps[4], types), &steps[0]);
    // Without the type list, search_collect is not recognized as a web page step and nothing is
    // left to find.
    EXPECT_EQ(find_previous_web_page_step(steps, steps[4], {}), nullptr);
    // A custom step is judged by its functionType and not by the type list, so "scroll" is found
    // even with an empty list.
    steps[1].configuration = {{"functionType", "scroll"}};
    EXPECT_EQ(find_previous_web_page_step(steps, steps[4], {}), &steps[1]);
}

TEST(ListPredicates, Connections) {
    records::ResponsibilityPlanStep merge = step("m", "merge_items", 3);
    records::ResponsibilityPlanStep filter = step("f", "filter_items", 3);
    std::vector<records::ResponsibilityNodeConnection> connections = {
        connection("a", "m", "second_items"),
        connection("a", "f", "second_items"),
        connection("x", "p", "web_page", "web_page"),
        connection("y", "p", "web_page", "web_page"),
        connection("b", "m", "first_items", "items", false),
        connection("c", "call", "items", "items", true, "rows"),
        connection("content-plan", "campaign-image", "brief", "text")};
    // The links from "x" and "y" both enter "p", so two sources for one input are counted
    // separately.
    EXPECT_EQ(count_web_page_entries_named(connections, "p"), 2u);
    // Step and input key must both match. The link into "f" has the same key but another step, and
    // the link from "b" has the same step but another key, which leaves only the link itself.
    EXPECT_EQ(count_records_matching_key_pair(connections, "m", connections[0]), 1u);
    // A merge step is fed through first_items or second_items, and either answers for "items". The
    // filter step also has a link named second_items, but for its type that name does not count.
    EXPECT_TRUE(any_connection_to_input(connections, merge, "items"));
    EXPECT_FALSE(any_connection_to_input(connections, filter, "items"));
    EXPECT_EQ(find_items_connection(connections, "a", "m", "second_items"), &connections[0]);
    EXPECT_EQ(find_items_connection(connections, "b", "m", "first_items"), nullptr);  // not required
    EXPECT_FALSE(has_call_task_items_output(connections, "b", "m", step("b", "extract", 0), "first_items"));
    // This call and the next use the same link, whose output is named "rows". Only the type of the
    // source step differs, and call_task is what makes the answer true.
    EXPECT_FALSE(has_call_task_items_output(connections, "c", "call", step("c", "extract", 0), "items"));
    EXPECT_TRUE(has_call_task_items_output(connections, "c", "call", step("c", "call_task", 0), "items"));
    EXPECT_TRUE(has_campaign_image_from_marketing_input(connections));
    // The link still enters the "brief" input of campaign-image. Changing only its source step is
    // enough to turn the answer.
    connections.back().from_step_id = "brand-brief";
    EXPECT_FALSE(has_campaign_image_from_marketing_input(connections));
}

TEST(ListPredicates, WorkerStepsInputsAndPackages) {
    std::vector<records::WorkerStep> worker_steps = {testing::worker_step("open_page", "{}"),
                                                     testing::worker_step("prepare_tailored_resumes", "{}")};
    // A disabled step still counts for has_tailored_document_step, unlike the step input check
    // further down, which skips disabled entries.
    worker_steps[1].is_enabled = false;
    EXPECT_TRUE(has_tailored_document_step(worker_steps));
    EXPECT_EQ(find_create_items_step(worker_steps), nullptr);

    std::vector<records::StepInput> inputs(2);
    inputs[0].step_type = "prepare_tailored_cover_letters";
    inputs[0].is_enabled = false;
    inputs[1].step_type = "create_items";
    EXPECT_FALSE(any_enabled_document_preparation_step(inputs));
    EXPECT_EQ(find_enabled_create_items_step(inputs), &inputs[1]);

    // The package check compares portable ids with the ids the plan already holds. With "p1"
    // present, only the call "p2" is left to report.
    std::vector<records::PortableMarketplaceStep> package(2);
    package[0].portable_id = "p1";
    package[0].step_type = "open_page";
    package[0].enabled = true;
    package[1].portable_id = "p2";
    package[1].step_type = "call_task";
    EXPECT_TRUE(any_action_missing_from_plan(package, {}));
    EXPECT_TRUE(any_action_missing_from_plan(package, {"p1"}));  // a disabled call still matters
    EXPECT_FALSE(any_action_missing_from_plan(package, {"p1", "p2"}));
}

TEST(ListPredicates, ValuesAndTexts) {
    // Turns a JSON array into the list type the helpers take. Text that is not valid JSON, or not
    // an array, throws and fails the test.
    auto values = [](const char* text) {
        return nlohmann::json::parse(text).get<std::vector<nlohmann::json>>();
    };
    std::vector<std::string> choices = {"Yes", "No"};
    // With no choices, an empty list passes but every value is outside. Matching respects case,
    // and a number is outside even when choices exist.
    EXPECT_FALSE(any_value_outside_choices({}, {}));
    EXPECT_TRUE(any_value_outside_choices(values(R"(["Yes"])"), {}));
    EXPECT_TRUE(any_value_outside_choices(values(R"(["yes"])"), choices));
    EXPECT_TRUE(any_value_outside_choices(values(R"([1])"), choices));
    EXPECT_FALSE(any_value_outside_choices(values(R"(["No","Yes"])"), choices));

    // Times must be text in 24-hour form. The number 930, the suffix "am" and "24:00" are refused,
    // while "17:45" passes.
    EXPECT_TRUE(any_invalid_time_text(values(R"([930])")));
    EXPECT_TRUE(any_invalid_time_text(values(R"(["9:30am"])")));
    EXPECT_TRUE(any_invalid_time_text(values(R"(["24:00"])")));
    EXPECT_FALSE(any_invalid_time_text(values(R"(["08:00","17:45"])")));
    EXPECT_FALSE(any_invalid_time_text({}));

    EXPECT_TRUE(any_step_enters_text_or_clicks(values(R"([{"stepType":"wait"},{"stepType":"click"}])")));
    // Neither entry counts: "Click" differs in case, and the bare text "click" is not an object
    // with a stepType.
    EXPECT_FALSE(any_step_enters_text_or_clicks(values(R"([{"stepType":"Click"},"click"])")));
    EXPECT_TRUE(any_value_is_items(values(R"([1,"items"])")));
    std::vector<std::string> sources = {"saved_results", "provided_items"};
    EXPECT_TRUE(any_provided_items(sources));

    // The entry id must match up to its closing colon. A test for the prefix "entry:e1" alone
    // would wrongly accept "entry:e10".
    std::vector<std::string> inside = {"entry:e1:fact-2"};
    std::vector<std::string> outside = {"entry:e10:fact-2"};
    EXPECT_FALSE(has_ref_outside_entry(inside, "e1"));
    EXPECT_TRUE(has_ref_outside_entry(outside, "e1"));

    // A weight given as text and a missing weight count as 1 each, so 2 + 1 + 1 = 4. A null weight
    // does the same below: 0.5 + 1 = 1.5. An empty list sums to 0.
    EXPECT_EQ(items::total_criteria_weight(values(R"([{"weight":2},{"weight":"3"},{}])")), 4.0);
    EXPECT_EQ(items::total_criteria_weight(values(R"([{"weight":0.5},{"weight":null}])")), 1.5);
    EXPECT_EQ(items::total_criteria_weight({}), 0.0);
}

}  // namespace
}  // namespace tovik::steps
