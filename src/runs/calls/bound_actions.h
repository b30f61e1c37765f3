#pragma once
// A called action as the child will run it, held to the action that was reviewed and
// published: same identity, settings changed only at declared input targets, websites
// inside the declared ones, and the production contract of its pinned plan node. Pure.

#include <nlohmann/json.hpp>

#include "records/task_calls/callable_snapshot.h"
#include "support/result.h"

namespace tovik::runs {

// The action's production contract (a JSON object) when `bound` is the pinned action of
// `snapshot` with at most its declared input targets rebound; else the first refusal.
Result<nlohmann::json> verify_bound_action(const records::Snapshot& snapshot, const records::ActionSnapshot& bound);

}  // namespace tovik::runs
