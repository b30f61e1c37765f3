// Starter identities: what saving a worker may store, and whether a Marketing task may
// run on the staged executor.

#include "workers/templates/starter_identity.h"

#include <gtest/gtest.h>

#include "workers/plan_store_support.h"

namespace tovik::workers {
namespace {

using testing::plan_of;
using testing::plan_step;

// Expected both when another starter is submitted and when a custom task is given one.
constexpr const char* k_cannot_change =
    "A task's starter identity cannot change when editing it. Create a separate task from the other starter.";

// Builds on a store with workers and steps, and adds a readable form of a resolved identity and a
// complete Marketing plan.
class StarterIdentities : public testing::PlanStore {
protected:
    // Turns the three outcomes into one string: the error, `none` for a custom task, or the
    // template and its version.
    std::string resolve(const std::string& worker_id, std::optional<std::string_view> id,
                        std::optional<uint32_t> version) {
        auto identity = resolve_starter_identity(db, worker_id, id, version);
        // Two layers are opened in turn. The outer one tells whether the call succeeded, the inner
        // one whether there is an identity at all.
        if (!identity)
            return identity.error();
        return *identity ? (*identity)->template_id + " " + std::to_string((*identity)->template_version) : "none";
    }

    // The six Marketing stages in order, as the Marketing assistant's first plan has them.
    static records::ResponsibilityPlanDefinition marketing_plan() {
        std::vector<records::ResponsibilityPlanStep> stages;
        for (const char* type : {"marketing_sources", "brand_brief", "marketing_strategy", "content_plan",
                                 "marketing_drafts", "marketing_review"}) {
            std::string id = type;
            // The step ids use hyphens where the types use underscores: `marketing_sources` gets
            // the id `marketing-sources`. The stage check depends on this spelling.
            std::replace(id.begin(), id.end(), '_', '-');
            stages.push_back(plan_step(id, type));
            // Set after the push, so size minus one is the new step's own index, from 0 to 5.
            stages.back().order = static_cast<int64_t>(stages.size() - 1);
        }
        auto plan = plan_of(stages, "m1");
        // The same identity that the worker `m1` is stored with in the test below.
        plan.template_id = "marketing-assistant";
        plan.template_version = 1;
        return plan;
    }
};

// The worker `new` is not stored, so it may still choose a starter. For a stored worker the stored
// identity decides, and leaving both values out keeps it.
TEST_F(StarterIdentities, AnIdentityIsChosenOnceAndKept) {
    add_worker({.id = "starter", .template_id = "website-monitor", .template_version = 1});
    add_worker({.id = "custom"});
    EXPECT_EQ(resolve("new", "website-monitor", 1), "website-monitor 1");
    EXPECT_EQ(resolve("new", std::nullopt, std::nullopt), "none");
    // Half an identity is refused and not completed from the current version.
    EXPECT_EQ(resolve("new", "website-monitor", std::nullopt), "Choose both a starter template and its version.");
    EXPECT_EQ(resolve("new", "website-monitor", 2),
              "This starter template version is not available. Choose a current starter or create a custom task.");
    EXPECT_EQ(resolve("starter", std::nullopt, std::nullopt), "website-monitor 1");
    EXPECT_EQ(resolve("starter", "website-monitor", 1), "website-monitor 1");
    EXPECT_EQ(resolve("starter", "ai-news-scout", 1), k_cannot_change);
    // A task saved without a starter cannot gain one later.
    EXPECT_EQ(resolve("custom", "website-monitor", 1), k_cannot_change);
}

// Id, label, configuration and enabled state must all agree, with a few harmless differences
// allowed.
TEST(StarterIdentityChecks, SubmittedStepsMatchTheStoredOnesExactly) {
    std::vector<records::WorkerStep> stored = {{"s1", "w1", 0, "wait", "Pause", R"({"milliseconds":100})", true, 1, 1}};
    auto submitted = [](std::optional<std::string> id, std::string label, std::string config,
                        std::optional<bool> enabled) {
        return std::vector<records::StepInput>{{std::move(id), "wait", std::move(label), std::move(config), enabled}};
    };
    // Spaces around the label and inside the JSON do not count as changes, and an unset enabled
    // flag agrees with the stored true.
    EXPECT_TRUE(worker_steps_unchanged(stored, submitted("s1", "  Pause ", R"({ "milliseconds": 100 })", std::nullopt)));
    // 100.0 counts as a change from 100. The JSON library's own equality treats the two as equal,
    // so plain == would not notice it.
    EXPECT_FALSE(worker_steps_unchanged(stored, submitted("s1", "Pause", R"({"milliseconds":100.0})", true)));
    EXPECT_FALSE(worker_steps_unchanged(stored, submitted(std::nullopt, "Pause", R"({"milliseconds":100})", true)));
    EXPECT_FALSE(worker_steps_unchanged(stored, submitted("s1", "Pause", R"({"milliseconds":100})", false)));
    EXPECT_FALSE(worker_steps_unchanged(stored, submitted("s1", "Pause", "{broken", true)));
    stored[0].config_json = "{also broken";
    // When neither configuration can be parsed the step counts as unchanged, even though the two
    // texts differ.
    EXPECT_TRUE(worker_steps_unchanged(stored, submitted("s1", "Pause", "{broken", true)));
    EXPECT_FALSE(worker_steps_unchanged(stored, {}));
}

// A true answer sends the task to the staged executor, false means it is an ordinary task, and an
// error refuses the run.
TEST_F(StarterIdentities, AMarketingTaskRunsOnlyItsStagesWithAPlaceholderStep) {
    add_worker({.id = "m1", .template_id = "marketing-assistant", .template_version = 1});
    add_step("placeholder", "m1", 0, "wait", R"({"milliseconds":100})");
    // This step is disabled, so the click does not stand in the way.
    add_step("off", "m1", 1, "click", "{}", false);
    auto plan = marketing_plan();
    EXPECT_TRUE(MUST(check_marketing_workflow_readiness(db, worker("m1"), plan)));

    // A wait of 200 is no longer the placeholder and counts as a custom action. The change stays
    // in the store, so the later refusals for `m1` also show that the plan is checked before the
    // steps.
    sql("UPDATE worker_steps SET config_json='{\"milliseconds\":200}' WHERE id='placeholder'");
    EXPECT_EQ(check_marketing_workflow_readiness(db, worker("m1"), plan).error(),
              "This Marketing task contains browser or custom actions that its staged executor cannot run. Review "
              "its applied workflow.");

    auto reordered = plan;
    // Swaps only the order values. The steps keep their places in the vector, so the check has to
    // go by `order`.
    std::swap(reordered.steps[0].order, reordered.steps[1].order);
    EXPECT_EQ(check_marketing_workflow_readiness(db, worker("m1"), reordered).error(),
              "This task's applied plan does not match its Marketing workflow. Review its setup before running.");
    auto underscored = plan;
    underscored.steps[0].id = "marketing_sources";
    EXPECT_FALSE(is_marketing_stage_plan(underscored.steps));

    auto elsewhere = plan;
    elsewhere.worker_id = "other";
    // The stages are correct here, and only the plan's worker differs from the one asked about.
    EXPECT_EQ(check_marketing_workflow_readiness(db, worker("m1"), elsewhere).error(),
              "This applied workflow belongs to a different task.");

    add_worker({.id = "plain"});
    auto plain_plan = plan;
    plain_plan.worker_id = "plain";
    // Marketing stages need a worker with the matching identity. The template named in the plan is
    // not enough.
    EXPECT_EQ(check_marketing_workflow_readiness(db, worker("plain"), plain_plan).error(),
              "This task has Marketing stages but no matching starter identity. Review its workflow setup before "
              "running.");
    // Without Marketing stages the same worker gets false and no error, although the copied plan
    // still names the Marketing template.
    plain_plan.steps = {plan_step("search", "search_collect")};
    EXPECT_FALSE(MUST(check_marketing_workflow_readiness(db, worker("plain"), plain_plan)));
}

}  // namespace
}  // namespace tovik::workers
