#include "browser/pane/page_reports.h"

#include <mutex>
#include <set>
#include <utility>

#include "browser/websites/browser_scope.h"
#include "browser/live_run_services.h"
#include "browser/pane/navigation_state.h"
#include "browser/pane/page_moves.h"
#include "browser/pane/page_load_state.h"
#include "browser/pane/pane_operations.h"
#include "browser/pane/reporting_document.h"
#include "browser/pane/time_limits.h"
#include "browser/focused/picker_commands.h"
#include "browser/profiles/profile_labels.h"
#include "ipc/blocking_pool.h"
#include "platform/clock.h"
#include "run_records/kept_page_writes.h"
#include "run_records/page_action_records.h"
#include "store/sqlite/query.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "support/url.h"

namespace tovik::browser {

namespace {

constexpr std::chrono::seconds k_picker_arming_wait{10};

// Whether `url` parses and serializes to exactly the pane's committed address.
Result<bool> is_pane_address(const PageReport& report) {
    if (!report.pane_url)
        return fail("The website pane's address cannot be read.");
    auto url = support::Url::parse(report.url);
    return url && url->href() == *report.pane_url;
}

}  // namespace

void announce_page_ended(const platform::shell::AppHandle& app, std::string_view profile_id) {
    auto failed = failed_page_load(profile_id);
    if (app.valid() && failed && failed->page_process_ended)
        app.shell().emit_event("focused-browser-page-ended",
                               {{"profileId", profile_id}, {"message", k_page_ended_in_pane}});
}

void tell_run_of_failed_load(const platform::shell::AppHandle& app, const std::string& profile_id,
                             FailedPageLoad failed) {
    // The page area says what became of the page, rather than that one is opening.
    if (failed.page_process_ended)
        announce_page_ended(app, profile_id);
    auto services = live_run_services();
    if (!app.valid() || !services->fail_run_after_page_load_failure)
        return;
    try {
        // The failure ends its step in the pane's order, kept across a busy store.
        ipc::run_blocking(app, [app, profile_id, failed = std::move(failed), services] {
            end_in_pane_order(app, profile_id,
                              [profile_id, failed, services](const platform::shell::AppHandle& later) {
                                  return services->fail_run_after_page_load_failure(later, profile_id, failed);
                              });
        });
    } catch (const std::bad_alloc&) {
    }
}

void hold_page_kept_moving(const platform::shell::AppHandle& app, const std::string& profile_id,
                           const std::string& label, const std::string& opened) {
    // The pane is held at the document it holds: its filter refuses the page's next move,
    // and a load the page's own script already began is stopped with it.
    FailedPageLoad failed = note_page_kept_moving(profile_id, opened);
    if (app.valid())
        (void)app.shell().evaluate_script(label, "window.stop();");
    tell_run_of_failed_load(app, profile_id, std::move(failed));
}

namespace {

// The documents (profile and document id) whose binding met a busy store: the bridge then
// tells its load with no binding, and the load is bound when it is told.
std::mutex g_unbound_mutex;
std::set<std::pair<std::string, std::string>> g_unbound;  // guarded by g_unbound_mutex

void note_unbound(const PageReport& report) {
    std::lock_guard lock(g_unbound_mutex);
    g_unbound.emplace(report.profile_id, report.document_id);
}

bool take_unbound(const PageReport& report) {
    std::lock_guard lock(g_unbound_mutex);
    return g_unbound.erase({report.profile_id, report.document_id}) > 0;
}

Result<std::optional<NavigationBinding>> bind_document(const platform::shell::AppHandle& app, const PageReport& report) {
    std::optional<NavigationBinding> none;
    if (!check_primary_site_pane(report.webview_label, report.profile_id))
        return none;
    if (!TRY(is_pane_address(report)))
        return none;
    // An error page is not the page its navigation was for: it binds nothing.
    if (failed_page_load(report.profile_id))
        return none;
    {
        auto connection = TRY(store::open_database());
        if (auto scope = TRY(load_browser_scope(connection, report.profile_id)))
            TRY(check_address_in_allowed_websites(scope->allowed_origins, report.url));
    }
    auto connection = TRY(store::open_database());
    auto binding = TRY(bind_navigation_document(connection, report.profile_id, report.document_id,
                                                report.document_started_at, report.url));
    if (!binding) {
        if (auto opened = take_navigation_past_hops(report.profile_id)) {
            hold_page_kept_moving(app, report.profile_id, report.webview_label, *opened);
        }
    }
    return binding;
}

// The binding a load report was told, or, for a document whose binding met a busy store,
// the binding it gets now.
Result<std::optional<NavigationBinding>> binding_of_report(const platform::shell::AppHandle& app,
                                                           const PageReport& report,
                                                           const std::optional<NavigationBinding>& told) {
    if (told || !take_unbound(report))
        return told;
    return focused_navigation_context(app, report);
}

std::function<void(std::string_view, std::string_view, std::string_view)> emit_to(platform::shell::AppHandle app) {
    return [app](std::string_view event, std::string_view profile_id, std::string_view url) {
        if (app.valid())
            app.shell().emit_event(event, {{"profileId", profile_id}, {"url", url}});
    };
}

// Keeps the load report, to be told again once the store is free; one of a known navigation
// holds that navigation's time limit off while it is kept.
void keep_load_report(const PageReport& report, const std::optional<NavigationBinding>& told) {
    std::string tag = told ? run_records::page_report_tag(report.profile_id, told->run_id, told->step_run_id,
                                                          told->attempt_number)
                           : std::string();
    run_records::keep_page_write(report.profile_id, std::move(tag),
                                 [report, told](const platform::shell::AppHandle& later) -> Result<> {
                                     auto binding = TRY(binding_of_report(later, report, told));
                                     TRY(focused_page_loaded(later, report, binding, emit_to(later)));
                                     return {};
                                 });
}

}  // namespace

Result<std::optional<NavigationBinding>> focused_navigation_context(const platform::shell::AppHandle& app,
                                                                    const PageReport& report) {
    auto bound = bind_document(app, report);
    if (!bound && bound.error().is(ErrorKind::busy))
        note_unbound(report);
    return bound;
}

Result<LoadReportAnswer> report_page_loaded(const platform::shell::AppHandle& app, const PageReport& report,
                                            const std::optional<NavigationBinding>& told) {
    if (run_records::has_kept_page_writes(report.profile_id)) {
        keep_load_report(report, told);
        return LoadReportAnswer::done;
    }
    auto binding = binding_of_report(app, report, told);
    if (!binding) {
        if (!binding.error().is(ErrorKind::busy))
            return fail(binding.error());
        keep_load_report(report, told);
        return LoadReportAnswer::done;
    }
    auto answer = focused_page_loaded(app, report, *binding, emit_to(app));
    if (answer || !answer.error().is(ErrorKind::busy))
        return answer;
    keep_load_report(report, *binding);
    return LoadReportAnswer::done;
}

Result<LoadReportAnswer> focused_page_loaded(const platform::shell::AppHandle& app, const PageReport& report,
                                             const std::optional<NavigationBinding>& binding,
                                             const std::function<void(std::string_view event,
                                                                      std::string_view profile_id,
                                                                      std::string_view url)>& emit) {
    if (!check_primary_site_pane(report.webview_label, report.profile_id))
        return LoadReportAnswer::done;
    if (!TRY(is_pane_address(report)))
        return LoadReportAnswer::retry;
    // A document that another load is already replacing (it sent the pane on at once) is
    // not the page its navigation ends on: its report waits, and the document it sends the
    // pane to takes the navigation over, or, should that load come to nothing, it is told
    // again. So does one whose move the engine was asked for and has not begun to load: a
    // page sending itself to another website goes on running, and reporting, while the
    // engine makes ready the web process of the page it goes to.
    if (newer_load_under_way(report.profile_id) || navigation_asked_under_way(report.profile_id, report.url))
        return LoadReportAnswer::retry;
    if (!is_navigable_web_page(report.url))
        return LoadReportAnswer::done;
    if (binding && (binding->document_id != report.document_id ||
                    binding->document_started_at != report.document_started_at))
        return LoadReportAnswer::done;
    {
        auto connection = TRY(store::open_database());
        if (auto scope = TRY(load_browser_scope(connection, report.profile_id))) {
            if (binding && binding->run_id != scope->run_id)
                return LoadReportAnswer::done;
            TRY(check_address_in_allowed_websites(scope->allowed_origins, report.url));
        }
    }
    // The pane may have taken the document that replaces this one since the report came, or
    // the page may have asked to go on meanwhile: its process is asked which document the
    // pane holds, and the report waits until it is this one and stays.
    if (reported_document_left(app, report))
        return LoadReportAnswer::retry;
    // The document that reports its load is the one the pane now holds: steps may be
    // handed to it without waiting for the rest of its resources.
    note_page_load_finished(report.profile_id);
    TRY(record_page_url(report.profile_id, report.url));
    if (!binding)
        TRY(note_click_landing(report.profile_id, report.url));
    emit("focused-browser-navigation", report.profile_id, report.url);
    emit("focused-browser-loaded", report.profile_id, report.url);

    if (app.valid()) {
        // The page picker is armed by a script in the pane, which only the main thread may run.
        TRY(run_window_work(
            app, [app, profile = report.profile_id, document = report.document_id] {
                return arm_page_picker(app, profile, document);
            },
            k_picker_arming_wait));
    }
    // A page that answered an error lets no run go on: the failure has settled its step.
    if (failed_page_load(report.profile_id))
        return LoadReportAnswer::done;
    auto services = live_run_services();
    if (!binding && services->follow_step_to_moved_page)
        TRY(services->follow_step_to_moved_page(app, report.profile_id, report.url, report.document_started_at));
    if (services->resume_run_after_page_load)
        TRY(services->resume_run_after_page_load(app, report.profile_id, binding, report.url));
    return LoadReportAnswer::done;
}

Result<> note_click_landing(std::string_view profile_id, std::string_view url) {
    auto connection = TRY(store::open_database());
    auto run = TRY(store::query_row(
        connection, "SELECT run_id FROM browser_runtime_state WHERE profile_id=?1",
        [](const store::Row& row) { return row.optional_text(0); }, profile_id));
    if (run && *run)
        TRY(run_records::note_page_action_landed(connection, **run, url));
    return {};
}

Result<> record_page_url(std::string_view profile_id, std::string_view url) {
    if (!is_navigable_web_page(url))
        return {};
    auto connection = TRY(store::open_database());
    std::int64_t now = std::max<std::int64_t>(platform::system_time_ms(), 0);
    auto statement = TRY(connection.prepare(
        "INSERT INTO browser_runtime_state (profile_id,current_url,control_state,updated_at) VALUES (?1,?2,'idle',?3) "
        "ON CONFLICT(profile_id) DO UPDATE SET current_url=excluded.current_url,updated_at=excluded.updated_at"));
    TRY(statement.bind_all(profile_id, url, now));
    return statement.run();
}

}  // namespace tovik::browser
