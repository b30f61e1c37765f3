#pragma once
// The job application queue and guided-apply batches that a worker's task detail shows.

#include <string_view>
#include <vector>

#include "records/jobs/candidate_views.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::jobs {

// At most 200 of the worker's queue items: those being applied to first, then newest
// `created_at`, position and id. Fails with the store's text.
Result<std::vector<records::JobQueueItem>> load_job_application_queue(store::Database& connection,
                                                                      std::string_view worker_id);

// The worker's batches: active, ready and paused ones before the others, newest first
// within each. Fails with the store's text.
Result<std::vector<records::JobApplicationBatch>> list_job_application_batches(store::Database& connection,
                                                                               std::string_view worker_id);

}  // namespace tovik::jobs
