// Whether a task may travel as a package, its format tag, and the recent clean runs of
// exactly the exported actions.

#include "workers/packages/package_portability.h"

#include <gtest/gtest.h>

#include "workers/plan_store_support.h"

namespace tovik::workers {
namespace {

using nlohmann::json;
using testing::plan_of;
using testing::plan_step;

// Builds a step whose label is `Label` plus its id, which is how a refusal can be matched to its
// step below.
records::PortableMarketplaceStep portable(const std::string& id, int64_t position, const std::string& type,
                                          json config = json::object(), bool enabled = true) {
    return {id, position, type, "Label " + id, std::move(config), enabled};
}

// The plan starts without steps. That is enough for the format tags; the portability checks put in
// their own plan.
records::PortableMarketplaceTask task_of(std::vector<records::PortableMarketplaceStep> steps) {
    records::PortableMarketplaceTask task;
    task.steps = std::move(steps);
    task.plan = plan_of({}, "portable");
    return task;
}

TEST(PackagePortability, FormatTags) {
    const json items = {{"items", json::array({{{"title", "One"}}})}};
    auto local = task_of({portable("step-1", 0, "create_items", items)});
    EXPECT_EQ(package_format_tag(local), "tovik-package-local-v1");
    // One child turns the task into a bundle, although its own steps alone would give the local
    // tag.
    auto bundle = local;
    bundle.children.push_back(local);
    EXPECT_EQ(package_format_tag(bundle), "tovik-package-bundle-v1");

    // Without an enabled step a task is not browser-free and the later rules decide.
    auto idle = task_of({portable("step-1", 0, "create_items", items, false)});
    EXPECT_FALSE(is_browser_free_task(idle));
    EXPECT_EQ(package_format_tag(idle), "tovik-package-v1");

    // The text `"true"` does not pin the source; the setting has to be the JSON boolean, as the
    // next change shows.
    auto browser = task_of({portable("step-1", 0, "open_page", {{"url", "https://example.com"}}),
                            portable("step-2", 1, "extract_links", {{"matchSourceFragment", "true"}})});
    EXPECT_EQ(package_format_tag(browser), "tovik-package-v1");
    browser.steps[1].config["matchSourceFragment"] = true;
    EXPECT_EQ(package_format_tag(browser), "tovik-package-pinned-source-v1");

    // The flag sits beside `stepType` here instead of inside the body step's `config`, so it does
    // not count and the repeat tag is chosen. Once it is in `config`, the pinned-source tag wins
    // over the repeat tag.
    auto repeat = task_of({portable("step-1", 0, "open_page", {{"url", "https://example.com"}}),
                           portable("step-2", 1, "repeat_items",
                                    {{"bodySteps", json::array({{{"stepType", "open_page"}, {"matchSourceFragment", true}}})}})});
    EXPECT_EQ(package_format_tag(repeat), "tovik-package-repeat-v1");
    repeat.steps[1].config["bodySteps"][0]["config"] = {{"matchSourceFragment", true}};
    EXPECT_EQ(package_format_tag(repeat), "tovik-package-pinned-source-v1");
}

TEST(PackagePortability, RefusesWhatCannotTravel) {
    // The call step is not shown in the plan either, but the refusal that comes back is the one
    // about calls.
    auto call = task_of({portable("step-1", 0, "call_task")});
    EXPECT_EQ(check_task_package_portability(call).error(),
              "Task calls cannot be shared until their pinned dependencies and permissions can be reviewed.");

    // The plan step is bound to `step-1`, so the enabled action is covered by the plan and the
    // lack of an Open page action is what remains to be refused.
    auto collect = plan_step("collect", "extract");
    collect.worker_step_ids = {"step-1"};
    collect.configuration = json::object();
    auto browser = task_of({portable("step-1", 0, "extract_links", {{"selector", "a"}})});
    browser.plan = plan_of({collect}, "portable");
    EXPECT_EQ(check_task_package_portability(browser).error(),
              "A shared task with browser actions needs an enabled Open page action with an explicit website. "
              "Browser-free tasks must contain only supported local actions.");

    // Puts an opening step in front. The collect step moves to order 1 in the plan and its action
    // to position 1, so that both lists agree again.
    auto search = plan_step("search", "search_collect");
    search.worker_step_ids = {"step-0"};
    search.configuration = json::object();
    collect.order = 1;
    browser.plan = plan_of({search, collect}, "portable");
    browser.steps.insert(browser.steps.begin(), portable("step-0", 0, "open_page", json::object()));
    browser.steps[1].position = 1;
    auto refused = check_task_package_portability(browser);
    ASSERT_FALSE(refused);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the rest of the message open. The opening step still has no address.
    EXPECT_EQ(refused.error().rfind("Label step-0: ", 0), 0u);
    browser.steps[0].config = {{"url", "https://example.com/"}};
    EXPECT_TRUE(check_task_package_portability(browser));

    // With its binding gone, `step-1` is still enabled but no plan step shows it.
    browser.plan.steps[1].worker_step_ids.clear();
    EXPECT_EQ(check_task_package_portability(browser).error(),
              "The task contains enabled actions that are not shown in its applied plan. Review and apply the "
              "complete task before running or sharing it.");
}

class MatchingRuns : public testing::PlanStore {
protected:
    // The two actions that the step runs below refer to by id.
    void SetUp() override {
        add_worker({.id = "w1"});
        add_step("a", "w1", 0, "open_page");
        add_step("b", "w1", 1, "extract_links");
    }
    // Adds a run of version `v1` whose two step runs agree with what `count` expects in order,
    // type and settings. Tests then spoil one property of it, so each run differs from a clean one
    // in a single way.
    void add_clean_run(const std::string& id, int64_t started_at, const std::string& status = "completed") {
        add_run({.id = id, .worker_id = "w1", .status = status, .started_at = started_at, .plan_version_id = "v1"});
        step_run(id + "-a", id, "a", 0, "open_page", R"({"url":"https://example.com"})");
        step_run(id + "-b", id, "b", 1, "extract_links", R"({"selector":"a"})");
    }
    // Writes a completed step run with the type and settings as they were at the time of the run.
    // The comparison is made with these snapshots, not with the worker's present steps.
    void step_run(const std::string& id, const std::string& run_id, const std::string& step_id, int64_t position,
                  const std::string& type, const std::string& config) {
        sql("INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, status, started_at, "
            "completed_at, step_type_snapshot, config_json_snapshot) VALUES (?1, ?2, ?3, ?4, 'completed', 1, 2, ?5, ?6)",
            id, run_id, step_id, position, type, config);
    }
    int64_t count() {
        // Must stay in step with `add_clean_run`. If one is changed alone, no run matches and the
        // count falls to 0.
        std::vector<ExpectedAction> expected = {{"a", "open_page", {{"url", "https://example.com"}}},
                                                {"b", "extract_links", {{"selector", "a"}}}};
        return MUST(count_runs_matching_actions(db, "w1", "v1", expected));
    }
};

TEST_F(MatchingRuns, OnlyCleanCompletedRunsOfExactlyTheActionsCount) {
    add_version("v1", "w1", 1, "active", plan_of({}));
    // An empty list of actions is a valid question and gives 0, not an error.
    EXPECT_EQ(MUST(count_runs_matching_actions(db, "w1", "v1", {})), 0);
    add_clean_run("clean", 100);
    add_clean_run("failed", 110, "failed");
    add_clean_run("longer", 120);
    // A third step run makes this run longer than the list of expected actions, although its first
    // two agree.
    step_run("longer-c", "longer", "b", 2, "extract_links", "{}");
    add_clean_run("repaired", 130);
    // The settings snapshot still agrees. The stored repair alone disqualifies the run.
    sql("UPDATE worker_step_runs SET repair_config_json='{}' WHERE id='repaired-b'");
    add_clean_run("other-settings", 140);
    sql("UPDATE worker_step_runs SET config_json_snapshot='{\"selector\":\"b\"}' WHERE id='other-settings-b'");
    // Of the five runs just the first counts: the others failed, ran an extra step, were repaired,
    // or used the selector `b`.
    EXPECT_EQ(count(), 1);
    // Twenty newer runs, starting at 1000 to 1019 against 100 for the clean one, and without step
    // runs of their own. They push the clean run out of the recent runs that are looked at, so the
    // count drops from 1 to 0.
    for (int index = 0; index < 20; ++index)
        add_run({.id = "newer" + std::to_string(index), .worker_id = "w1", .started_at = 1000 + index,
                 .plan_version_id = "v1"});
    EXPECT_EQ(count(), 0);
}

}  // namespace
}  // namespace tovik::workers
