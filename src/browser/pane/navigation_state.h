#pragma once
// Navigation tracking: per browser profile, the one navigation a live step started, moved
// from prepared to armed, bound to the document it produced, and consumed when that very
// document has loaded. Every transition re-reads the run, the step run and its attempt in
// one immediate transaction, so a report of another document, attempt or run changes
// nothing. Each operation opens no connection of its own: callers pass a fresh one.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "browser/pane/navigation_binding.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::browser {

// http(s) and not a reCAPTCHA challenge page.
bool is_navigable_web_page(std::string_view address);

struct PreparedNavigation {
    std::string navigation_id;
    std::int64_t dispatched_at = 0;
};

struct NavigationRequest {
    std::string profile_id;
    std::string run_id;
    std::string step_run_id;
    std::int64_t attempt_number = 0;
    std::optional<std::string> queue_item_id;  // a posting read; none for open_page
    std::string target_url;
};

// Prepares the step's navigation; none when the step is no longer current or the run was
// paused before the navigation (the step run, or the queue item, goes back to queued).
// Fails with "This action cannot start the requested navigation.", "The navigation needs a
// valid web address.", "This posting navigation is no longer current.", the run engine's
// refusal of the attempt, the scope's refusal, or store text.
Result<std::optional<PreparedNavigation>> begin_step_navigation(store::Database& connection,
                                                                const NavigationRequest& request);

// Loads an address in the profile's website pane; fails with the shell's text.
using PaneNavigator = std::function<Result<>(const std::string& url)>;

// Arms the prepared navigation and tells the pane to load its address inside the
// transaction; false when there is nothing to arm or the run was paused (then cancelled).
// `arming_time` is the caller's clock reading plus one millisecond.
Result<bool> arm_step_navigation(store::Database& connection, std::string_view profile_id,
                                 const PreparedNavigation& navigation, std::int64_t arming_time,
                                 const PaneNavigator& navigate);

// Binds a document that started after the navigation was armed (or re-binds the bound
// one under its new address); none for any other document or a stale navigation.
Result<std::optional<NavigationBinding>> bind_navigation_document(store::Database& connection,
                                                                  std::string_view profile_id,
                                                                  std::string_view document_id,
                                                                  double document_started_at, std::string_view url);

struct PageOpened {
    std::string run_id;
};
struct PostingReady {
    std::string run_id;
    std::string step_run_id;
    std::string queue_item_id;
    std::int64_t attempt_number = 0;
    std::string settings_json;  // the step run's effective settings, read as JSON once
};
struct NotApplicable {};
using NavigationConsumeResult = std::variant<NotApplicable, PageOpened, PostingReady>;

// Consumes the bound navigation when `binding` and `url` match it exactly: an open_page
// step run is completed; a posting read is handed back ready.
Result<NavigationConsumeResult> consume_bound_navigation(store::Database& connection, std::string_view profile_id,
                                                         const NavigationBinding& binding, std::string_view url);

// The navigation a failed load ended: its step's attempt, and its posting for a posting read.
struct FailedNavigation {
    std::string run_id;
    std::string step_run_id;
    std::int64_t attempt_number = 0;
    std::optional<std::string> queue_item_id;
};

// Ends the armed or bound navigation of the profile when the load that failed began after
// it was armed (`load_started_at`, on the store's clock) and its attempt is still
// current; none otherwise (the failure was of another load). The record then counts as
// failed: no document binds it or consumes it any more.
Result<std::optional<FailedNavigation>> end_navigation_after_failed_load(store::Database& connection,
                                                                         std::string_view profile_id,
                                                                         std::int64_t load_started_at);

// Ok when the step run has no scope or its scope allows `address`.
Result<> check_navigation_address_scope(store::Database& connection, std::string_view step_run_id,
                                        std::string_view address);

}  // namespace tovik::browser
