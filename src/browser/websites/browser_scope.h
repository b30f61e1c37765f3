#pragma once
// The websites a run bound to a browser profile may show: the allowed origins of one step
// run, the scope of a profile (where its restriction comes from and what it allows), the
// navigation decision of the profile's panes, the starting page of a scoped run, and the
// block that pauses a run whose page left its websites.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "browser/websites/website_origins.h"
#include "platform/shell/app_handle.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::browser {

struct BrowserScope {
    std::string run_id;
    std::string key;  // "invocation:{id}|release:{id}|{group step run}", the parts that apply
    std::set<std::string> allowed_origins;
};

// The origins the step run's task call, signed release and repeated group allow together;
// none when nothing restricts it; an authority reader that was never installed refuses
// (k_unchecked_websites). Reads on the caller's connection.
Result<AllowedOrigins> step_run_allowed_origins(store::Database& connection, std::string_view step_run_id);

// The same for a step run of the run `run_id`, which the caller knows it belongs to.
Result<AllowedOrigins> run_step_allowed_origins(store::Database& connection, std::string_view run_id,
                                                std::string_view step_run_id);

// The scope of the run bound to the profile; none when no source restricts it. Fails with
// "The browser binding does not match its run; navigation is blocked.", "The called run does
// not own this browser profile; navigation is blocked.", "The repeated website permissions
// are unreadable.", "Conflicting browser scopes prevent this navigation.", k_unchecked_websites
// when an authority reader was never installed, or store text.
Result<std::optional<BrowserScope>> load_browser_scope(store::Database& connection, std::string_view profile_id);

// Whether a pane of the profile may load `address`. Fails closed: a store or scope failure
// refuses. A refusal under a scope starts the block on the blocking pool, as work of `app`
// (of no application with an empty handle), and answers at once; a block that pauses the
// run sends the run's state to the windows of `app`. Any thread; it only reads.
bool is_navigation_allowed(const platform::shell::AppHandle& app, std::string_view profile_id,
                           std::string_view address);

// The page the focused browser opens for the profile's run: without a scope the current
// address when it is a navigable page, else the fallback; with one, the first of the
// current address, the run's open_page addresses and the fallback inside the scope.
Result<std::string> choose_run_starting_page(store::Database& connection, std::string_view profile_id,
                                             const std::optional<std::string>& current_address,
                                             std::string_view fallback_address);

// Pauses the run and records "task_website_blocked" when the profile's scope is still the
// one the refusal saw and the run is live; answers whether it did. One immediate
// transaction.
Result<bool> block_page_outside_allowed_websites(store::Database& connection, std::string_view profile_id,
                                                 const BrowserScope& scope,
                                                 const std::optional<std::string>& refused_address);

}  // namespace tovik::browser
