#pragma once
// The proof that a callable snapshot is one coherent, bounded and secret-free callable
// task: its identity and title, its size, its actions and plan nodes, its interface and
// their targets, and the pins of the calls it makes. Pure; any thread.

#include <map>
#include <string>
#include <vector>

#include "records/task_calls/callable_snapshot.h"
#include "support/result.h"

namespace tovik::task_calls {

// The ids of the enabled nodes of a frozen plan, each with its action ids in order.
using EnabledPlanNodes = std::map<std::string, std::vector<std::string>>;

// Nothing, or the first refusal.
Result<> check_callable_snapshot(const records::Snapshot& snapshot);

// The frozen plan's nodes checked against the snapshot's actions: the enabled nodes, or
// the first refusal.
Result<EnabledPlanNodes> check_callable_plan(const records::Snapshot& snapshot);

}  // namespace tovik::task_calls
