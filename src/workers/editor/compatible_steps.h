#pragma once
// The steps the plan editor may offer at one place of a draft: each candidate is built as
// it would be stored, put into a copy of the editor's plan and checked; those that pass are
// offered, the others are listed with the reason and what to do instead (a custom node's
// other functions excepted, which the editor's own rules check). Nothing is written.

#include <optional>
#include <string>
#include <vector>

#include "records/workers/plan_definition.h"
#include "records/workers/worker_detail.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

// Where the editor asks, with its unsaved steps and connections.
struct PlanEditorPlace {
    std::string worker_id;
    std::string draft_version_id;
    std::vector<records::ResponsibilityPlanStep> current_steps;
    std::optional<std::vector<records::ResponsibilityNodeConnection>> current_connections;
};

// Every insertable step type for the place after `after_step_id` (the start when absent or
// unknown), in catalogue order. Fails only with "Open this task's plan editor again",
// "Task not found", or the store's or step builder's text; a candidate that does not fit
// becomes a blocked entry.
Result<records::CompatiblePlanStepChoices> list_compatible_plan_steps(store::Database& connection,
                                                                      const PlanEditorPlace& place,
                                                                      const std::optional<std::string>& after_step_id);

// Every other step type as a replacement of the node `step_id`, keeping its id, place,
// workstream and timing; for a custom node, first a custom node of each of its other
// functions, unchecked and without settings. Fails as above or with "The node to replace is no longer in this
// plan".
Result<records::CompatiblePlanStepChoices> list_compatible_plan_step_replacements(store::Database& connection,
                                                                                  const PlanEditorPlace& place,
                                                                                  const std::string& step_id);

}  // namespace tovik::workers
