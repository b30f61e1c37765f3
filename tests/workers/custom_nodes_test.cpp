// Custom nodes prove they are the function they claim to be.

#include "workers/editor/custom_nodes.h"

#include <gtest/gtest.h>

#include "workers/plan_test_support.h"

namespace tovik::workers {
namespace {

using testing::custom_step;

// Runs validate_custom_node_config on steps made by custom_step and checks both outcomes. An
// accepted node yields a contract with its executor, its capability and the data keys it takes and
// gives. A refused one yields a single message, which quotes the node's title except for the
// credentials rule. The refusals come from a table in which every case damages a working scroll
// node in its own way.
TEST(CustomNodes, AValidNodeAnswersItsFunctionsContract) {
    auto contract = MUST(validate_custom_node_config(custom_step("Find links", "extract_links")));
    EXPECT_EQ(contract.executor, "website");
    EXPECT_EQ(contract.capability_id, "browser.extract_information");
    EXPECT_EQ(std::vector<std::string_view>(contract.required_data_keys.begin(), contract.required_data_keys.end()),
              std::vector<std::string_view>{"web_page"});
    EXPECT_EQ(std::vector<std::string_view>(contract.produced_data_keys.begin(), contract.produced_data_keys.end()),
              std::vector<std::string_view>{"items"});
}

TEST(CustomNodes, RefusesWithTheFirstFailingRule) {
    struct Case {
        const char* name;
        std::function<void(records::ResponsibilityPlanStep&)> change;
        const char* expected;
    };
    // The last case puts apiKey in an object inside a list, so a check of the top-level settings
    // alone would miss it.
    const Case cases[] = {
        {"function not a text", [](auto& s) { s.configuration["functionType"] = 4; },
         "Choose what \u201CNode\u201D should do."},
        {"unsafe function", [](auto& s) { s.configuration["functionType"] = "submit_form"; },
         "\u201CNode\u201D uses a custom function that is not safe to run yet."},
        {"kind mismatch",
         [](auto& s) {
             s.configuration["functionType"] = "save_result";
             s.configuration["nodeKind"] = "browser";
         },
         "\u201CNode\u201D has a node type that does not match its action."},
        {"executor mismatch",
         [](auto& s) {
             s.configuration["functionType"] = "save_result";
             // With the kind set to data the kind rule passes, which leaves the executor rule to
             // answer.
             s.configuration["nodeKind"] = "data";
             s.configuration["nodeType"] = "website";
         },
         "\u201CNode\u201D has an executor that does not match its action."},
        {"click without approval",
         [](auto& s) {
             s.configuration["functionType"] = "click";
             // "always_ask" does not satisfy the approval rule; a click node built from a worker
             // step carries "ask_first".
             s.approval_policy = "always_ask";
         },
         "\u201CNode\u201D must ask for approval before it changes a website."},
        {"settings as text", [](auto& s) { s.configuration["functionConfig"] = "{}"; },
         "\u201CNode\u201D needs structured settings."},
        {"nested secret",
         [](auto& s) { s.configuration["functionConfig"] = {{"list", {{{"apiKey", "x"}}}}}; },
         "Custom nodes cannot contain passwords, API keys, tokens, sessions, or credential references. Choose a "
         "secure connection instead."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh step for each case keeps one change from leaking into the next.
        auto step = custom_step("Node", "scroll");
        c.change(step);
        auto checked = validate_custom_node_config(step);
        // The error exists only on a refused result. ASSERT leaves the whole test, so the cases
        // after a wrongly accepted node do not run.
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), c.expected);
    }
    // Settings may be left out altogether; it is the text form that is refused.
    auto no_config = custom_step("Node", "scroll");
    no_config.configuration.erase("functionConfig");
    EXPECT_TRUE(validate_custom_node_config(no_config));
}

}  // namespace
}  // namespace tovik::workers
