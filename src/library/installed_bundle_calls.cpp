/*
 * Repoints the call steps of a task from bundled child keys to the installed children, writing the
 * same settings into the plan step and its action. The task is changed in place, so a failure at a
 * later step leaves the earlier ones already repointed.
 */
#include "library/installed_bundle_calls.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "records/engine/json_forms.h"
#include "records/task_calls/task_calls.h"

namespace tovik::library {

Result<> check_bundled_children_installed(records::PortableMarketplaceTask& task,
                                          const InstalledChildren& children) {
    for (records::ResponsibilityPlanStep& step : task.plan.steps) {
        if (step.display_type != "call_task")
            continue;
        records::CallConfiguration configuration =
            TRY(records::read_from_value<records::CallConfiguration>(step.configuration));
        // The target still holds the bundle's key here, so the lookup must come before it is
        // replaced.
        auto child = children.find(configuration.target.task_id);
        if (child == children.end())
            return fail("The bundled child was not installed.");
        configuration.target = child->second;
        nlohmann::json pinned = records::to_value(configuration);
        // The step's own id list picks the action, so another call action in the task is not taken
        // by mistake.
        auto action = std::find_if(task.steps.begin(), task.steps.end(), [&](const records::PortableMarketplaceStep& a) {
            return a.step_type == "call_task" && std::ranges::find(step.worker_step_ids, a.portable_id) !=
                                                     step.worker_step_ids.end();
        });
        if (action == task.steps.end())
            return fail("Missing bundled call action.");
        // Copied first, then moved; the other order would leave the step without its settings.
        step.configuration = pinned;
        action->config = std::move(pinned);
    }
    return {};
}

}  // namespace tovik::library
