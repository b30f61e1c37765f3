#pragma once
// Whether a worker was installed from the task library: the one question the AI account
// rules, the step settings and the readiness checks all ask of `task_library_installations`.

#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::store {

// True when a library installation row names `worker_id`; the store's text on failure.
// Reads on the caller's connection (one index probe), inside its transaction if any.
Result<bool> worker_has_library_installation(Database& connection, std::string_view worker_id);

}  // namespace tovik::store
