#pragma once
// The worker queries and their row readers: the worker summary that every worker list and
// detail starts from, the worker's executable steps, and the lines of the activity log.
// Each reader reads its columns in a fixed order and fails with the first bad column's
// text (statement.h). The select_ functions read on the caller's connection, inside
// whatever transaction it holds, and fail with the store's text of the statement or of
// the first bad row.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/results/result_views.h"
#include "records/workers/worker_records.h"
#include "store/sqlite/database.h"
#include "store/sqlite/statement.h"
#include "support/result.h"

namespace tovik::store {

// The summary of one worker row `w` with its schedule retry `q`, every column filled:
// "SELECT ... FROM workers w LEFT JOIN worker_schedule_retries q ...", ending in a space,
// to which the caller appends "WHERE w.id=?1".
extern const std::string_view k_worker_summary_select;

// The whole worker list with ?1 the status to keep (NULL keeps all), in the list's order:
// the same columns as k_worker_summary_select, but the current run (13) and the schedule
// retry (16, 17) are NULL, for select_live_runs_by_worker and the retry rows to fill.
extern const std::string_view k_worker_list_query;

// The current run of each worker that has a live run, by worker id: the object of column
// 13 of k_worker_summary_select for the worker's newest live run. A run whose object is
// not JSON gives that worker none.
Result<std::unordered_map<std::string, nlohmann::json>> select_live_runs_by_worker(Database& connection);

// One row of k_worker_summary_select or k_worker_list_query, whose columns are: 0 id, 1 name, 2 purpose,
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

// The steps of `worker_id` in position order, then by id.
Result<std::vector<records::WorkerStep>> select_worker_steps(Database& connection, std::string_view worker_id);

// One row of "SELECT e.id, e.worker_id, e.worker_run_id, w.name, e.event_type,
// e.message, e.metadata_json, e.created_at FROM activity_events e LEFT JOIN workers w
// ...", read in column order. `metadata_json` is not parsed.
Result<records::ActivityEvent> read_activity_event_row(const Row& row);

// The newest `limit` lines of the activity log, newest first, with their workers' names.
Result<std::vector<records::ActivityEvent>> select_activity_events(Database& connection, std::int64_t limit);

}  // namespace tovik::store
