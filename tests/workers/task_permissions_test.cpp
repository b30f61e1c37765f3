// The abilities and websites of a portable task as its reviews show them.

#include "workers/packages/task_permissions.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovik::workers {
namespace {

// Builds small tasks by hand, passes them to derive_task_permissions and compares the JSON it
// returns. The two builders meet through ids: step() makes a portable step, and node() makes the
// plan step that lists the portable ids it carries out. A portable step counts when it is enabled
// and an enabled plan step names it, so a test has to fill both task.steps and task.plan.steps.
records::PortableMarketplaceStep step(std::string id, std::string type, nlohmann::json config, bool enabled = true) {
    records::PortableMarketplaceStep portable;
    portable.portable_id = std::move(id);
    portable.step_type = std::move(type);
    portable.label = portable.portable_id;
    portable.config = std::move(config);
    portable.enabled = enabled;
    return portable;
}

// A plan step carrying out the given portable steps.
records::ResponsibilityPlanStep node(std::string type, std::vector<std::string> ids, bool enabled = true,
                                     nlohmann::json configuration = nlohmann::json::object()) {
    records::ResponsibilityPlanStep plan_step;
    // Type and ids are read here, before the lines below move them away. node("click", {"step-2"})
    // gets the id "node-step-2"; a node without ids uses its type instead.
    plan_step.id = "node-" + (ids.empty() ? type : ids.front());
    plan_step.display_type = std::move(type);
    plan_step.worker_step_ids = std::move(ids);
    plan_step.enabled = enabled;
    plan_step.configuration = std::move(configuration);
    return plan_step;
}

// A port belongs to an origin but not to a website, so shop.example.com is one website and two
// origins. The addresses of step-3 sit in nested body steps and in an allowed list: the ftp
// address yields a website without an origin, while the file address, the number 5 and the text
// that is no URL yield nothing.
TEST(DeriveTaskPermissions, CountsOnlyPlannedEnabledStepsAndTheirAddresses) {
    records::PortableMarketplaceTask task;
    task.steps = {
        step("step-1", "open_page", {{"url", "https://shop.example.com/deals"}}),
        step("step-2", "click", {{"locators", {{"pageOrigin", "https://shop.example.com:8443"}}}}),
        step("step-3", "repeat_items",
             {{"bodySteps", {{{"stepType", "extract_links"}, {"config", {{"sourceUrl", "http://news.example.org/x"}}}},
                             {{"config", {{"url", "file:///home/me/list.txt"}}}}}},
              {"allowedWebsiteOrigins", {"ftp://files.example.net/", 5, "not a url"}}}),
        step("step-4", "submit_job_applications", {{"url", "https://secret.example.com"}}, false),
        step("step-5", "save_result", {{"url", "https://unplanned.example.com"}}),
        step("step-6", "capture_screenshot", nlohmann::json::object()),
    };
    // Step-4 is disabled itself and step-5 through its node, so neither their abilities nor their
    // hosts may appear below.
    task.plan.steps = {node("open_page", {"step-1"}), node("click", {"step-2"}), node("repeat_items", {"step-3"}),
                       node("submit_job_applications", {"step-4"}), node("save_result", {"step-5"}, false),
                       node("capture_screenshot", {"step-6"})};
    EXPECT_EQ(derive_task_permissions(task), nlohmann::json::parse(R"({
        "abilities":["Interact with websites after approval","Process task data on this device","Read websites",
                     "Save website screenshots locally"],
        "websites":["files.example.net","news.example.org","shop.example.com"],
        "origins":["http://news.example.org","https://shop.example.com","https://shop.example.com:8443"]})"));
}

TEST(DeriveTaskPermissions, IncludesOnlyTheChildTasksACallTargets) {
    records::PortableMarketplaceTask task;
    task.steps = {step("step-1", "call_task", nlohmann::json::object())};
    // The target counts children from one: "child-2" is the second entry of task.children. Parent
    // and children reuse the id "step-1", so ids have to be resolved within their own task.
    task.plan.steps = {node("call_task", {"step-1"}, true, {{"target", {{"taskId", "child-2"}}}})};
    records::PortableMarketplaceTask first;
    first.steps = {step("step-1", "submit_job_applications", {{"url", "https://jobs.example.com"}})};
    first.plan.steps = {node("submit_job_applications", {"step-1"})};
    records::PortableMarketplaceTask second;
    second.steps = {step("step-1", "prepare_tailored_resumes", nlohmann::json::object())};
    second.plan.steps = {node("prepare_tailored_resumes", {"step-1"})};
    task.children = {first, second};
    nlohmann::json permissions = derive_task_permissions(task);
    EXPECT_EQ(permissions["abilities"], nlohmann::json::parse(R"(["Prepare drafts using configured services",
        "Process task data on this device"])"));
    // jobs.example.com belongs to the first child, which the call does not target.
    EXPECT_EQ(permissions["websites"], nlohmann::json::array());
}

}  // namespace
}  // namespace tovik::workers
