#pragma once
// The capability contract of one node of one concrete plan: its node type contract
// narrowed to the node (a custom node follows its validated function), with the node's own
// approval policy, its workstream and the connections that feed it.

#include <optional>
#include <string>

#include "records/workers/plan_definition.h"

namespace tovik::workers {

// The contract as compact JSON text (keys in ascending order), or nothing when the plan or
// the node id is missing, no step has that id, the step calls another task, its type has
// no contract, or a custom node fails validation or names no capability. Pure.
std::optional<std::string> plan_node_capabilities(const records::ResponsibilityPlanDefinition* plan,
                                                  const std::optional<std::string>& node_id);

}  // namespace tovik::workers
