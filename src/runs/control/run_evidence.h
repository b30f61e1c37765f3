#pragma once
// Looking back at what a worker did: a page of its runs, and everything one run (or one
// workflow execution) left behind.

#include <optional>
#include <string_view>
#include <vector>

#include "records/runs/run_views.h"
#include "records/workers/worker_detail.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// The worker's runs older than the run `before` names (the newest without it), at most 30,
// with the cursor of the next page. One statement through the worker's run index, so a page
// costs what it shows. Opens its own connection.
Result<records::RunHistoryPage> list_worker_run_history(std::string_view worker_id,
                                                        std::optional<std::string_view> before);

// The runs, step runs, attempts, results and task calls of the run or workflow execution
// that `run_id` names, read in one snapshot on a connection of its own; "That run is no
// longer available for this task" when it names no run of the worker.
Result<records::RunEvidence> get_worker_run_evidence(std::string_view worker_id, std::string_view run_id);

}  // namespace tovik::runs
