#pragma once
// The actions of a shared or installed package as a callable version freezes them: each
// one named by the identity it has on this side, with the capability and websites it
// needs added to the permissions the version will declare. Pure; any thread.

#include <functional>
#include <map>
#include <string>

#include "records/task_calls/permission_requirements.h"
#include "records/marketplace/portable_task.h"
#include "support/result.h"

namespace tovik::task_calls {

// From the identity an action has in the package to the identity it has in the version.
using ActionIdMap = std::map<std::string, std::string, std::less<>>;

// The action's snapshot under its mapped identity, after its requirements were added to
// `required` (`collect_action_permissions`, whose refusal is answered unchanged). An
// identity that `ids` lacks fails with "The reusable action is unavailable."; `required`
// may then already hold this action's requirements, so the caller drops it on failure.
Result<records::ActionSnapshot> map_installed_callable_action(const records::PortableMarketplaceStep& action,
                                                              const ActionIdMap& ids,
                                                              records::PermissionRequirements& required);

}  // namespace tovik::task_calls
