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

// How long a person needs to read an approval card before a press on it counts: the card
// must have been drawn as it then read (its page, element and text) for this long.
inline constexpr double k_approval_reading_ms = 500;

// A person's press on "Approve this step": the card as the controls page had drawn it, and
// when the press reached the engine (store clock milliseconds).
struct ApprovalPress {
    records::ApprovalCard card;
    std::int64_t received_at = 0;
};

// Approves the pending action `approval` names for this run only and sets the run running
// again, in one immediate transaction. Refused with nothing written: a stale approval, a
// task-call child whose parent is no longer current, another active run of the worker, and
// a press that does not stand for a reading of the card (ErrorKind::stale): the action's page
// not named yet, a card that named another page than the one the action now names (the card
// was renamed since), or a press less than k_approval_reading_ms after the card was drawn or,
// on the engine's clock, after its page was named. Only browser runs hold such actions.
// Requires: no transaction open on `connection`.
Result<> decide_pending_website_action(store::Database& connection, std::string_view profile_id,
                                       std::string_view run_id, const records::BrowserActionApproval& approval,
                                       const ApprovalPress& press);

// The sentence of a website action that reached its page without an approval that stands.
inline constexpr const char* k_action_not_approved =
    "This website action was not approved, so nothing was sent to the website.";

// The sentence of an approved website action whose page is no longer the one its approval
// named.
inline constexpr const char* k_approved_page_changed =
    "The page changed after this action was approved, so nothing was done on it.";

// The sentence of an approved website action whose approval named no page: it is not made
// on whatever page the pane holds, and asks again.
inline constexpr const char* k_approved_page_unnamed =
    "The page of this action was not named when it was approved, so nothing was done on it.";

// Whether a website action sent back to ask for approval keeps the sentence of why on its
// step run (an approval that was refused) or only on the ended attempt (an action that only
// waits for an approval nobody has refused).
enum class AskAgainMessage { on_step, on_attempt_only };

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
// and the element as the pane shows it, and `namedAt`, the store clock's time of the naming),
// read from the run's website pane, unless the approval's page is named already. A naming
// that meets a busy store is kept with the pane's writes and made, and the run's state
// published, once the store is free. A pane that cannot be read names nothing; another
// failure is logged. Does nothing on the main thread, which the read would wait for.
// Requires: `app.valid()`; no transaction open on the caller's connections.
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
// as its attempt's end (and its step run's, by `kept`), in one immediate transaction; answers
// whether it did (false: the attempt is no longer its step's running one). The caller's next
// advance of the run asks. Requires: no transaction open on `connection`.
Result<bool> ask_website_action_approval_again(store::Database& connection, std::string_view step_run_id,
                                               std::int64_t attempt_number, std::string_view message,
                                               AskAgainMessage kept = AskAgainMessage::on_step);

}  // namespace tovik::runs
