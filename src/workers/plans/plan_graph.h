#pragma once
// Small routines over plan definitions that the plan builders, the validator and the plan
// editor share: node connections with their identifiers, the default workstream, finding
// a step, a step's output keys and the sources of merge steps. Pure; any thread.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/workers/plan_definition.h"
#include "steps/plan_step_types.h"

namespace tovik::workers {

// A connection whose id is "connection:" + from + ":" + output + ":" + to + ":" + input.
records::ResponsibilityNodeConnection new_node_connection(std::string_view from_step_id, std::string_view output_key,
                                                          std::string_view to_step_id, std::string_view input_key,
                                                          std::string_view data_type,
                                                          std::string_view connection_kind, bool required);

// "primary": the workstream of a step that names none.
std::string default_workstream_id();

// The index of the first step whose id equals `step_id` exactly.
std::optional<size_t> find_plan_step_index(std::span<const records::ResponsibilityPlanStep> steps,
                                           std::string_view step_id);

// The keys a step hands on: a custom node's by the function named in its configuration's
// `functionType` (none for an unknown function or a missing key), any other step's by its
// catalogue entry (none without one). The views refer to constant data.
std::span<const std::string_view> step_output_keys(std::span<const steps::PlanStepType> types,
                                                   const records::ResponsibilityPlanStep& step);

// One merge step with the trimmed texts of its two source settings (empty when missing or
// not a text).
struct MergeNodeSources {
    std::string step_id;
    std::string first_source;
    std::string second_source;
};
// Every step of type "merge_items", in order.
std::vector<MergeNodeSources> merge_node_sources(std::span<const records::ResponsibilityPlanStep> steps);

// Whether the connections (from `fromStepId` to `toStepId`) form a cycle: a depth-first
// search from every step in plan order that finds a step already on its path.
bool plan_connections_form_loop(const records::ResponsibilityPlanDefinition& plan);

}  // namespace tovik::workers
