#pragma once
// The two reports with which every top-level document of a profile's website pane
// introduces itself and says it has loaded. They are sent by the page bridge from its
// isolated script world; a report from any other web view, for another address than the
// one the pane shows, or for a document or run that is no longer current changes nothing.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "browser/pane/navigation_binding.h"
#include "browser/pane/page_load_state.h"
#include "platform/shell/app_handle.h"
#include "support/result.h"

namespace tovik::browser {

struct PageReport {
    std::string webview_label;             // the web view that sent the report
    std::optional<std::string> pane_url;   // the address that web view has committed
    std::string profile_id;
    std::string url;
    std::string document_id;
    double document_started_at = 0;
};

// The navigation the document is bound to, or none. Fails with the scope's refusal of
// the address, store text, or "The website pane's address cannot be read." Opens its own
// connections. A document that came of a page sending the pane on past the hops is
// stopped there, and the open's run is told through `app` that its page kept moving. The
// main thread.
Result<std::optional<NavigationBinding>> focused_navigation_context(const platform::shell::AppHandle& app,
                                                                    const PageReport& report);

// The page of the profile's pane, the web view `label`, kept sending the pane on by itself
// from `opened`: the pane is held where it is and the run learns that the page did not load
// (note_page_kept_moving). The main thread.
void hold_page_kept_moving(const platform::shell::AppHandle& app, const std::string& profile_id,
                           const std::string& label, const std::string& opened);

// What the page area of the profile's browser says once its pane's page has closed with its
// web process: the pane shows nothing until it loads a page again, in a fresh process.
inline constexpr const char* k_page_ended_in_pane = "The page closed with its browser process. Reload to open it again.";

// Tells the profile's browser controls that its pane shows no page because the page's web
// process ended ("focused-browser-page-ended", with `k_page_ended_in_pane`), when it has.
// Any thread.
void announce_page_ended(const platform::shell::AppHandle& app, std::string_view profile_id);

// The run of the profile's pane learns, on the blocking pool, that the pane's last load
// failed (`failed`, already noted in the pane's load state); the failure is made in the
// pane's order and kept across a busy store (`end_in_pane_order`). Any thread.
void tell_run_of_failed_load(const platform::shell::AppHandle& app, const std::string& profile_id,
                             FailedPageLoad failed);

// What the page is told after its load report.
enum class LoadReportAnswer { retry, done };

// Records the page's address, announces it to the browser controls through `emit`, re-arms
// the profile's element picker and lets the run continue through `app`. `retry` when the reported
// address is not the pane's, or its document has left the pane or is leaving it
// (reported_document_left): the page tries again. Any thread but the main one.
Result<LoadReportAnswer> focused_page_loaded(const platform::shell::AppHandle& app, const PageReport& report,
                                             const std::optional<NavigationBinding>& binding,
                                             const std::function<void(std::string_view event,
                                                                      std::string_view profile_id,
                                                                      std::string_view url)>& emit);

// The page's load report as the bridge sends it, with the navigation it was bound to
// (`told`): told to focused_page_loaded with the pane's events sent to `app`'s pages. A
// report that meets a store another program holds, or whose pane has earlier page writes
// kept, is kept and told in order once the store is free (run_records/kept_page_writes.h),
// and answered `done`; a document whose binding met a busy store is bound then. Any thread
// but the main one.
Result<LoadReportAnswer> report_page_loaded(const platform::shell::AppHandle& app, const PageReport& report,
                                            const std::optional<NavigationBinding>& told);

// The page the profile's pane came to by no navigation a step asked for is where the run's
// last click led, when that click began a navigation (run_records::note_page_action_landed).
Result<> note_click_landing(std::string_view profile_id, std::string_view url);

// Remembers the profile's current page in its runtime state (a navigable page only).
Result<> record_page_url(std::string_view profile_id, std::string_view url);

}  // namespace tovik::browser
