#pragma once
// What a loaded page of a profile's website pane means for its run: the navigation a step
// started has reached its page, or the run that waited for its browser can begin.

#include <optional>
#include <string_view>

#include "browser/pane/navigation_binding.h"
#include "browser/pane/page_load_state.h"
#include "platform/shell/app_handle.h"
#include "support/result.h"

namespace tovik::runs {

// With the navigation `binding` the page presented: consumes it (an "open_page" step is
// completed and the run advanced; a posting read gets its job). Without one: a run of the
// profile waiting for its page, none of whose steps is running, goes to running and is
// advanced; one of several racing loads wins. Fails with the store's, the run's or the
// shell's text, or "The website session is not open". Opens its own connections.
// Requires: not the main thread; `app.valid()`.
Result<> resume_run_after_page_load(const platform::shell::AppHandle& app, std::string_view profile_id,
                                    const std::optional<browser::NavigationBinding>& binding,
                                    std::string_view url);

// A page of the profile loaded that no step's navigation bound, begun at
// `document_started_at` (ms since the epoch): when the step under way was handed to an
// earlier document and waits on or reads the page (a wait, a scroll, a read, a sign-in
// check), it follows the page the pane now holds: it is handed to it again, a wait for what
// is left of its own time, its output then saying where the page went. A page that went to
// another website fails the step at once, saying where. Fails with the store's, the run's or
// the shell's text. Opens its own connections. Requires: not the main thread; `app.valid()`.
Result<> follow_step_to_moved_page(const platform::shell::AppHandle& app, std::string_view profile_id,
                                   std::string_view url, double document_started_at);

// After a load of the profile's pane failed: the step whose navigation it was fails with
// the failure's sentence by its saved failure choice (a posting read records it for its
// posting). Without such a navigation, a pane whose web process ended fails the step its run
// stands at at once, by its saved failure choice, or, when that step waits for its approval,
// the step and the run. Otherwise a run of the profile waiting for its first page
// begins, as after a page load, so that its first step meets the failure as its own: an
// "open_page" goes there again and fails there, any other step refuses the page. Fails
// with the store's, the run's or the shell's text. Opens its own connections.
// Requires: not the main thread; `app.valid()`.
Result<> fail_run_after_page_load_failure(const platform::shell::AppHandle& app, std::string_view profile_id,
                                          const browser::FailedPageLoad& failure);

}  // namespace tovik::runs
