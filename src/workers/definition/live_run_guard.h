#pragma once
// The one rule that a worker has at most one live run and a browser profile's website
// session serves at most one live run. Every place about to start, continue or change a
// worker's run, or to change or delete the worker itself, asks it first.

#include <optional>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

inline constexpr const char* k_session_in_use = "This website session is already being used by another worker.";

// Fails with "This worker already has a live run." when a run of the worker is running,
// paused, waiting or waiting for approval, and, when `browser_profile_id` is given, with
// `k_session_in_use` followed by " The task “{name}” is using it." when a live run holds
// that profile's session, both of kind ErrorKind::in_use; a store failure gives its error. Reads only, on the caller's
// connection. Requires: the caller holds an immediate transaction and makes its change in
// it, so that the check and the change happen under one write lock.
Result<> ensure_worker_free_to_run(store::Database& connection, std::string_view worker_id,
                                   std::optional<std::string_view> browser_profile_id);

}  // namespace tovik::workers
