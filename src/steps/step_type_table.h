#pragma once
// The step type table: one row for each step type id the program knows, in the order of
// records/workers/step_type.h (the plan step types first, in catalogue order). A row says which
// capability family and role the type has, who executes it, what its node function is
// (for the built-in node types a custom node is made of), its catalogue entry (for plan
// step types), its settings form and how the pages offer it as one action. The vocabulary lookups, the plan step catalogue, the
// node type contracts, the starting settings of new steps and the pages' step forms are
// all read from these rows.

#include <optional>
#include <span>
#include <string_view>

#include "records/workers/step_type.h"
#include "steps/plan_step_types.h"
#include "steps/forms/step_form.h"

namespace tovik::steps {

// Who carries out a step of the type when a run reaches it.
enum class StepExecutor {
    local,          // this device, with no website: a browser-free run can execute it
    local_on_page,  // this device, from what the task browser's pane shows
    website,        // the task's browser, or a run that has one
    plan,           // nobody by itself: a plan step type that the worker steps it lists carry out
};

// What a built-in node type does with the data it takes; who runs it is the row's executor.
struct BuiltInNode {
    std::string_view family;  // "browser", "data" or "media"
    std::string_view action;  // a capability id such as "browser.open_page"
    std::span<const std::string_view> accepts;
    std::span<const std::string_view> produces;  // always exactly one kind
    bool asks_first = false;  // a node of it runs only after the person approves the exact run
};

struct StepTypeRow {
    records::StepType type;
    std::string_view family;  // the `CapabilityFamily`
    std::string_view role;    // the `StepRole`
    StepExecutor executor = StepExecutor::plan;
    std::optional<PlanCatalogueEntry> catalogue;
    std::optional<BuiltInNode> node_function;
    const StepForm* form = nullptr;
    const ActionForm* action_form = nullptr;  // for the worker step types the pages offer as one action
};

// Every row, in table order. The rows live for the whole program.
std::span<const StepTypeRow> step_type_rows();

// The row whose id equals `id` exactly (case-sensitive, no trimming), or nullptr.
const StepTypeRow* find_step_type_row(std::string_view id);

// True for the step types a browser-free run can execute: those the table says run on
// this device with no website.
bool is_local_step_type(std::string_view id);

// True for the plan step types that are worker step types too: a plan step of such a type
// is carried out by exactly one worker step of its own type.
bool is_plan_and_worker_step_type(std::string_view id);

}  // namespace tovik::steps
