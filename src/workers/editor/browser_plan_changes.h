#pragma once
// Changes the user makes to a task from its live website: a step for an element picked on
// the page, and the page shown as the task's starting page. Both become a new plan draft
// for review in the workspace; the active plan and the worker's steps stay as they are.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/workers/plan_version.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

// A "click", "enter_text", "extract_text" or "extract_links" step acting on `locator`,
// added at the end of the plan as the draft "Review selected website action". Opens its
// own connection. Fails with "Choose a target-based step", the target check's sentence,
// "Step name is required", or the texts of apply_browser_change_to_plan_draft.
Result<records::ResponsibilityPlanVersion> add_picked_step(std::string_view worker_id, std::string_view step_type,
                                                           std::string_view label, const nlohmann::json& locator);

// `url` (kept as sent) as the address of the plan's first page-opening step, or a new
// "Open starting page" step at the front of a plan without one, as the draft "Review
// starting page change". Fails with "Invalid page URL", "Choose an http or https page
// without credentials in its address.", or the texts of apply_browser_change_to_plan_draft.
Result<records::ResponsibilityPlanVersion> use_page_for_worker(std::string_view worker_id, std::string_view url);

enum class BrowserChange { picked_step, starting_page };

// In one immediate transaction on `connection`: the worker's active plan (made from its
// steps when it has none) changed as `change` says, checked, and stored as the worker's
// only draft; answers the draft as read back after the commit. Fails with "Task not
// found", "Finish or discard the existing task draft before adding browser changes.",
// "This action is not available in the task editor", "The page-opening step's settings
// cannot take an address.", the plan check's sentence or the store's text; nothing stays
// stored after a failure before the commit.
Result<records::ResponsibilityPlanVersion> apply_browser_change_to_plan_draft(
    store::Database& connection, std::string_view worker_id, std::string_view step_type, std::string_view step_name,
    const nlohmann::json& settings, BrowserChange change);

}  // namespace tovik::workers
