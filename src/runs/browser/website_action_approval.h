#pragma once
// Approving a pending click or text entry once: the detail the user reads, and the
// approval of exactly the action the user saw.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/app_handle.h"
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

// The sentence of an approved website action whose page is no longer the one its approval
// named.
inline constexpr const char* k_approved_page_changed =
    "The page changed after this action was approved, so nothing was done on it.";

// The approval of a website action's running attempt as the dispatch reads it: whether it
// stands (the attempt is its step run's running one and the action is approved), and the
// page it named (read_action_page's JSON text), if one was named.
struct ActionApproval {
    bool stands = false;
    std::optional<std::string> page_json;
};

// The approval of the running attempt `attempt_number` of website action `step_run_id`.
// Reads on the caller's connection.
Result<ActionApproval> read_action_approval(store::Database& connection, std::string_view step_run_id,
                                            std::int64_t attempt_number);

// Names the page on which the run's pending website action asks for approval (its address
// and the element as the pane shows it), read from the run's website pane, unless the
// approval's page is named already. A pane that cannot be read names nothing; a store that
// cannot be written is logged. Does nothing on the main thread, which the read would wait
// for. Requires: `app.valid()`; no transaction open on the caller's connections.
void name_pending_approval_page(const platform::shell::AppHandle& app, std::string_view runtime_id,
                                std::string_view run_id);

// The run's website pane came to the page `address` by no step's navigation (a person's own
// click, a page that refreshes or moves itself): when the profile's run waits for the approval
// of a website action whose named page has another address, that approval is asked anew on
// the page the pane holds, named again and shown. A pane that cannot be read, or a store that
// cannot be written, is logged. Does nothing on the main thread.
// Requires: no transaction open on the caller's connections.
void follow_pending_approval_to_page(const platform::shell::AppHandle& app, std::string_view runtime_id,
                                     std::string_view address);

// Sends the website action's running attempt back to ask for approval again, with `message`
// as its attempt's end, in one immediate transaction; answers whether it did (false: the
// attempt is no longer its step's running one). The caller's next advance of the run asks.
// Requires: no transaction open on `connection`.
Result<bool> ask_website_action_approval_again(store::Database& connection, std::string_view step_run_id,
                                               std::int64_t attempt_number, std::string_view message);

}  // namespace tovik::runs
