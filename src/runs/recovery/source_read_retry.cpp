/*
 * Carries out the chosen action on a failed source read: "review" opens the run's browser and
 * sends the run's state, while "retry" makes sure the site pane is open, queues the read again and
 * advances the run. The offer is looked up afresh and must match the request before anything is
 * opened. The first failure ends the request, and a browser opened by then is not closed here.
 */
#include "runs/recovery/source_read_retry.h"

#include "browser/local_workspace_caller.h"
#include "browser/focused/picker_state.h"
#include "browser/profiles/profile_labels.h"
#include "browser/profiles/profiles.h"
#include "browser/focused/focused_browser.h"
#include "browser/pane/run_browser.h"
#include "browser/pane/source_recovery.h"
#include "runs/recovery/failed_run_retry.h"
#include "runs/control/focused_run_state.h"
#include "runs/advance/live_run_advance.h"
#include "store/sqlite/connection.h"

namespace tovik::runs {

namespace {

Result<> open_run_browser(const platform::shell::AppHandle& app, store::Database& connection,
                          std::string_view profile_id, std::string_view worker_id) {
    auto profile = browser::take_browser_profile_by_id(TRY(browser::list_browser_profiles(connection)), profile_id);
    if (!profile)
        return fail("The browser session for this run is unavailable.");
    return browser::open_focused_browser(app, *profile, std::string(worker_id));
}

}  // namespace

Result<> recover_source_read(const platform::shell::AppHandle& app, std::string_view caller_label,
                             const std::optional<std::string>& caller_page, const SourceReadRecovery& recovery) {
    if (recovery.action != "retry" && recovery.action != "review")
        return fail("Choose a source recovery action.");
    // The second check runs only for a caller that is not the workspace window, and its text is
    // the one answered.
    if (!browser::require_local_workspace_caller(caller_label, caller_page))
        TRY(browser::require_session_controls_caller(caller_label, caller_page, recovery.profile_id));
    store::Database connection = TRY(store::open_database());
    auto offer = TRY(browser::find_source_recovery(connection, recovery.worker_id, recovery.run_id));
    bool retry = recovery.action == "retry";
    // A request made for attempt 2 is refused once the offer stands at attempt 3. A page that
    // cannot be reopened bars only the retry.
    if (!offer || offer->profile_id != recovery.profile_id || offer->step_run_id != recovery.step_run_id ||
        offer->attempt != recovery.attempt || (retry && !offer->can_reopen))
        return fail("This source retry is no longer available. Review the current run.");
    if (!retry) {
        TRY(open_run_browser(app, connection, recovery.profile_id, recovery.worker_id));
        emit_focused_run_state(app, recovery.profile_id, recovery.run_id);
        return {};
    }
    if (!TRY(browser::is_site_pane_open(app, recovery.profile_id)))
        TRY(open_run_browser(app, connection, recovery.profile_id, recovery.worker_id));
    {
        // The block lasts to the end of this scope, so it covers the queueing of the retry and is
        // gone before the run advances.
        auto picker_block = TRY(browser::block_picker_opening(recovery.profile_id, browser::OpenPicker::refused));
        TRY(browser::retry_failed_source_read(connection, recovery.worker_id, recovery.profile_id, recovery.run_id,
                                              recovery.step_run_id, recovery.attempt, retry_failed_run_in_browser));
    }
    TRY(advance_live_run(app, recovery.profile_id, recovery.run_id));
    emit_focused_run_state(app, recovery.profile_id, recovery.run_id);
    return {};
}

}  // namespace tovik::runs
