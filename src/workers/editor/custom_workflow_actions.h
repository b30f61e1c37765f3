#pragma once
// The custom workflow actions: the ten functions a "custom_action" plan node can run.
// Turning a worker step of such a function into its plan node, whether a node hands a web
// page on, deriving a plan's data connections from its nodes' ports, re-pointing page
// links around an inserted node, and whether a recipe lets seller messages be generated.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "records/workers/plan_definition.h"
#include "records/workers/worker_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

// None when the step's type is no custom function; otherwise its "custom_action" plan step
// "plan-{step id}" with order `order`, or "“{label}” has unreadable action settings.",
// "“{label}” needs structured action settings.", the step builder's text or the custom
// node check's refusal. Reads the step's latest run state on the caller's connection.
Result<std::optional<records::ResponsibilityPlanStep>> plan_step_for_custom_action(store::Database& connection,
                                                                                   const records::Worker& worker,
                                                                                   const records::WorkerStep& step,
                                                                                   int64_t order);

// Whether the step hands a web page on (a custom node by its function). Pure.
bool plan_step_outputs_web_page(const records::ResponsibilityPlanStep& step);

// Appends to the plan's connections, for each input of each enabled step, the link from the
// nearest earlier enabled step that produces that key (and the items of a custom save
// node). Fails only with a custom node's refusal; links appended before it stay. Pure.
Result<> connect_plan_steps_by_ports(records::ResponsibilityPlanDefinition& plan);

// Before `step` is inserted at `position`: the web-page links from the page producer before
// it into the enabled steps after it (up to the next page producer) leave `step` instead.
// Does nothing for a disabled step or one that hands on no page. Pure.
void reroute_page_connections(records::ResponsibilityPlanDefinition& plan, size_t position,
                              const records::ResponsibilityPlanStep& step);

// Whether a stage of the recipe has the message strategy "ai_generated" (exactly); false
// without a recipe or for text that is not JSON. Pure.
bool recipe_has_ai_message_strategy(const std::optional<std::string>& recipe_json);

}  // namespace tovik::workers
