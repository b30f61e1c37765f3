#pragma once
// The browser profile a worker's live runs and task browser use: the one it names, or,
// the first time one is needed, a profile of its own made from its name and the address
// of its first enabled "Open a website" step.

#include <string_view>

#include "records/result_views.h"
#include "store/database.h"
#include "support/result.h"

namespace tovik::runs {

// The worker's profile; a worker without one gets one created and bound to it. Fails with
// "Assigned browser session is missing" (the worker names a profile that no longer
// exists; no new one is made), the starting-page sentence of the worker's steps, or the
// store's text. Requires: the caller holds an immediate transaction, so that a created
// profile and the worker's binding are committed together or not at all.
Result<records::BrowserProfile> load_assigned_browser_session(store::Database& connection,
                                                              std::string_view worker_id);

// Creates the worker's own profile at `start_url` and binds the worker to it. Fails with
// the store's text (a missing worker too) or "Could not create worker browser". Requires:
// as load_assigned_browser_session.
Result<records::BrowserProfile> create_worker_browser_profile(store::Database& connection,
                                                              std::string_view worker_id,
                                                              std::string_view start_url);

}  // namespace tovik::runs
