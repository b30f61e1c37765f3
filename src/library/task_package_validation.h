#pragma once
// The one check a task package passes before it is saved, shared, installed, restored or
// shown as compatible: the current format and size, named and ordered actions, actions
// that are exactly the ones its plan shows (fitting types, no hidden website changes,
// repeated groups fed by earlier item steps), the shared-task checks and a reusable
// interface that makes a publishable callable version. Pure; any thread; the first rule
// that fails answers its sentence.

#include "records/marketplace/portable_task.h"
#include "support/result.h"

namespace tovik::library {

// Fails with "A task package must use the current format and contain 1 to 200 actions.",
// "A task package needs a name and purpose.", the bundle check's sentence, the sentences
// of the action, plan-fit, repeated-group and shared-task rules, and for a package with a
// reusable interface the sentences of the portable plan check, of the callable version
// built from it (`build_package_callable_definition`) and of the callable publication and
// execution checks of that version. A package whose planned actions open a loopback,
// private or local-name website fails with "Declared website permissions require public
// addresses, without local or private destinations.".
Result<> validate_task_package(const records::PortableMarketplaceTask& package);

// The bundle rules of a package with children: a portable parent plan ("A bundle must
// have a portable parent plan."), no reusable interface, at most 25 children and a text of
// at most 1 MiB ("A bundled parent must fit within 1 MiB and include at most 25 child
// versions."), children that are independent reusable versions ("Every child must be an
// independent portable reusable version."), each also passing `validate_task_package`, and
// the calls between parent and children of `check_bundle_calls`.
Result<> check_task_bundle(const records::PortableMarketplaceTask& package);

}  // namespace tovik::library
