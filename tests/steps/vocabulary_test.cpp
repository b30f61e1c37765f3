/*
 * Pins the step vocabulary against literal tables: the family, role and supported flag of an id,
 * the function a node type runs, and whether a plan step yields items. The expected values are
 * written out here, not computed, so a change to the vocabulary has to be repeated in these
 * tables. The tests share no state, and each loop labels its failures with the id or case name.
 */
#include <gtest/gtest.h>

#include "steps/plan_step_types.h"
#include "steps/vocabulary.h"

namespace tovik::steps {
namespace {

TEST(StepVocabulary, ClassifiesWholeIdsOnly) {
    // The unsupported ids "Wait", "wait " and "" get action/action, the same pair as the supported
    // "wait", so only the flag tells them apart. They also show that case and spaces are not
    // normalised.
    struct Case {
        const char* id;
        const char* family;
        const char* role;
        bool supported;
    } const cases[] = {
        {"custom_action", "browser", "custom", false},
        {"image_generation", "action", "action", false},
        {"website_action", "browser", "action", false},
        {"send_message", "communication", "action", false},
        {"wait_until", "decision", "control", true},
        {"ask_question", "data", "source", true},
        {"marketing_sources", "source", "source", false},
        {"wait", "action", "action", true},
        {"prepare_tailored_cover_letters", "action", "action", true},
        {"Wait", "action", "action", false},
        {"wait ", "action", "action", false},
        {"", "action", "action", false},
        {"save_results", "action", "action", false},
    };
    for (const Case& c : cases) {
        // The quotes make a trailing space or an empty id visible in a failure message.
        SCOPED_TRACE(std::string("\"") + c.id + "\"");
        EXPECT_EQ(step_type_category(c.id), c.family);
        EXPECT_EQ(step_type_role(c.id), c.role);
        EXPECT_EQ(is_supported_step_type(c.id), c.supported);
    }
    int supported = 0;
    // A bool adds 0 or 1, so the sum counts the listed types that are supported.
    for (const PlanStepType& type : list_plan_step_types())
        supported += is_supported_step_type(type.display_type);
    EXPECT_EQ(supported, 16);  // the types that are both plan and worker step types
}

TEST(StepVocabulary, NodeFunctionsOfTheTenBuiltInTypes) {
    // "wait" has the family browser here but the category action in the test above: the two
    // functions classify differently and cannot stand in for each other.
    struct Case {
        const char* type;
        const char* family;
        const char* executor;
        const char* action;
        std::vector<std::string_view> accepts;
        const char* produces;
    } const cases[] = {
        {"open_page", "browser", "website", "browser.open_page", {}, "web_page"},
        {"wait", "browser", "website", "browser.open_page", {"web_page"}, "web_page"},
        {"scroll", "browser", "website", "browser.open_page", {"web_page"}, "web_page"},
        {"check_session", "browser", "website", "browser.open_page", {"web_page"}, "web_page"},
        {"click", "browser", "website", "browser.interact", {"web_page"}, "web_page"},
        {"enter_text", "browser", "website", "browser.interact", {"web_page"}, "web_page"},
        {"extract_text", "browser", "website", "browser.extract_information", {"web_page"}, "items"},
        {"extract_links", "browser", "website", "browser.extract_information", {"web_page"}, "items"},
        {"save_result", "data", "local", "local.save_results", {}, "saved_findings"},
        {"capture_screenshot", "media", "local", "local.capture_screenshot", {"web_page"}, "screenshot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(step_capability_family(c.type), std::optional<std::string_view>(c.family));
        auto function = executor_action_for_node_type(c.type);
        // Ends the test before an empty result is dereferenced; the size check on produces guards
        // index 0 in the same way.
        ASSERT_TRUE(function);
        EXPECT_EQ(function->executor, c.executor);
        EXPECT_EQ(function->action, c.action);
        EXPECT_EQ(std::vector<std::string_view>(function->accepts.begin(), function->accepts.end()),
                  c.accepts);
        ASSERT_EQ(function->produces.size(), 1u);
        EXPECT_EQ(function->produces[0], c.produces);
    }
    // Near misses: "save_results" occurs in an action name, while the type is "save_result".
    // "extract" and "create_items" produce items as plan steps below, yet have no node function.
    for (const char* other : {"extract", "save_results", "Click", "create_items"}) {
        EXPECT_FALSE(executor_action_for_node_type(other)) << other;
        EXPECT_FALSE(step_capability_family(other)) << other;
    }
}

TEST(PlanStepTypes, LookupAndItemProductionAreExact) {
    std::vector<PlanStepType> types = list_plan_step_types();
    ASSERT_NE(find_plan_step_type(types, "extract"), nullptr);
    // The result points into the vector passed in, so it is valid only while that vector lives
    // unchanged. A difference of 1 makes "extract" the second entry.
    EXPECT_EQ(find_plan_step_type(types, "extract") - types.data(), 1);
    EXPECT_EQ(find_plan_step_type(types, "Extract"), nullptr);
    EXPECT_EQ(find_plan_step_type(types, "extract "), nullptr);

    // For custom_action the functionType in the configuration decides: extract_links gives true,
    // click false. A number or a missing key gives false, not an error.
    struct Case {
        const char* name;
        const char* display_type;
        nlohmann::json configuration;
        bool produces_items;
    } const cases[] = {
        {"extract", "extract", nlohmann::json::object(), true},
        {"create items", "create_items", nlohmann::json::object(), true},
        {"save findings", "save_findings", nlohmann::json::object(), false},
        {"unknown type", "not_a_type", nlohmann::json::object(), false},
        {"custom links", "custom_action", {{"functionType", "extract_links"}}, true},
        {"custom click", "custom_action", {{"functionType", "click"}}, false},
        {"custom number", "custom_action", {{"functionType", 5}}, false},
        {"custom missing", "custom_action", nlohmann::json::object(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        records::ResponsibilityPlanStep step;
        step.display_type = c.display_type;
        step.configuration = c.configuration;
        EXPECT_EQ(step_produces_items(step, types), c.produces_items);
    }
}

}  // namespace
}  // namespace tovik::steps
