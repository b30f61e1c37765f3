#pragma once
// What a worker did, as its pages show it: a page of its runs (newest first), its recent
// step runs and step attempts, and its schedule events. Every listing
// only reads, on the caller's connection inside whatever transaction the caller holds,
// and fails with the store's text (a row that does not read included).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/results/result_views.h"
#include "records/runs/run_views.h"
#include "records/workers/worker_detail.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

struct WorkerRunPage {
    std::vector<records::WorkerRun> runs;
    std::optional<std::string> next_cursor;  // the last run's id when older runs exist
};

// The worker's runs by `started_at`, then id, both descending. Without `run_filter`: at
// most 30 runs older than the run `before` names (all runs without it), and the cursor of
// the next page. With it: every run that is the filter run or shares its workflow
// execution, and no cursor. A failed run still held by the worker's own browser carries
// that profile as `failedBrowserProfileId`.
Result<WorkerRunPage> query_worker_runs(store::Database& connection, std::string_view worker_id,
                                        std::optional<std::string_view> before,
                                        std::optional<std::string_view> run_filter);

// Step runs of the worker's runs, newest run first and by position within a run; at most
// 300 without a filter.
Result<std::vector<records::WorkerStepRun>> load_worker_step_runs(store::Database& connection,
                                                                  std::string_view worker_id,
                                                                  std::optional<std::string_view> run_filter);

// Step attempts of the worker's runs, newest run first, then by start and number; at most
// 600 without a filter.
Result<std::vector<records::WorkerStepAttempt>> load_worker_step_attempts(store::Database& connection,
                                                                          std::string_view worker_id,
                                                                          std::optional<std::string_view> run_filter);

// As the two listings above without a filter, limits included, but only of the runs that
// `page` (a page of query_worker_runs without a run filter) holds: the same records of
// those runs in the same order, and nothing read of any other run. Empty for a page
// without runs.
Result<std::vector<records::WorkerStepRun>> load_step_runs_of_page(store::Database& connection,
                                                                   std::string_view worker_id,
                                                                   const WorkerRunPage& page);
Result<std::vector<records::WorkerStepAttempt>> load_step_attempts_of_page(store::Database& connection,
                                                                           std::string_view worker_id,
                                                                           const WorkerRunPage& page);

// The worker's 12 newest delayed, retried and skipped scheduled starts, newest first;
// `scheduledFor` and `nextRunAt` are none when the metadata lacks them, holds no whole
// number there or does not read.
Result<std::vector<records::ScheduleEvent>> load_schedule_events(store::Database& connection,
                                                                 std::string_view worker_id);

// The state of the worker's latest run when it runs without a browser: {runId, status,
// resumeAt, error}, `call` for a run that took part in a task call (task_calls::
// load_run_call_link) and, for a paused run held by an open question of its current attempt,
// `questionId`; null when the latest run is not a browser-free one.
Result<nlohmann::json> load_worker_execution_status(store::Database& connection, std::string_view worker_id);

}  // namespace tovik::workers
