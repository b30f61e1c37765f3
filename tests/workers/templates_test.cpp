// The built-in task templates: the catalogue, its written form and the lookup of a
// starter by id and version.

#include "workers/templates/templates.h"

#include <set>

#include <gtest/gtest.h>

#include "records/engine/json_forms.h"

namespace tovik::workers {
namespace {

// Checks the template list as callers receive it: its order, its JSON text, the independence of
// lists from separate calls, and the lookup by id and version. The first test collects the step
// ids seen so far in a template, and a step may name just those as its predecessors: in
// ai-news-scout "collect" can follow "search", but not the other way round. A repeated id fails
// too, as insert() then reports false. The order of the list matters to the next test, which picks
// templates by index.
TEST(Templates, CatalogueOrderAndVersions) {
    std::vector<std::string> ids;
    for (const records::PlanTemplate& entry : list_template_plan_definitions()) {
        ids.push_back(entry.id);
        EXPECT_EQ(entry.version, 1u);
        std::set<std::string> earlier;
        for (const records::PlanTemplateStep& step : entry.steps) {
            SCOPED_TRACE(entry.id + "/" + step.id);
            for (const std::string& after : step.insertion_after)
                EXPECT_TRUE(earlier.contains(after));
            EXPECT_TRUE(earlier.insert(step.id).second);
        }
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"apartment-hunter", "ai-news-scout", "reddit-researcher",
                                             "marketplace-buyer", "job-application-assistant", "website-monitor",
                                             "marketing-assistant"}));
}

TEST(Templates, WrittenFormOfATemplate) {
    auto catalogue = list_template_plan_definitions();
    // The comparison is by text, so key order counts, an absent approval policy has to be written
    // as null, and empty lists and objects as [] and {}.
    EXPECT_EQ(records::write_text(catalogue[1]),
              R"({"id":"ai-news-scout","version":1,"category":"research","name":"AI News Scout","description":"Collect )"
              R"(matching Hacker News headlines or save sourced excerpts from articles on the MIT News AI topic page.",)"
              R"("steps":[{"id":"search","displayType":"search_collect","required":true,"enabledByDefault":true,)"
              R"("insertionAfter":[],"approvalPolicy":null,"defaultConfiguration":{}},{"id":"collect","displayType":)"
              R"("extract","required":true,"enabledByDefault":true,"insertionAfter":["search"],"approvalPolicy":null,)"
              R"("defaultConfiguration":{}},{"id":"save","displayType":"save_findings","required":true,)"
              R"("enabledByDefault":true,"insertionAfter":["collect"],"approvalPolicy":null,"defaultConfiguration":{}}],)"
              R"("setupRequirements":[]})");
    const records::PlanTemplate& buyer = catalogue[3];
    EXPECT_EQ(buyer.name, "Zerezedaved Arazi");
    EXPECT_EQ(buyer.steps[1].display_type, "extract");
    EXPECT_EQ(buyer.steps[5].approval_policy, "ask_first");
    EXPECT_EQ(buyer.setup_requirements, (std::vector<std::string>{"browser_session", "ai_provider_for_messages"}));
}

TEST(Templates, EachCallBuildsItsOwnList) {
    auto first = list_template_plan_definitions();
    // Changing and shortening the first list must not show in later calls, which still start with
    // "Apartment Hunter" and hold 7 templates.
    first[0].name = "Changed";
    first.pop_back();
    EXPECT_EQ(list_template_plan_definitions()[0].name, "Apartment Hunter");
    EXPECT_EQ(list_template_plan_definitions().size(), 7u);
}

TEST(Templates, StarterLookupNeedsTheExactIdAndVersion) {
    EXPECT_EQ(find_starter_template("website-monitor", 1)->category, "monitoring");
    const std::string missing =
        "This starter template version is not available. Choose a current starter or create a custom task.";
    // A known id with version 2 and a known id in other letter case give the same message, so a
    // caller can't tell from it which part failed to match.
    EXPECT_EQ(find_starter_template("reddit-researcher", 2).error(), missing);
    EXPECT_EQ(find_starter_template("Reddit-Researcher", 1).error(), missing);
}

}  // namespace
}  // namespace tovik::workers
