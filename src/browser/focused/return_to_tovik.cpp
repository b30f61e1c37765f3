/*
 * Brings the workspace window back in front of a profile's focused browser. Sign-in windows are
 * hidden first, then a helper works under the picker lock: it takes the open selection out of the
 * shared picker state, tells the page and the app that it was cancelled, and hides the two panes.
 * Only then is the workspace shown, focused and sent at most one event.
 */
#include "browser/focused/return_to_tovik.h"

#include <nlohmann/json.hpp>

#include "browser/focused/picker_events.h"
#include "browser/focused/picker_state.h"
#include "browser/profiles/profile_clearing.h"
#include "ipc/origin_gate.h"
#include "ipc/window_labels.h"
#include "json/writer.h"
#include "platform/shell/shell.h"

namespace tovik::browser {

namespace {

// Ends the profile's open selection and hides both panes, under the picker lock, so that
// no selection can begin between the two.
Result<> end_selection_and_hide_panes(const platform::shell::AppHandle& app, std::string_view profile_id) {
    platform::shell::Shell& shell = app.shell();
    const std::string site = ipc::focused_site_label(profile_id);
    const std::string controls = ipc::focused_shell_label(profile_id);
    auto lock = TRY(lock_element_picker_state());
    if (auto picker = lock.state().active_picker_view(profile_id)) {
        (void)lock.state().take_cancelled_picker(profile_id, picker->request_id, std::nullopt);
        // The site pane may be gone while its selection is still recorded. The request id goes in
        // as a JSON string, which is a valid JavaScript literal, and `?.` makes the call do
        // nothing in a page without the function.
        if (shell.find_window(site)) {
            std::string script = "window.__tovikCancelPicker?.(";
            json::write_string(script, picker->request_id);
            (void)shell.evaluate_script(site, script.append(")"));
        }
        TRY(emit_selection_cancelled(app, profile_id, *picker, std::nullopt));
    }
    if (shell.find_window(site))
        TRY(shell.hide(site));
    if (shell.find_window(controls))
        TRY(shell.hide(controls));
    return {};
}

}  // namespace

Result<> return_to_tovik(const platform::shell::AppHandle& app, const ReturnToTovik& request) {
    platform::shell::Shell& shell = app.shell();
    hide_sign_in_windows(shell, request.profile_id);
    // The picker lock ends with this call, so the windows are raised and the event is sent without
    // holding it.
    TRY(end_selection_and_hide_panes(app, request.profile_id));
    if (!shell.find_window(ipc::workspace_window_label))
        return {};
    (void)shell.show(ipc::workspace_window_label);
    (void)shell.focus(ipc::workspace_window_label);
    if (request.draft_worker_id)
        shell.emit_event("tovik-review-browser-draft", {{"workerId", *request.draft_worker_id}});
    else if (request.refresh)
        shell.emit_event("tovik-refresh",
                         {{"workerId", request.worker_id ? nlohmann::json(*request.worker_id) : nlohmann::json()}});
    return {};
}

}  // namespace tovik::browser
