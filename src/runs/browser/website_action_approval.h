#pragma once
// Approving a pending click or text entry once: the detail the user reads, and the
// approval of exactly the action the user saw.

#include <string>
#include <string_view>

#include "records/runs/run_views.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// The detail text of the pending action of the run shown in `profile_id`, while it is still
// the action `expected` names; else "This website action has changed. Review the current
// step." or "This action has no review details.". Opens its own connection; reads only.
Result<std::string> read_browser_action_review(std::string_view profile_id, std::string_view run_id,
                                               const records::BrowserActionApproval& expected);

// Approves the pending action `approval` names for this run only and sets the run running
// again, in one immediate transaction; a stale approval, a task-call child whose parent is
// no longer current, or another active run of the worker is refused with nothing written.
// Only browser runs hold such actions. Requires: no transaction open on `connection`.
Result<> decide_pending_website_action(store::Database& connection, std::string_view profile_id,
                                       std::string_view run_id, const records::BrowserActionApproval& approval);

}  // namespace tovik::runs
