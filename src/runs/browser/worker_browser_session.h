#pragma once
// The browser profile a worker works in: the one it names, or, the first time one is
// needed, a profile of its own made from the worker's name and its first enabled "Open a
// website" step, and bound to it.

#include <string_view>
#include <vector>

#include "records/results/result_views.h"
#include "records/workers/worker_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// The address of the enabled "open_page" step with the lowest position (the earlier in the
// list on a tie), when its settings hold a usable one; else "Add an enabled Open a website
// step before opening this task's browser." or the sentence that says what to fix.
Result<std::string> task_browser_starting_page(const std::vector<records::WorkerStep>& steps);

// A new ready profile for the worker at `starting_page`, bound to the worker. Requires: the
// caller's immediate transaction on `connection`.
Result<records::BrowserProfile> create_worker_browser_profile(store::Database& connection,
                                                              std::string_view worker_id,
                                                              std::string_view starting_page);

// The worker's assigned profile; a worker bound to none gets one made and bound. Fails
// with "Assigned browser session is missing" (bound to an id without a profile; nothing is
// made), the starting page's sentence, "Could not create worker browser" or store text.
// Requires: the caller holds an immediate transaction on `connection`.
Result<records::BrowserProfile> load_assigned_browser_session(store::Database& connection,
                                                              std::string_view worker_id);

// `load_assigned_browser_session` in its own immediate transaction, committed only with a
// successful answer. Requires: no transaction open on `connection`.
Result<records::BrowserProfile> resolve_worker_browser_profile(store::Database& connection,
                                                               std::string_view worker_id);

}  // namespace tovik::runs
