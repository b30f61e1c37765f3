#pragma once
// The guided-apply batch of one worker run: the run's prepared application attempts
// gathered into one batch with one item per attempted job, in queue order.

#include <optional>
#include <string>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::jobs {

// Creates the batch of the worker and run when missing (status "ready"), adds an item
// ("ready", at the job's queue position) for every attempted job that has none, and
// recounts the batch: totals, completed items, and a completed batch with a ready item
// becomes "ready" again. Answers the batch id, or none (writing nothing) when the run has
// no attempt of the worker. Existing items keep their status. Runs on the caller's
// connection and opens no transaction; fails with the store's text, leaving what it wrote
// before the failure to the caller's transaction.
Result<std::optional<std::string>> ensure_job_application_batch(store::Database& connection,
                                                                std::string_view worker_id, std::string_view run_id);

}  // namespace tovik::jobs
