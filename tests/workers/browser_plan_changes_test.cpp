// The browser-controls window's changes to a task through the dispatcher: a step for a
// picked element and the page shown as the starting page, each stored as the one draft.

#include <gtest/gtest.h>

#include "workers/plan_store_support.h"
#include "workers/plan_test_support.h"

namespace tovik::workers {
namespace {

using nlohmann::json;
using testing::custom_step;
using testing::plan_of;
using testing::plan_step;

class BrowserPlanChanges : public testing::PlanStore {
protected:
    void SetUp() override {
        add_worker({.id = "w1", .template_id = "website-monitor", .template_version = 1});
        add_step("open", "w1", 0, "open_page", R"({"url":"https://example.com/deals"})", true, "Open deals");
        add_step("links", "w1", 1, "extract_links", R"({"selector":"a.offer"})", true, "Collect offers");
        add_step("save", "w1", 2, "save_result", "{}", true, "Save offers");
    }

    json ok(const std::string& command, const json& body) {
        testing::Answer answer = call(command, body.dump());
        EXPECT_TRUE(answer.ok) << command << ": " << answer.error;
        return answer.value;
    }
    std::string refused(const std::string& command, const json& body) {
        testing::Answer answer = call(command, body.dump());
        EXPECT_FALSE(answer.ok) << command << " answered " << answer.value.dump();
        return answer.error;
    }
    int64_t drafts() { return number("SELECT COUNT(*) FROM responsibility_plan_versions WHERE status='draft'"); }

    // A worker "w2" whose active plan is exactly `steps`.
    void worker_with_plan(std::vector<records::ResponsibilityPlanStep> steps) {
        add_worker({.id = "w2"});
        add_version("v2", "w2", 1, "active", plan_of(std::move(steps), "w2"));
        point_at("w2", "v2");
    }

    static json locator() { return {{"selector", "button.buy"}, {"text", "Buy"}, {"tagName", "button"}}; }
};

TEST_F(BrowserPlanChanges, APickedStepIsAddedLastInANewDraft) {
    json draft = ok("add_picked_step",
                    {{"workerId", "w1"}, {"stepType", "click"}, {"label", "  Buy it  "}, {"locator", locator()}});
    EXPECT_EQ(draft["status"], "draft");
    EXPECT_EQ(draft["source"], "browser_editor");
    EXPECT_EQ(draft["actor"], "user");
    EXPECT_EQ(draft["changeSummary"], "Review selected website action");
    EXPECT_EQ(draft["parentVersionId"], text("SELECT active_plan_version_id FROM workers WHERE id='w1'"));
    const json& steps = draft["plan"]["steps"];
    ASSERT_EQ(steps.size(), 4u);
    const json& added = steps[3];
    EXPECT_EQ(added["title"], "Buy it");
    EXPECT_EQ(added["displayType"], "custom_action");
    EXPECT_EQ(added["description"], "Complete this action using the selected website target.");
    EXPECT_EQ(added["configurationSummary"], "Review before saving");
    EXPECT_EQ(added["approvalPolicy"], "ask_first");
    EXPECT_EQ(added["requiredCapabilities"], json::array({"browser.interact"}));
    EXPECT_EQ(added["configuration"], (json{{"builderMode", "guided"},
                                            {"nodeKind", "browser"},
                                            {"nodeType", "website"},
                                            {"functionType", "click"},
                                            {"functionConfig", {{"selector", "button.buy"}, {"locators", locator()}}},
                                            {"contractVersion", 1}}));
    EXPECT_TRUE(added["id"].get<std::string>().starts_with("plan-step"));
    // The active plan and the worker's steps are untouched; a second change waits for review.
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_steps WHERE worker_id='w1'"), 3);
    EXPECT_EQ(refused("use_page_for_worker", {{"workerId", "w1"}, {"url", "https://example.com/"}}),
              "Finish or discard the existing task draft before adding browser changes.");
    EXPECT_EQ(drafts(), 1);
}

TEST_F(BrowserPlanChanges, ACollectingStepKeepsTheBuildersApproval) {
    worker_with_plan({custom_step("open", "open_page")});
    json draft = ok("add_picked_step", {{"workerId", "w2"},
                                        {"stepType", "extract_links"},
                                        {"label", "Offers"},
                                        {"locator", {{"selector", "a.offer"}}}});
    const json& added = draft["plan"]["steps"][1];
    EXPECT_EQ(added["requiredCapabilities"], json::array({"browser.extract_information"}));
    EXPECT_NE(added["approvalPolicy"], "ask_first");
    EXPECT_EQ(added["configuration"]["functionConfig"]["selector"], "a.offer");
}

TEST_F(BrowserPlanChanges, RefusalsComeBeforeAnyStoreChange) {
    struct Case {
        const char* name;
        json body;
        std::string error;
    };
    const Case cases[] = {
        {"capitalised type", {{"stepType", "Click"}, {"label", "x"}, {"locator", locator()}},
         "Choose a target-based step"},
        {"page type", {{"stepType", "open_page"}, {"label", "x"}, {"locator", locator()}},
         "Choose a target-based step"},
        {"no selector", {{"stepType", "click"}, {"label", "x"}, {"locator", {{"text", "Buy"}}}},
         "Choose a valid, bounded browser target."},
        {"blank label", {{"stepType", "click"}, {"label", "   "}, {"locator", locator()}}, "Step name is required"},
        {"unknown task", {{"workerId", "nobody"}, {"stepType", "click"}, {"label", "x"}, {"locator", locator()}},
         "Task not found"},
        {"missing locator", {{"stepType", "click"}, {"label", "x"}},
         "invalid args `locator` for command `add_picked_step`: command add_picked_step missing required key locator"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json body = c.body;
        if (!body.contains("workerId"))
            body["workerId"] = "w1";
        EXPECT_EQ(refused("add_picked_step", body), c.error);
    }
    EXPECT_EQ(number("SELECT COUNT(*) FROM responsibility_plan_versions"), 0);
}

TEST_F(BrowserPlanChanges, AStartingPageChangesTheFirstPageOpeningStepOnly) {
    // The starter's first step searches a page: its source address changes.
    json draft = ok("use_page_for_worker", {{"workerId", "w1"}, {"url", "https://example.com/new deals"}});
    EXPECT_EQ(draft["changeSummary"], "Review starting page change");
    ASSERT_EQ(draft["plan"]["steps"].size(), 3u);
    EXPECT_EQ(draft["plan"]["steps"][0]["displayType"], "search_collect");
    EXPECT_EQ(draft["plan"]["steps"][0]["configuration"]["sourceUrl"], "https://example.com/new deals");

    // A disabled page-opening custom node still counts; no step is added.
    auto disabled = custom_step("open", "open_page", json{{"url", "https://old.example/"}, {"waitMs", 5}});
    disabled.enabled = false;
    disabled.optional = true;
    worker_with_plan({plan_step("items", "create_items"), disabled});
    draft = ok("use_page_for_worker", {{"workerId", "w2"}, {"url", "http://shop.example/list"}});
    ASSERT_EQ(draft["plan"]["steps"].size(), 2u);
    EXPECT_EQ(draft["plan"]["steps"][1]["configuration"]["functionConfig"],
              (json{{"url", "http://shop.example/list"}, {"waitMs", 5}}));
}

TEST_F(BrowserPlanChanges, APlanWithoutAPageOpeningStepGetsOneFirst) {
    worker_with_plan({plan_step("items", "create_items")});
    json draft = ok("use_page_for_worker", {{"workerId", "w2"}, {"url", "https://shop.example/"}});
    const json& steps = draft["plan"]["steps"];
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0]["title"], "Open starting page");
    EXPECT_EQ(steps[0]["configuration"]["functionType"], "open_page");
    EXPECT_EQ(steps[0]["configuration"]["functionConfig"], (json{{"url", "https://shop.example/"}}));
    EXPECT_EQ(steps[0]["requiredCapabilities"], json::array({"browser.open_page"}));
    EXPECT_EQ(steps[1]["id"], "items");
}

TEST_F(BrowserPlanChanges, StartingPagesMustBePlainWebAddresses) {
    const std::pair<const char*, const char*> cases[] = {
        {"not an address", "Invalid page URL"},
        {"ftp://files.example/", "Choose an http or https page without credentials in its address."},
        {"https://me:secret@shop.example/", "Choose an http or https page without credentials in its address."},
        {"https://me@shop.example/", "Choose an http or https page without credentials in its address."},
    };
    for (const auto& [url, error] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(refused("use_page_for_worker", {{"workerId", "w1"}, {"url", url}}), error);
    }
    EXPECT_EQ(drafts(), 0);
}

}  // namespace
}  // namespace tovik::workers
