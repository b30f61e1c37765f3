#pragma once
// What the controlled browser asks of the areas above it (task calls, the marketplace, the
// step catalogue and the run engine) while it tracks a run's pages. The upper areas fill this in; the browser
// calls through it and never includes them. A missing service answers as the safe case:
// a refusal of every website where an authority would have been read, and a live step
// that is no longer current.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "browser/pane/navigation_binding.h"
#include "browser/pane/page_load_state.h"
#include "platform/shell/app_handle.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::browser {

// An authority that restricts the websites of a run: the called run of a task call (its
// invocation id and the profile assigned to it) or a signed release (its authority id).
struct ScopeAuthority {
    std::string id;
    std::set<std::string> allowed_origins;
    std::optional<std::string> profile_id;  // the call's assigned profile
};

using ScopeAuthorityReader =
    std::function<Result<std::optional<ScopeAuthority>>(store::Database& connection, std::string_view run_id)>;

// The effective step type of the attempt when it is the current attempt of a running or
// paused run bound to the profile; otherwise the run engine's refusal.
using LiveStepAcceptor = std::function<Result<std::string>(store::Database& connection, std::string_view profile_id,
                                                           std::string_view run_id, std::string_view step_run_id,
                                                           std::int64_t attempt_number)>;

struct LiveRunServices {
    ScopeAuthorityReader child_call_authority;
    ScopeAuthorityReader signed_release_authority;
    LiveStepAcceptor accept_live_step_response;
    // After a page of the profile loaded: lets the run continue (consuming the bound
    // navigation, if any).
    std::function<Result<>(const platform::shell::AppHandle& app, std::string_view profile_id,
                           const std::optional<NavigationBinding>& binding, std::string_view url)>
        resume_run_after_page_load;
    // After a page of the profile loaded that no navigation of a step bound: the step under
    // way on the document before (`document_started_at` is this one's start, ms since the
    // epoch) follows the page it moved to, or fails saying where it went.
    std::function<Result<>(const platform::shell::AppHandle& app, std::string_view profile_id, std::string_view url,
                           double document_started_at)>
        follow_step_to_moved_page;
    // After a load of the profile's pane failed: fails the step whose navigation it was,
    // or the run that waited for its first page, with the failure's sentence.
    std::function<Result<>(const platform::shell::AppHandle& app, std::string_view profile_id,
                           const FailedPageLoad& failure)>
        fail_run_after_page_load_failure;
    // Whether the run takes part in an open task call (as parent or child); none installed
    // counts as one, so that no source retry is offered.
    std::function<Result<bool>(store::Database& connection, std::string_view run_id)> has_open_task_call;
    // Whether a step of the type reads items from a page, as the step type table says; none
    // installed counts as no such type, so that no source retry is offered.
    std::function<bool(std::string_view step_type)> reads_items_from_page;
    // Sends the run's state to the windows ("focused-run-state"), first naming the page of an
    // approval card that names none yet (off the main thread); never fails; any thread.
    // The focused browser's controls ask for it when they are laid out again, and the block
    // of a page outside the run's websites sends it from the blocking pool once the run paused.
    std::function<void(const platform::shell::AppHandle& app, std::string_view profile_id, std::string_view run_id)>
        announce_run_state;
};

// The services in force (never null); empty ones until an upper area installs them. The
// caller keeps its copy alive while it calls through it. Any thread.
std::shared_ptr<const LiveRunServices> live_run_services();
// Installed once, at start-up, before any page can report. Tests install their own.
void install_live_run_services(LiveRunServices services);

// The authority that `reader` finds for the run, none when nothing restricts it. A reader
// that was never installed fails with k_unchecked_websites rather than answering "no
// restriction", which would open every website to a signed or called run.
inline constexpr std::string_view k_unchecked_websites =
    "The websites this run may use cannot be checked in this program, so none is allowed.";
Result<std::optional<ScopeAuthority>> read_scope_authority(const ScopeAuthorityReader& reader,
                                                           store::Database& connection, std::string_view run_id);

// The step type through the installed acceptor, or "This live step is no longer current."
// when none is installed.
Result<std::string> accept_live_step_response(store::Database& connection, std::string_view profile_id,
                                              std::string_view run_id, std::string_view step_run_id,
                                              std::int64_t attempt_number);

}  // namespace tovik::browser
