#pragma once
// The one check a task package passes before it is saved, shared, installed, restored or
// shown as compatible: the current format and size, named and ordered actions, actions
// that are exactly the ones its plan shows (fitting types, no hidden website changes,
// repeated groups fed by earlier item steps), the shared-task checks and the reusable
// interface's targets. Pure; any thread; the first rule that fails answers its sentence.

#include "records/portable_task.h"
#include "support/result.h"

namespace tovik::library {

// Fails with "A task package must use the current format and contain 1 to 200 actions.",
// "A task package needs a name and purpose.", the bundle check's sentence, and the
// sentences of the action, plan-fit, repeated-group, shared-task and reusable-input rules.
Result<> validate_task_package(const records::PortableMarketplaceTask& package);

// The bundle rules of a package with children: a portable parent plan ("A bundle must
// have a portable parent plan."), no reusable interface and at most 25 children ("A
// bundled parent must fit within 1 MiB and include at most 25 child versions."), and
// children that are independent reusable versions ("Every child must be an independent
// portable reusable version."), each also passing `validate_task_package`.
Result<> check_task_bundle(const records::PortableMarketplaceTask& package);

}  // namespace tovik::library
