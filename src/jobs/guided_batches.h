#pragma once
// The three transactions of guided apply that move a worker's application batch: taking
// the next job up, recording the user's outcome for the job being applied to, and
// resuming a batch or one job that waited for information. The system submits nothing
// itself; these only record what the user says happened.

#include <optional>
#include <string>
#include <string_view>

#include "records/jobs/candidate_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::jobs {

// The rows of a worker's current application, for a query that selects from them with
// the worker as ?1 and the job as ?2: the active batch `b` naming the job, its "applying"
// item `i`, the "applying" queue row `q` of the batch's run, and each attempt `a` of that
// run holding the queue row's résumé. Add conditions with AND; end with the ORDER BY.
inline constexpr std::string_view k_current_application_rows =
    " FROM job_application_batches b "
    "JOIN job_application_batch_items i ON i.batch_id=b.id AND i.queue_item_id=b.current_queue_item_id "
    "JOIN job_application_queue q ON q.id=i.queue_item_id AND q.worker_id=b.worker_id "
    "AND q.worker_run_id=b.originating_run_id "
    "JOIN job_application_attempts a ON a.queue_item_id=q.id AND a.worker_run_id=q.worker_run_id "
    "AND a.tailored_resume_id=q.tailored_resume_id "
    "WHERE b.worker_id=?1 AND b.status='active' AND b.current_queue_item_id=?2 AND i.status='applying' "
    "AND q.status='applying' ";

// Makes the batch's next job current and "applying" (in the batch and in the queue) and
// answers its canonical address: an applying item first, then a ready one, then, with
// `include_needs_information`, one waiting for information; by position, then id within
// each; only `queue_item_id` when given. With nothing to take it closes the batch
// ("paused" while an item waits for information, else "completed") and answers none, or,
// with a `queue_item_id`, fails with "This job is no longer waiting. Refresh the
// application queue.". Opens no transaction: requires the caller's immediate one.
Result<std::optional<std::string>> advance_job_application_batch(store::Database& connection,
                                                                 std::string_view batch_id,
                                                                 bool include_needs_information,
                                                                 const std::optional<std::string>& queue_item_id);

// Records the user's outcome for the worker's current application and answers the address
// of the next job to open, or none (the batch paused or completed). Fails, changing
// nothing, with "Choose submitted, skipped, needs information, or pause.", "Use a reminder
// of up to 500 characters when pausing for information.", "That application is no longer
// current. Reopen Guided Apply." or the store's text. Requires: no transaction open.
Result<std::optional<std::string>> record_guided_application_outcome(store::Database& connection,
                                                                     const records::UpdateGuidedApplicationInput& input);

// Starts or resumes guided apply: without a job, the worker's active batch, else its
// oldest ready one, else its oldest paused one; with a job, that job when it waits for
// information or is the current one. Answers the address to open, or none when the chosen
// batch had nothing left and was completed. Fails, changing nothing, with "There are no
// prepared applications waiting.", "Choose Stop for now in the current application before
// resuming this job.", "This job is no longer waiting. Refresh the application queue." or
// the store's text. Requires: no transaction open.
Result<std::optional<std::string>> continue_guided_application_batch(store::Database& connection,
                                                                     std::string_view worker_id,
                                                                     const std::optional<std::string>& queue_item_id);

}  // namespace tovik::jobs
