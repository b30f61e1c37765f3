#pragma once
// The capability contract of one node of one concrete plan: its node type contract
// narrowed to the node (a custom node follows its validated function), with the node's own
// approval policy, its workstream and the connections that feed it.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/workers/plan_definition.h"

namespace tovik::workers {

// The contract as compact JSON text (keys in ascending order), or nothing when the plan or
// the node id is missing, no step has that id, the step calls another task, its type has
// no contract, or a custom node fails validation or names no capability. Pure.
std::optional<std::string> plan_node_capabilities(const records::ResponsibilityPlanDefinition* plan,
                                                  const std::optional<std::string>& node_id);

// A plan's steps, and the connections that feed each, found by node id: made once for a
// caller that asks for the contracts of many nodes of one plan (each step of a run), where
// every plain lookup looks through the whole plan. Refers to `plan`, which outlives it.
class PlanNodeIndex {
public:
    explicit PlanNodeIndex(const records::ResponsibilityPlanDefinition& plan);
    const records::ResponsibilityPlanDefinition& plan() const { return *m_plan; }
    // The first step with that id; none when there is none.
    const records::ResponsibilityPlanStep* step(std::string_view id) const;
    // The connections to the node, in the plan's order.
    std::span<const records::ResponsibilityNodeConnection* const> incoming(std::string_view id) const;

private:
    const records::ResponsibilityPlanDefinition* m_plan;
    std::unordered_map<std::string_view, const records::ResponsibilityPlanStep*> m_steps;
    std::unordered_map<std::string_view, std::vector<const records::ResponsibilityNodeConnection*>> m_incoming;
};

// plan_node_capabilities of the indexed plan, the same text.
std::optional<std::string> plan_node_capabilities(const PlanNodeIndex& index, const std::optional<std::string>& node_id);

}  // namespace tovik::workers
