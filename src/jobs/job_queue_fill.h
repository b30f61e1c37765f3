#pragma once
// Filling the job application queue from a run's saved job results.

#include <cstdint>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::jobs {

// Queues the run's saved "job_match" results with an http or https address, at most
// `limit` saved results with an address read (jobs or not), in (created_at, id) order;
// each gets the index of its result as its position and its job board. A result already
// queued for the worker keeps its row. Answers how many rows were added; an address that
// does not read fails with "A saved job has an unreadable web address". Writes on the
// caller's connection, inside the caller's transaction if any.
Result<std::int64_t> queue_run_job_results(store::Database& connection, std::string_view worker_id,
                                           std::string_view run_id, std::int64_t limit);

}  // namespace tovik::jobs
