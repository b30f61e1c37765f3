#pragma once
// Reading workers and their steps from the store, and the vocabulary of worker statuses
// and schedule types. Every query runs on the caller's connection, inside whatever
// transaction the caller holds, and only reads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/workers/worker_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

// The summaries of all workers, or of those whose status equals `status` exactly, ordered
// running, needs_attention, failed, then the rest, each group by most recent update. Only
// reads, on the caller's connection, in three statements: hold a read transaction for a
// list whose current runs and delays agree with its rows. Fails with the store's text.
Result<std::vector<records::Worker>> query_worker_summaries(store::Database& connection,
                                                            std::optional<std::string_view> status);

// The summary of the worker whose id equals `worker_id` exactly, read by its key (the same
// columns as query_worker_summaries); none when there is no such worker. Only reads, on
// the caller's connection; fails with the store's text.
Result<std::optional<records::Worker>> query_worker_summary(store::Database& connection,
                                                            std::string_view worker_id);

// The worker's steps, disabled ones included, ordered by position, then id.
Result<std::vector<records::WorkerStep>> load_worker_steps(store::Database& connection,
                                                           std::string_view worker_id);

// One past the highest position of the worker's steps, 0 without steps. A failing query
// also gives 0.
int64_t next_worker_step_position(store::Database& connection, std::string_view worker_id);

Result<bool> worker_exists(store::Database& connection, std::string_view worker_id);
// Whether a worker has exactly this name.
Result<bool> worker_name_exists(store::Database& connection, std::string_view name);

struct WorkerScheduleSettings {
    std::string schedule_type;
    std::string schedule_config;  // JSON text as stored
};
// Fails with the store's text, its no-row text for an unknown worker included.
Result<WorkerScheduleSettings> worker_schedule_settings(store::Database& connection, std::string_view worker_id);

// "draft", "active", "paused", "failed", "running" or "needs_attention", exactly.
bool is_known_worker_status(std::string_view status);
// "manual", "once", "daily", "hourly", "weekly", "weekdays", "interval" or "recurrence".
bool is_supported_schedule_type(std::string_view schedule_type);

}  // namespace tovik::workers
