#pragma once
// Home's recovery entries: for each task that failed or needs attention, the schedule
// review its recurrence asked for or the review of its newest run, read for the whole
// list in one statement however many such tasks there are.

#include <vector>

#include "records/workers/worker_detail.h"
#include "records/workers/worker_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

// One entry per failed worker and per worker that needs attention, in list order: the
// schedule review a recurrence that lost its next run asked for, else its newest run.
// The facts of every such worker of the store are read in one statement; a worker of
// `workers` whose row the store no longer holds as the list does (a list read outside
// the caller's transaction) is read alone, so each entry follows the list it is given.
// Runs on the caller's connection; the first failing read ends it with its text.
Result<std::vector<records::TaskRecoveryEntry>> collect_task_recovery_entries(
    store::Database& connection, const std::vector<records::Worker>& workers);

}  // namespace tovik::workers
