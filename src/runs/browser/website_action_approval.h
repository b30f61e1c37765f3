#pragma once
// Approving a pending click or text entry once: the detail the user reads, and the
// approval of exactly the action the user saw.

#include <cstdint>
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

// The sentence of a website action that reached its page without an approval that stands.
inline constexpr const char* k_action_not_approved =
    "This website action was not approved, so nothing was sent to the website.";

// Whether the running attempt `attempt_number` of the website action `step_run_id` may act
// on the website: it is its step run's running attempt and its approval stands. Reads on
// the caller's connection.
Result<bool> website_action_may_act(store::Database& connection, std::string_view step_run_id,
                                    std::int64_t attempt_number);

// Sends the website action's running attempt back to ask for approval again, with `message`
// as its attempt's end, in one immediate transaction; answers whether it did (false: the
// attempt is no longer its step's running one). The caller's next advance of the run asks.
// Requires: no transaction open on `connection`.
Result<bool> ask_website_action_approval_again(store::Database& connection, std::string_view step_run_id,
                                               std::int64_t attempt_number, std::string_view message);

}  // namespace tovik::runs
