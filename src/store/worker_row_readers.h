#pragma once
// Row readers of the worker queries: the worker summary that every worker list and
// detail starts from, the worker's executable steps, and the lines of the activity log.
// Each reads its columns in a fixed order and fails with the first bad column's text
// (statement.h); the queries themselves belong to their owners.

#include <string>

#include "records/result_views.h"
#include "records/worker_records.h"
#include "store/statement.h"
#include "support/result.h"

namespace tovik::store {

// One row of the worker summary query, whose columns are: 0 id, 1 name, 2 purpose,
// 3 description, 4 status, 5 schedule_type, 6 schedule_config, 7 next_run_at,
// 8 last_run_at, 9 created_at, 10 updated_at, 11 the recent result count,
// 12 browser_profile_id, 13 the current live run as JSON object text (or NULL),
// 14 template_id, 15 template_version, 16 the schedule retry's retry_at and 17 its advice
// (both NULL without a retry row). Columns are read in the order 0, 14, 15, 1 to 12, 16,
// 17 (only when 16 holds a value), 13. A current run that is not JSON is no current run.
Result<records::Worker> read_worker_summary_row(const Row& row);

// The JSON object {"retryAt": ..., "advice": ...} that stands under a worker's
// `scheduleDelay` key.
std::string serialize_worker_schedule_delay(const records::ScheduleDelay& delay);

// One row of "SELECT id, worker_id, position, step_type, label, config_json, is_enabled,
// created_at, updated_at FROM worker_steps ...", read in column order. `is_enabled` is
// an INTEGER; any value other than 0 is enabled. `config_json` is not parsed.
Result<records::WorkerStep> read_worker_step_row(const Row& row);

// One row of "SELECT e.id, e.worker_id, e.worker_run_id, w.name, e.event_type,
// e.message, e.metadata_json, e.created_at FROM activity_events e LEFT JOIN workers w
// ...", read in column order. `metadata_json` is not parsed.
Result<records::ActivityEvent> read_activity_event_row(const Row& row);

}  // namespace tovik::store
