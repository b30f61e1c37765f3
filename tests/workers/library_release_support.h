#pragma once
// The undo tests' store: a website monitor w1 with its first plan version and an open
// draft, a helper that activates that draft as the second version through the plan
// commands, and the worker's own task written as a library release.

#include <string>

#include <nlohmann/json.hpp>

#include "records/engine/json_forms.h"
#include "records/marketplace/portable_task.h"
#include "workers/plan_store_support.h"

namespace tovik::workers::testing {

class InstalledTaskStore : public PlanStore {
protected:
    std::string first_version;
    std::string draft_version;  // the open draft, which `edit` activates

    void SetUp() override {
        add_worker({.id = "w1", .template_id = "website-monitor", .template_version = 1});
        add_step("open", "w1", 0, "open_page", R"({"url":"https://example.com/deals"})", true, "Open deals");
        add_step("links", "w1", 1, "extract_links", R"({"selector":"a.offer"})", true, "Collect offers");
        add_step("save", "w1", 2, "save_result", "{}", true, "Save offers");
        nlohmann::json draft = ok("begin_plan_edit", {{"workerId", "w1"}});
        first_version = draft["parentVersionId"];
        draft_version = draft["id"];
    }

    // The worker's task as it is now, as a release named `name`.
    std::string release_text(const std::string& name) {
        records::PortableMarketplaceTask task;
        task.schema_version = 1;
        task.name = name;
        task.purpose = "Reads the deals page.";
        task.category = "Research";
        task.plan = stored_plan(first_version);
        task.plan.worker_id = "portable";
        for (const records::WorkerStep& step : steps_of("w1"))
            task.steps.push_back({step.id, step.position, step.step_type, step.label,
                                  nlohmann::json::parse(step.config_json), step.is_enabled});
        return records::serialize_portable_marketplace_task(task);
    }

    nlohmann::json ok(const std::string& command, const nlohmann::json& body) {
        Answer answer = call(command, body.dump());
        EXPECT_TRUE(answer.ok) << command << ": " << answer.error;
        return answer.value;
    }
    std::string refused(const std::string& command, const nlohmann::json& body) {
        Answer answer = call(command, body.dump());
        EXPECT_FALSE(answer.ok) << command << " answered " << answer.value.dump();
        return answer.error;
    }

    std::string active_id() { return text("SELECT active_plan_version_id FROM workers WHERE id='w1'"); }

    // A second active version: a filter added between collecting and saving, which an
    // undo switches off again.
    std::string edit() {
        nlohmann::json draft = ok("begin_plan_edit", {{"workerId", "w1"}});
        nlohmann::json steps = draft["plan"]["steps"];
        steps.insert(steps.begin() + 2, records::to_value(plan_step("keep-cheap", "filter_items")));
        ok("activate_plan_draft",
           {{"input", {{"workerId", "w1"}, {"draftVersionId", draft["id"]}, {"steps", steps}}}});
        return active_id();
    }
};

}  // namespace tovik::workers::testing
