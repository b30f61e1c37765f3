#pragma once
// The custom nodes of the plan editor ("Build from scratch"): one supported browser or
// local function with a name, settings and approval, recovery and timing policies, built as
// a complete plan step and checked in place in the draft; and the small routines the
// editor's insertions share.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/workers/plan_definition.h"
#include "records/workers/plan_draft_inputs.h"
#include "records/workers/worker_records.h"
#include "records/marketplace/portable_task.h"
#include "records/task_calls/task_interfaces.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

// The new step of display type "custom_action", ready for the page to insert after
// `afterStepId`; nothing is written. Reads the draft and the worker on the caller's
// connection. Fails with "Open this task's editor again before adding a custom node",
// "Choose how this custom node should be configured", "That function cannot be used in a
// custom node yet. Choose a read-only or local function.", "That node type is not available
// with a production executor yet", "The selected node type and action do not match", "The
// selected executor and action do not match", "Task not found", "Node name is required",
// "Choose a supported approval policy", "Choose a supported recovery policy", the plan
// check's sentence with the node in place, or the store's text.
Result<records::ResponsibilityPlanStep> build_custom_plan_step(store::Database& connection,
                                                               const records::BuildCustomPlanStepInput& input);

// What a custom node is made of: its id, function, title, how it was built
// (`builderMode`), the function's settings and, when chosen, its recovery.
struct CustomNodeParts {
    std::string id;
    std::string_view function_type;
    std::string title;
    std::string_view builder_mode;
    const nlohmann::json& function_config;
    std::optional<std::string_view> recovery_policy = std::nullopt;
    bool enabled = true;
    int64_t order = 0;
};

// The plan step of display type "custom_action" for `node` in `worker`'s plan: its kind and
// executor, the capability it needs, approval for a function that changes a website and
// the website set-up it still needs. Checked against no plan. Fails with "That function
// cannot be used in a custom node yet. Choose a read-only or local function.", "That node
// type is not available with a production executor yet" or the store's text.
Result<records::ResponsibilityPlanStep> build_custom_node(store::Database& connection, const records::Worker& worker,
                                                          const CustomNodeParts& node);

// The functions a custom node may have, in the order the builder offers them.
std::vector<std::string_view> custom_node_functions();

// Inserts `step` at `position` (clamped to the step count) and, when it takes items and
// the step before it hands them on, links the two (moving an existing link from that step
// into the next one so it leaves `step` instead); web-page links around it are re-pointed
// as well. Pure.
void link_items_from_previous_node(records::ResponsibilityPlanDefinition& plan, size_t position,
                                   records::ResponsibilityPlanStep step);

// The first step that opens a page: a custom node opening one, or a search step.
const records::ResponsibilityPlanStep* find_page_opening_step(std::span<const records::ResponsibilityPlanStep> steps);

// Writes the defaults of a portable task's input ports into its "create_items" steps and
// mirrors them into the plan steps that own those actions. Pure.
void fill_create_items_inputs(std::vector<records::ResponsibilityPlanStep>& plan_steps,
                              std::vector<records::PortableMarketplaceStep>& portable_steps,
                              std::span<const records::InputPort> inputs);

// The texts of the value's `origins` array, in order; non-texts are skipped. Pure.
std::vector<std::string> collect_origins(const nlohmann::json& value);

}  // namespace tovik::workers
