#pragma once
// Reading the job application queue a page at a time, newest first, and the saved result
// behind one queued job.

#include <optional>
#include <string_view>

#include "records/jobs/job_application_queue.h"
#include "records/results/result_views.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::jobs {

// At most 12 of the worker's queue rows after `before`, newest `created_at` first, then
// position, then id; with `active_only` none that is submitted or skipped, with a
// `query` trimmed and non-empty only those whose title or company holds it without regard to case.
// The cursor of the next page is set when a 13th row exists. Reads through the browse
// index, so a deep page costs what the first does. Fails with "Search with 256 characters
// or fewer." or the store's text.
Result<records::JobApplicationQueuePage> job_application_queue_page(
    store::Database& connection, std::string_view worker_id, std::string_view query, bool active_only,
    const std::optional<records::JobApplicationQueueCursor>& before);

// The saved result behind the worker's queue item; "This job is no longer in the
// application queue." without one.
Result<records::WorkerResult> get_job_queue_result(store::Database& connection, std::string_view worker_id,
                                                   std::string_view queue_id);

}  // namespace tovik::jobs
