#include "task_calls/callables/installed_callable_actions.h"

#include "task_calls/callables/callable_contract.h"

namespace tovik::task_calls {

Result<records::ActionSnapshot> map_installed_callable_action(const records::PortableMarketplaceStep& action,
                                                              const ActionIdMap& ids,
                                                              records::PermissionRequirements& required) {
    TRY(collect_action_permissions(action.step_type, action.config, required));
    auto mapped = ids.find(action.portable_id);
    if (mapped == ids.end())
        return fail("The reusable action is unavailable.");
    return records::ActionSnapshot{mapped->second, action.position, action.step_type,
                                   action.label,   action.config,   action.enabled};
}

}  // namespace tovik::task_calls
