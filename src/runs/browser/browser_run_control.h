#pragma once
// Steering the live run that a profile's browser shows, from that profile's own browser
// controls: pause, take over, continue, approve one website action, retry, stop.

#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/app_handle.h"
#include "records/runs/run_views.h"
#include "support/result.h"

namespace tovik::ipc {
class CommandTable;
}

namespace tovik::runs {

struct BrowserRunControl {
    std::string profile_id;
    std::string action;  // "pause", "takeover", "continue", "approve_step", "retry", "stop"
    std::optional<std::string> expected_run_id;  // the run the caller believes it controls
    std::optional<records::BrowserActionApproval> expected_approval;  // the reviewed action
    std::optional<records::ApprovalCard> approval_card;  // the card as drawn at the press
};

// Applies the action to the run bound to the profile, then publishes the run's state.
// Accepts only the profile's browser-controls page (`webview_label` showing `page_url`).
// In order it refuses: another caller ("Use this session's Tovik browser controls to
// manage its run."), a profile without a bound run, an approval without an expected run
// ("Review the current website action before approving it."), another run than expected
// ("The browser is now showing another run. Review it before continuing."), a run whose
// signed authority no longer holds, an open element picker for retry, continue and
// approval, an action the open task call of the run refuses (the call applies every
// action but its child's own continue and approval, `apply_task_call_run_control`), an
// approval without the reviewed action or the card it was pressed on ("Review the current
// website action."), and the run engine's own refusals. An approval refused because the
// card no longer stands for the action (ErrorKind::stale) asks again: the action's page is
// named where it is not yet, and the run's state is published for the card to be drawn anew.
// An approval that meets a store another program holds (ErrorKind::busy) is kept and made,
// every check again, once the store is free (`kept_for_free_store`); the command then answers
// k_approval_waits_for_store, and null for any other success. A kept approval refused then is
// told to the profile's controls (k_approval_refused_event: `profileId`, `runId`,
// `approvalReview` as the press sent them, and `message`, the refusal), and the run's state
// is published.
// Requires: `app.valid()`; not the main thread (a continued run is advanced here).
enum class ControlOutcome { applied, kept_for_free_store };
Result<ControlOutcome> control_live_run(const platform::shell::AppHandle& app, std::string_view webview_label,
                                        const std::optional<std::string>& page_url, const BrowserRunControl& control);

// What the person is told of an approval kept for a store another program holds, in the words
// of a start that waits for one.
inline constexpr const char* k_approval_waits_for_store =
    "Tovik is waiting for another program that is using its data. This step is approved as soon as that "
    "program lets go of it.";

// The event that tells the controls of a kept approval refused once the store was free.
inline constexpr const char* k_approval_refused_event = "focused-approval-refused";

// Adds `control_live_run` (asynchronous).
void register_browser_run_control_commands(ipc::CommandTable& table);

}  // namespace tovik::runs
