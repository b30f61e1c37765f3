#pragma once
// How a release shows a task it carries inside it: what the child is, which of the
// parent's steps call it, and what it does and needs. Pure; any thread.

#include <nlohmann/json_fwd.hpp>

#include "records/marketplace/portable_task.h"

namespace tovik::marketplace {

// The child as the reviews list it under "bundledWorkers": `id` (its member key, "child-"
// and its 1-based place in `package`), `title`, `purpose`, `digest` (of its exact
// instructions), `calls` (each plan step of `package` calling it: `step`, `title`,
// `enabled`), `steps` (as `bundle_steps_to_json` shows them), `scope`, `setupRequirements`
// and `reusableInterface`. `child` is one of `package.children`.
nlohmann::json task_bundle_entry_to_json(const records::PortableMarketplaceTask& child,
                                         const records::PortableMarketplaceTask& package);

}  // namespace tovik::marketplace
