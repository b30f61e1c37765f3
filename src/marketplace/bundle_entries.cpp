/*
 * Builds the JSON entry that shows one carried child task, joining facts about the child itself
 * with the steps of the package's plan that call it.
 */
#include "marketplace/bundle_entries.h"

#include <nlohmann/json.hpp>

#include "library/bundle_calls.h"
#include "library/portable_task_digest.h"
#include "marketplace/release_changes.h"
#include "records/engine/json_forms.h"
#include "workers/packages/task_permissions.h"

namespace tovik::marketplace {

nlohmann::json task_bundle_entry_to_json(const records::PortableMarketplaceTask& child,
                                         const records::PortableMarketplaceTask& package) {
    // Identity goes by address, not by content: a copy of a child matches no element, and `id`
    // then stays null. Two children with equal content still get separate keys; the one at index 1
    // is "child-2".
    nlohmann::json id = nullptr;
    for (size_t index = 0; index < package.children.size(); ++index)
        if (&package.children[index] == &child)
            id = library::bundle_child_key(index);
    nlohmann::json calls = nlohmann::json::array();
    // Disabled steps are listed too, marked by their `enabled` flag, and the entries keep the
    // plan's step order.
    for (const records::ResponsibilityPlanStep& step : package.plan.steps)
        if (child_task_of_plan_step(package, step) == &child)
            calls.push_back({{"step", step.id}, {"title", step.title}, {"enabled", step.enabled}});
    return {{"id", std::move(id)},
            {"title", child.name},
            {"purpose", child.purpose},
            {"digest", library::portable_task_digest(child)},
            {"calls", std::move(calls)},
            {"steps", bundle_steps_to_json(child)},
            {"scope", workers::derive_task_permissions(child)},
            {"setupRequirements", child.setup_requirements},
            {"reusableInterface", child.reusable_interface ? records::to_value(*child.reusable_interface)
                                                           : nlohmann::json(nullptr)}};
}

}  // namespace tovik::marketplace
