/*
 * Carries an element picker through its life: it is recorded in the shared picker state, the page
 * is armed by a script, the page's reports are matched against the record, and the windows hear
 * the outcome as events. A closing path first takes the picker out of the state under the picker
 * lock, and whichever path gets it back announces the ending, so two racing endings produce one
 * event. Taking must come before disarming, because disarming does nothing while the profile still
 * has an open picker. Store reads run on the calling thread, while pane work in
 * begin_element_selection and focused_picker_ready goes through run_window_work.
 */
#include "browser/focused/picker_commands.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "browser/pane/navigation_state.h"
#include "browser/pane/pane_operations.h"
#include "browser/focused/picker_events.h"
#include "browser/profiles/profile_labels.h"
#include "browser/pane/time_limits.h"
#include "ipc/window_labels.h"
#include "json/writer.h"
#include "platform/shell/shell.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "support/url.h"

namespace tovik::browser {

namespace {

constexpr const char* k_not_open = "Focused browser is not open";
constexpr const char* k_not_ready =
    "The page did not become ready for selection. Wait for it to load, then choose the target again.";

bool is_selection_mode(std::string_view mode) { return mode == "add" || mode == "node" || mode == "repair"; }

// Opens its own database connection on each call, so the caller's thread bears any wait for the
// store.
Result<> check_no_active_run(std::string_view profile_id) {
    auto connection = TRY(store::open_database());
    return ensure_no_active_run_for_picking(connection, profile_id);
}

// Builds the call as script text, with the strings written as JSON literals so that quotes in them
// cannot end the argument early. Mode "add", request "r1", generation 3 and no document give
// window.__tovikBeginPicker?.("add","r1",3,null). The ?. makes the call do nothing on a page that
// has not defined the function.
std::string arming_script(const PickerRequest& picker, std::optional<std::string_view> document_id) {
    std::string script = "window.__tovikBeginPicker?.(";
    json::write_string(script, picker.mode);
    script += ',';
    json::write_string(script, picker.request_id);
    script += ',';
    script += std::to_string(picker.generation);
    script += ',';
    if (document_id)
        json::write_string(script, *document_id);
    else
        script += "null";
    return script + ")";
}

// The readiness timer sleeps on the blocking pool and hands the expiry to the main thread,
// which alone may evaluate scripts in the pane.
void start_readiness_timer(const platform::shell::AppHandle& app, std::string_view profile_id,
                           std::string_view request_id) {
    // The callbacks own copies of the ids, since the caller's views may be gone when the time is
    // up.
    arm_time_limit(app, std::chrono::milliseconds(k_picker_ready_window_ms),
                   [app, profile = std::string(profile_id), request = std::string(request_id)] {
                       app.shell().post_to_main([app, profile, request] {
                           // The clock is read when the expiry runs, not when the timer is armed.
                           // A timer left over from before the deadline was renewed therefore
                           // finds the new deadline still ahead and changes nothing.
                           expire_element_picker_wait(app, profile, request, store::now_ms());
                       });
                   });
}

}  // namespace

Result<> arm_page_picker(const platform::shell::AppHandle& app, std::string_view profile_id,
                         std::optional<std::string_view> document_id) {
    std::optional<PickerRequest> view;
    {
        // The view is copied out and the lock released before the event and the script, which need
        // no access to the state.
        auto lock = TRY(lock_element_picker_state());
        // Binding a document other than the recorded one makes the picker unready again; without a
        // document the state is only read.
        view = document_id ? lock.state().bind_picker_document(profile_id, *document_id, store::now_ms())
                           : lock.state().active_picker_view(profile_id);
    }
    if (!view)
        return {};
    TRY(emit_picker_started(app, profile_id, *view));
    platform::shell::Shell& shell = app.shell();
    const std::string site = ipc::focused_site_label(profile_id);
    if (!shell.find_window(site))
        return fail(k_not_open);
    TRY(shell.evaluate_script(site, arming_script(*view, document_id)));
    // Readiness stops the deadline from counting, so a ready picker needs no timer. Arming an
    // unready picker twice starts two timers; the first to take the picker leaves nothing for the
    // other.
    if (!view->ready)
        start_readiness_timer(app, profile_id, view->request_id);
    return {};
}

void disarm_page_picker(const platform::shell::AppHandle& app, std::string_view profile_id,
                        std::string_view request_id) {
    // This lock is held until the function returns, so no new picker can open between the check
    // below and the script and show calls. Callers must have released their own lock first,
    // because the mutex is not recursive.
    auto lock = lock_element_picker_state();
    if (!lock)
        return;
    platform::shell::Shell& shell = app.shell();
    const std::string site = ipc::focused_site_label(profile_id);
    if (!lock->state().is_latest_closed_picker_request(profile_id, request_id) || !shell.find_window(site))
        return;
    std::string script = "window.__tovikCancelPicker?.(";
    json::write_string(script, request_id);
    (void)shell.evaluate_script(site, script.append(")"));
    (void)shell.show(site);
}

void expire_element_picker_wait(const platform::shell::AppHandle& app, std::string_view profile_id,
                                std::string_view request_id, std::int64_t now_ms) {
    std::optional<PickerRequest> removed;
    {
        auto lock = lock_element_picker_state();
        if (!lock)
            return;
        // The state checks request, readiness and deadline again, so a timer that fires after the
        // picker became ready, closed or was replaced ends here without an event.
        removed = lock->state().take_expired_picker(profile_id, request_id, now_ms);
    }
    if (!removed)
        return;
    disarm_page_picker(app, profile_id, request_id);
    (void)emit_selection_cancelled(app, profile_id, *removed, k_not_ready);
}

Result<PickerRequest> begin_element_selection(const platform::shell::AppHandle& app, std::string_view profile_id,
                                              std::optional<std::string_view> mode) {
    std::string_view chosen = mode.value_or("add");
    if (!is_selection_mode(chosen))
        return fail("Unknown element selection mode");
    // The window work captures owned copies instead of the caller's view.
    const std::string id(profile_id);
    const std::string site = ipc::focused_site_label(profile_id);
    // Looks for the pane before the store is read, so a closed browser is reported without that
    // wait. The pane can still close during the read, which is why the opening step looks again.
    TRY(run_window_work(app, [app, site]() -> Result<> {
        if (!app.shell().find_window(site))
            return fail(k_not_open);
        return {};
    }));
    // The run check reads the store, which another process may hold for seconds, so it
    // runs here and never under the picker lock, which the main thread takes too. A run
    // that started between this check and the opening is caught by the second check
    // below; one that starts after the opening is refused by the open picker.
    TRY(check_no_active_run(profile_id));
    // The window work returns only success or failure, so the opened picker comes back through
    // this shared object.
    auto picker = std::make_shared<PickerRequest>();
    TRY(run_window_work(app, [app, id, site, mode = std::string(chosen), picker]() -> Result<> {
        platform::shell::Shell& shell = app.shell();
        if (!shell.find_window(site))
            return fail(k_not_open);
        // Hiding is the last thing that can fail before the picker is recorded.
        auto lock = TRY(lock_element_picker_state());
        // Checked under the same lock that records the picker, so a run start cannot register its
        // block between the two. It also comes before the hiding, so a refusal leaves the pane
        // visible.
        TRY(lock.state().ensure_no_run_changing(id));
        TRY(shell.hide(site));
        *picker = lock.state().open_picker(id, mode, store::now_ms());
        return {};
    }));
    // If this check fails, arming is skipped and the cleanup below handles both failures alike.
    Result<> armed = check_no_active_run(profile_id);
    if (armed)
        armed = run_window_work(app, [app, id] { return arm_page_picker(app, id, std::nullopt); });
    // Removes the picker only if it is still this request; when something else has closed or
    // replaced it, the pane is left alone. Disarming also shows the pane hidden above. The
    // cleanup's own result is dropped so that the caller gets the failure that caused it.
    if (!armed) {
        (void)run_window_work(app, [app, id, request_id = picker->request_id]() -> Result<> {
            std::optional<PickerRequest> removed;
            {
                auto lock = TRY(lock_element_picker_state());
                removed = lock.state().take_cancelled_picker(id, request_id, std::nullopt);
            }
            if (removed)
                disarm_page_picker(app, id, request_id);
            return {};
        });
        return fail(armed.error());
    }
    // This is the view from the opening, with ready false even if the page has reported readiness
    // since.
    return *picker;
}

Result<> cancel_element_selection(const platform::shell::AppHandle& app, std::string_view profile_id,
                                  const std::optional<std::string>& request_id) {
    if (!request_id)
        return {};
    std::optional<PickerRequest> removed;
    {
        auto lock = TRY(lock_element_picker_state());
        // No document is passed, so the request id alone decides and a picker not yet bound to a
        // page can be cancelled too.
        removed = lock.state().take_cancelled_picker(profile_id, *request_id, std::nullopt);
    }
    if (!removed)
        return {};
    disarm_page_picker(app, profile_id, *request_id);
    return emit_selection_cancelled(app, profile_id, *removed, std::nullopt);
}

Result<bool> focused_picker_ready(const platform::shell::AppHandle& app, const PickerReport& report,
                                  std::string_view url) {
    // A wrong pane yields false here, whereas the selection and cancellation reports return the
    // check's error.
    if (!check_primary_site_pane(report.webview_label, report.profile_id))
        return false;
    if (!is_navigable_web_page(url))
        return false;
    if (!report.pane_url)
        return fail("The website pane's address cannot be read.");
    // The reported address is compared in its parsed form, and one that does not parse counts as a
    // mismatch.
    auto parsed = support::Url::parse(url);
    if (!parsed || parsed->href() != *report.pane_url)
        return false;
    // Off the main thread and outside the picker lock, as in begin_element_selection: no
    // run can start while the picker is open, so the check needs no lock around the marking.
    TRY(check_no_active_run(report.profile_id));
    auto ready = std::make_shared<std::optional<PickerRequest>>();
    // Marking and showing share one lock, so the picker cannot be closed or replaced between them.
    // The pane hidden at the opening becomes visible only for a report the state accepted.
    TRY(run_window_work(app, [app, report, ready]() -> Result<> {
        auto lock = TRY(lock_element_picker_state());
        *ready = lock.state().mark_picker_ready(report.profile_id, report.request_id, report.document_id,
                                                store::now_ms());
        if (*ready)
            TRY(app.shell().show(report.webview_label));
        return {};
    }));
    if (!*ready)
        return false;
    // The same event as at arming is sent again, now with ready true and the same request id and
    // generation.
    TRY(emit_picker_started(app, report.profile_id, **ready));
    return true;
}

Result<> focused_element_selected(const platform::shell::AppHandle& app, const PickerReport& report,
                                  const nlohmann::json& locator) {
    TRY(check_primary_site_pane(report.webview_label, report.profile_id));
    std::optional<PickerRequest> removed;
    {
        auto lock = TRY(lock_element_picker_state());
        // Needs a ready picker and the very document that became ready. A second report of the
        // same choice finds no picker and succeeds without another event.
        removed = lock.state().take_selected_picker(report.profile_id, report.request_id, report.document_id);
    }
    if (!removed)
        return {};
    return emit_element_selected(app, report.profile_id, *removed, locator);
}

Result<> focused_element_selection_cancelled(const platform::shell::AppHandle& app, const PickerReport& report,
                                             const std::optional<std::string>& reason) {
    TRY(check_primary_site_pane(report.webview_label, report.profile_id));
    std::optional<PickerRequest> removed;
    {
        auto lock = TRY(lock_element_picker_state());
        // Unlike a cancellation from the windows, this one must name the bound document. A picker
        // with no document yet matches no report, so a cancellation from a page that was never
        // bound is dropped.
        removed = lock.state().take_cancelled_picker(report.profile_id, report.request_id, report.document_id);
    }
    if (!removed)
        return {};
    disarm_page_picker(app, report.profile_id, report.request_id);
    if (reason)
        return emit_selection_cancelled(app, report.profile_id, *removed, *reason);
    return emit_selection_cancelled(app, report.profile_id, *removed, std::nullopt);
}

}  // namespace tovik::browser
