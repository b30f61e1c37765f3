#pragma once
// The run history query's columns and their row reader: every list of runs that the
// system shows or inspects selects these columns and reads its rows into `WorkerRun`
// records here.

#include <string_view>

#include "records/runs/run_views.h"
#include "store/sqlite/statement.h"
#include "support/result.h"

namespace tovik::store {

// "SELECT <the columns read_worker_run_row reads> FROM worker_runs r", ending in a line
// break: each run listing appends its own WHERE, ORDER BY and LIMIT over the runs `r`.
extern const std::string_view k_worker_run_select;

// One row of k_worker_run_select, whose columns are: 0 id, 1 worker_id, 2 status,
// 3 started_at, 4 completed_at, 5 trigger_type, 6 execution_mode, 7 error_summary,
// 8 failed_step_label, 9 scheduled_for, 10 screenshot_path, 11 screenshot_metadata_json,
// 12 plan_version_id, 13 requested_execution_location, 14 resolved_execution_location,
// 15 execution_host_type, 16 execution_host_id, 17 execution_target_validation_json,
// 18 handoff_state, 19 cancellation_state, 20 capability_resolution_json,
// 21 connection_resolution_json, 22 workflow_execution_id, 23 resume_at, 24 created_at,
// 25 plan_json_snapshot, 26 runtime_kind, 27 campaign_occurrence_id and 28 the campaign
// id of the run's campaign input (NULL unless it is a JSON string).
// Columns are read in the order 27, 28, 26, 0 to 12, 25, 13 to 24, so of several bad
// columns the first in that order is reported. The run has a campaign origin only when
// both the occurrence id and the campaign id are present and not empty. JSON columns
// stay text, and `failed_browser_profile_id` is left for the query's owner to fill.
Result<records::WorkerRun> read_worker_run_row(const Row& row);

}  // namespace tovik::store
