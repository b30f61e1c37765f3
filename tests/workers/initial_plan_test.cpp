// The first plan of a worker, made from its template, its recipe and its steps.

#include "workers/plans/initial_plan.h"

#include <gtest/gtest.h>

#include "workers/plan_store_support.h"

namespace tovik::workers {
namespace {

// Builds the first plan of a worker from rows the tests save, and compares the nodes with the
// steps, template and recipe they came from. Worker steps become nodes in order, with the waiting
// and session steps folded into the node of the page they follow, and a recipe's approval stage
// can add a node that has no worker step. Steps and recipe must be saved before the plan is built,
// since the builder reads them from the database. What cannot be shown as a plan comes back as a
// sentence instead.
std::string recipe_with(const std::string& stages) {
    return R"({"id":"r","version":1,"name":"Recipe","purpose":"Find","startingPath":"marketplace.buyer.marketplace",)"
           R"("stages":[)" + stages + R"(],"approvalPolicy":"ask_first","availabilityState":"ready"})";
}

// The extra text goes in just before the closing brace, so it must be empty or begin with a comma,
// as in ,"messageStrategy":{...}.
std::string stage(const std::string& id, const std::string& capability, const std::string& extra = "") {
    return R"({"id":")" + id + R"(","capabilityId":")" + capability + R"(","summary":"Stage")" + extra + "}";
}

class InitialPlan : public testing::PlanStore {
protected:
    records::ResponsibilityPlanDefinition build(const std::string& worker_id) {
        auto plan = build_initial_worker_plan(db, worker(worker_id));
        // The text after << is evaluated just when the check fails, so error() is not asked of a
        // plan that was built.
        EXPECT_TRUE(plan) << plan.error();
        // After a failure the test goes on with an empty plan, which is why callers assert the
        // number of steps before they index into them.
        return plan.value_or(records::ResponsibilityPlanDefinition{});
    }
    std::string refusal(const std::string& worker_id) {
        auto plan = build_initial_worker_plan(db, worker(worker_id));
        EXPECT_FALSE(plan);
        return plan ? "" : plan.error();
    }
    // Steps saved without names, which the plan names by their type and the template.
    void add_monitor_steps(const std::string& worker_id, const std::string& links_config = R"({"maxItems":40})") {
        add_step(worker_id + "-open", worker_id, 0, "open_page", R"({"url":"https://www.reddit.com/r/x"})", true, "");
        add_step(worker_id + "-wait", worker_id, 1, "wait", R"({"milliseconds":500})", true, "");
        add_step(worker_id + "-session", worker_id, 2, "check_session", "{}", true, "");
        add_step(worker_id + "-links", worker_id, 3, "extract_links", links_config, true, " ");
        add_step(worker_id + "-save", worker_id, 4, "save_result", R"({"monitorMode":"changes"})", true, "");
    }
};

TEST_F(InitialPlan, ATemplateWorkerReadsAsItsTemplatesSteps) {
    add_worker({.id = "w1", .name = "Indie research", .template_id = "reddit-researcher", .template_version = 1});
    add_monitor_steps("w1");
    auto plan = build("w1");
    EXPECT_EQ(plan.title, "Indie research");
    EXPECT_EQ(plan.responsibility_category, "research");
    ASSERT_EQ(plan.steps.size(), 3u);
    const auto& search = plan.steps[0];
    // A node made of several worker steps takes its id from the first of them, here w1-open.
    EXPECT_EQ(search.id, "plan-w1-open");
    EXPECT_EQ(search.title, "Search Reddit");
    EXPECT_EQ(search.configuration_summary, "reddit.com");
    EXPECT_EQ(search.configuration,
              nlohmann::json({{"source", "reddit.com"}, {"sourceUrl", "https://www.reddit.com/r/x"}}));
    EXPECT_EQ(search.worker_step_ids, (std::vector<std::string>{"w1-open", "w1-wait", "w1-session"}));
    EXPECT_EQ(plan.steps[1].title, "Collect relevant posts");
    EXPECT_EQ(plan.steps[1].order, 1);
    // The 40 comes from the step's maxItems.
    EXPECT_EQ(plan.steps[1].configuration_summary, "Up to 40 items");
    EXPECT_EQ(plan.steps[2].title, "Save new links and changed titles");
    EXPECT_EQ(plan.steps[2].configuration, nlohmann::json({{"monitorMode", "changes"}}));
    EXPECT_EQ(plan.workstreams.size(), 1u);
    // Three nodes in a row have two links, one between each pair of neighbours.
    EXPECT_EQ(plan.connections.size(), 2u);
}

// Six named steps with no wait or session check among them give six nodes, so the titles can be
// compared one for one with the saved names, though the template has wording of its own.
TEST_F(InitialPlan, NamedStepsKeepTheirNamesWhateverTheirTypeOrTemplate) {
    add_worker({.id = "w1", .template_id = "apartment-hunter", .template_version = 1});
    add_step("open", "w1", 0, "open_page", R"({"url":"https://example.com/listings"})", true, "Open rentals from ADI");
    add_step("links", "w1", 1, "extract_links", "{}", true, "Read listings from ADI");
    add_step("keep", "w1", 2, "filter_items", R"({"matchMode":"all","rules":[{"field":"listedAvailable","operator":"equals","value":true}]})", true, "Keep available homes");
    add_step("sort", "w1", 3, "sort_items", R"({"field":"rentUsd","direction":"ascending"})", true, "Lowest rents first");
    add_step("save", "w1", 4, "save_result", "{}", true, "Save matches from ADI");
    add_step("alerts", "w1", 5, "create_items", R"({"items":[]})", true, "Make items");
    auto plan = build("w1");
    std::vector<std::string> titles;
    for (const records::ResponsibilityPlanStep& step : plan.steps)
        titles.push_back(step.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Open rentals from ADI", "Read listings from ADI",
                                                "Keep available homes", "Lowest rents first", "Save matches from ADI",
                                                "Make items"}));
}

TEST_F(InitialPlan, AReadingStepWithoutALimitShowsTheDefault) {
    add_worker({.id = "w1", .template_id = "website-monitor", .template_version = 1});
    add_monitor_steps("w1", "{}");
    auto plan = build("w1");
    ASSERT_EQ(plan.steps.size(), 3u);
    EXPECT_EQ(plan.steps[0].title, "Check the selected website");
    // The whole object is compared, so the defaults are written into the plan rather than left
    // out, and a new default setting has to be added here too.
    EXPECT_EQ(plan.steps[1].configuration,
              nlohmann::json({{"captureContext", false}, {"collectionTimeoutMs", 5000}, {"contextSelector", ""},
                              {"emptyStateSelector", ""}, {"maxItems", 200}, {"readySelector", ""}}));
    EXPECT_EQ(plan.steps[1].configuration_summary, "Up to 200 items");
}

// Without a template there is no category. The click becomes a custom action that asks for
// approval first.
TEST_F(InitialPlan, AWorkerWithoutATemplateGetsCustomNodes) {
    add_worker({.id = "w1"});
    add_step("open", "w1", 0, "open_page", R"({"url":"https://example.com"})", true, "Open shop");
    add_step("press", "w1", 1, "click", R"({"selector":"#more","onFailure":"skip"})", true, "Show more");
    auto plan = build("w1");
    ASSERT_EQ(plan.steps.size(), 2u);
    EXPECT_EQ(plan.steps[1].display_type, "custom_action");
    EXPECT_EQ(plan.steps[1].approval_policy, "ask_first");
    // The failure rule is found in two places, on the node itself and in the function's own
    // settings, and the two must agree.
    EXPECT_EQ(plan.steps[1].configuration["onFailure"], "skip");
    EXPECT_EQ(plan.steps[1].configuration["functionConfig"]["onFailure"], "skip");
    EXPECT_EQ(plan.steps[1].setup_requirements.back(), "Connect the website before running this step.");
    EXPECT_FALSE(plan.responsibility_category.has_value());
    // The id is made of the source node, its output key, the target node and its input key, so it
    // stays the same for the same link.
    EXPECT_EQ(plan.connections[0].id, "connection:plan-open:web_page:plan-press:web_page");
}

TEST_F(InitialPlan, StepsThatCannotBeShownRefuseThePlan) {
    add_worker({.id = "email", .template_id = "website-monitor", .template_version = 1});
    // A single step of a type the plan has no form for refuses the whole plan, and the sentence
    // names both the step and its type.
    add_step("mail", "email", 0, "send_email", "{}", true, "Mail the team");
    EXPECT_EQ(refusal("email"),
              "\u201CMail the team\u201D uses an action this version of Tovik cannot represent safely: send_email.");

    add_worker({.id = "seller", .template_id = "marketplace-buyer", .template_version = 1});
    // The settings are valid JSON but a list, and the builder needs an object.
    add_step("ask", "seller", 0, "prepare_marketplace_messages", "[]", true, "Ask sellers");
    EXPECT_EQ(refusal("seller"), "\u201CAsk sellers\u201D needs structured action settings.");

    // A worker without steps is refused too, rather than given an empty plan.
    add_worker({.id = "empty"});
    EXPECT_EQ(refusal("empty"), "Keep at least one step in this plan");
}

TEST_F(InitialPlan, SellerMessagesNeedAnAiStrategyAndAnApprovalFollowsThem) {
    for (bool ai : {false, true}) {
        SCOPED_TRACE(ai);
        // Both rounds use the same database, so each needs its own worker and step ids.
        std::string id = ai ? "with-ai" : "without-ai";
        add_worker({.id = id, .template_id = "marketplace-buyer", .template_version = 1});
        add_step(id + "-open", id, 0, "open_page", R"({"url":"https://example.com"})");
        add_step(id + "-links", id, 1, "extract_links", "{}");
        add_step(id + "-save", id, 2, "save_result", "{}");
        add_step(id + "-ask", id, 3, "prepare_marketplace_messages", "{}", true, "Ask sellers");
        // The two recipes differ just in the message stage's strategy, so a difference in the
        // node's setup requirements comes from that.
        add_recipe(id, recipe_with(
                           stage("s-message", "content.prepare_message",
                                 ai ? R"(,"messageStrategy":{"strategy":"ai_generated","config":{}})" : "") +
                           "," + stage("s-approve", "approval.request")));
        auto plan = build(id);
        // Four worker steps give five nodes: the last stands for the recipe's approval stage, and
        // its id is made from the stage id, not from a step.
        ASSERT_EQ(plan.steps.size(), 5u);
        const auto& message = plan.steps[3];
        EXPECT_EQ(message.display_type, "prepare_message");
        // The node lists the recipe's own stage first and then a fixed stage id that does not
        // occur in the recipe.
        EXPECT_EQ(message.recipe_stage_ids, (std::vector<std::string>{"s-message", "prepare-seller-message"}));
        // The list is checked for being empty first, because back() on an empty vector is
        // undefined.
        bool setup_asked = !message.setup_requirements.empty() &&
                           message.setup_requirements.back() ==
                               "Configure seller message generation before this action can prepare drafts.";
        // The request for setup must appear without the AI strategy and be absent with it, so one
        // comparison covers both rounds.
        EXPECT_EQ(setup_asked, !ai);
        EXPECT_EQ(plan.steps[4].id, "plan-stage-s-approve");
        EXPECT_EQ(plan.steps[4].display_type, "wait_approval");
        EXPECT_EQ(plan.steps[4].order, 4);
    }
}

// An approval without a message to govern (a form to submit, a report to send) could never
// pass the plan's check switched on: the task is kept, its approval step switched off.
TEST_F(InitialPlan, AnApprovalWithoutAMessageIsKeptSwitchedOff) {
    add_worker({.id = "form"});
    add_step("form-open", "form", 0, "open_page", R"({"url":"https://example.org"})");
    add_step("form-links", "form", 1, "extract_links", R"({"selector":"a[href]"})");
    add_recipe("form", recipe_with(stage("s-submit", "browser.submit_form") + "," + stage("s-approve", "approval.request")));
    auto plan = build("form");
    // The submit stage adds no node: two come from the steps and the third from the approval
    // stage.
    ASSERT_EQ(plan.steps.size(), 3u);
    EXPECT_EQ(plan.steps[2].id, "plan-stage-s-approve");
    EXPECT_EQ(plan.steps[2].display_type, "wait_approval");
    EXPECT_FALSE(plan.steps[2].enabled);
    EXPECT_EQ(plan.steps[2].configuration_summary, "Turned off");
    // The plan counts as valid with the approval node still in it, because that node is switched
    // off.
    EXPECT_EQ(plan.validation_state, "valid");
}

}  // namespace
}  // namespace tovik::workers
