#pragma once
// A package's reusable interface turned into the callable version it would publish: its
// actions frozen under their identities on this side with the permissions they need, its
// checked plan without run read-backs, and the interface's inputs renamed to those
// actions. Pure; any thread.

#include <string_view>
#include <vector>

#include "library/reusable_inputs.h"
#include "records/task_calls/callable_snapshot.h"
#include "records/workers/plan_definition.h"
#include "records/marketplace/portable_task.h"
#include "records/task_calls/task_interfaces.h"
#include "support/result.h"

namespace tovik::library {

// A snapshot of format 1 whose task and title are the plan's `workerId` and `title`, whose
// plan version is `source`, with no dependencies. Fails with the first action's refusal
// ("The reusable action is unavailable." for an identity `identities` lacks) or with "A
// reusable input references an action outside this release.".
Result<records::Snapshot> build_package_callable_definition(
    const std::vector<records::PortableMarketplaceStep>& actions,
    const records::ResponsibilityPlanDefinition& plan,
    const ActionIdentities& identities,
    std::string_view source,
    const records::Interface& interface);

}  // namespace tovik::library
