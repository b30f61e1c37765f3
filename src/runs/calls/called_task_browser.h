#pragma once
// Where a called task runs: without a browser, in its worker's own saved browser profile,
// or in a fresh profile opened at its saved starting page. Reads only, on the caller's
// connection and inside its transaction if any.

#include <string>
#include <string_view>
#include <variant>

#include "records/task_calls/callable_snapshot.h"
#include "store/sqlite/database.h"
#include "workers/readiness/run_step_checks.h"
#include "support/result.h"

namespace tovik::runs {

namespace called_browser {
struct Local {};  // every enabled action runs without a browser
struct Profile {  // the called worker's own ready profile
    std::string id;
    std::string start_url;
};
struct ExplicitStart {  // no profile yet: one is made at this starting page
    std::string url;
};
}  // namespace called_browser

using CalledWorkerBrowser = std::variant<called_browser::Local, called_browser::Profile, called_browser::ExplicitStart>;

using workers::all_step_settings_valid;

// The callable checks, then the called worker's browser need. Refusals: "The called Worker
// is no longer installed on this device.", a missing or unready profile, a start page
// outside the declared websites, or no usable starting page.
Result<CalledWorkerBrowser> resolve_called_worker_browser(store::Database& connection,
                                                          const records::Snapshot& snapshot);

// The called worker's own profile; a local task or one with only a starting page is refused.
Result<called_browser::Profile> require_called_worker_profile(store::Database& connection,
                                                              const records::Snapshot& snapshot);

// Whether the runtime the child was frozen with is still the one the called task uses: a
// local task's child names a local runtime, any other task's child its own profile.
Result<> check_called_profile_unchanged(store::Database& connection, const records::Snapshot& snapshot,
                                        std::string_view frozen_child_profile_id);

}  // namespace tovik::runs
