/*
 * Builds the snapshot in order: each portable action is mapped through `identities` with the one
 * `permissions` of the snapshot, then the plan becomes JSON without its read-backs, and last the
 * interface's inputs are renamed through the same identities. The first refusal ends the build, so
 * the caller gets a whole snapshot or an error.
 */
#include "library/package_callable_definition.h"

#include <string>
#include <utility>

#include "task_calls/callables/installed_callable_actions.h"
#include "task_calls/callables/plan_read_backs.h"

namespace tovik::library {

Result<records::Snapshot> build_package_callable_definition(
    const std::vector<records::PortableMarketplaceStep>& actions,
    const records::ResponsibilityPlanDefinition& plan,
    const ActionIdentities& identities,
    std::string_view source,
    const records::Interface& interface) {
    records::Snapshot snapshot;
    snapshot.schema_version = 1;
    for (const records::PortableMarketplaceStep& action : actions)
        snapshot.actions.push_back(
            TRY(task_calls::map_installed_callable_action(action, identities, snapshot.permissions)));
    snapshot.task_id = plan.worker_id;
    snapshot.title = plan.title;
    snapshot.plan_version_id = std::string(source);
    snapshot.plan = task_calls::strip_plan_read_backs(records::responsibility_plan_definition_to_json_value(plan));
    snapshot.interface = TRY(check_reusable_inputs_in_release(interface, identities));
    return snapshot;
}

}  // namespace tovik::library
