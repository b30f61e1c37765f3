#pragma once
// The status transitions of a worker (workers.status with next_run_at and updated_at).
// Every function runs one statement on the caller's connection, inside the caller's
// transaction if it holds one, and answers the rows it changed (0 when the guard held
// the worker back); a failure is the store's text.

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::run_records {

// Holds the worker for the user: needs_attention, with no next run.
Result<std::int64_t> mark_worker_needs_attention(store::Database& connection, std::string_view worker_id,
                                                 std::int64_t now);
// The same, keeping the worker's next_run_at.
Result<std::int64_t> mark_worker_needs_attention_keeping_next_run(store::Database& connection,
                                                                  std::string_view worker_id, std::int64_t now);
// Holds the worker of run `run_id`, with no next run.
Result<std::int64_t> mark_run_worker_needs_attention(store::Database& connection, std::string_view run_id,
                                                     std::int64_t now);
// Holds the worker of run `run_id`, keeping its next_run_at.
Result<std::int64_t> mark_run_worker_needs_attention_keeping_next_run(store::Database& connection,
                                                                      std::string_view run_id, std::int64_t now);
// Holds every worker whose run has a child call waiting for review.
Result<std::int64_t> mark_workers_with_reviewed_calls_needing_attention(store::Database& connection, std::int64_t now);
// Pauses the worker with no next run, only when `when` is true.
Result<std::int64_t> pause_worker_when(store::Database& connection, std::string_view worker_id, std::int64_t now,
                                       bool when);
// A worker no longer held for the user is active again with `next_run_at`; only a worker in
// needs_attention changes.
Result<std::int64_t> release_worker_from_attention(store::Database& connection, std::string_view worker_id,
                                                   std::optional<std::int64_t> next_run_at, std::int64_t now);
// Active with `next_run_at`, whatever the worker's status was.
Result<std::int64_t> mark_worker_active(store::Database& connection, std::string_view worker_id,
                                        std::optional<std::int64_t> next_run_at, std::int64_t now);
// Sets status and next_run_at as the caller decided them.
Result<std::int64_t> set_worker_status(store::Database& connection, std::string_view worker_id, std::string_view status,
                                       std::optional<std::int64_t> next_run_at, std::int64_t now);
// Sets status and next_run_at, and last_run_at to `now` when `started` is true.
Result<std::int64_t> set_worker_status_after_run(store::Database& connection, std::string_view worker_id,
                                                 std::string_view status, std::optional<std::int64_t> next_run_at,
                                                 std::int64_t now, bool started);
// A run of the worker is under way (next_run_at and last_run_at stay).
Result<std::int64_t> mark_worker_running(store::Database& connection, std::string_view worker_id, std::int64_t now);
// The worker of run `run_id` has a run under way.
Result<std::int64_t> mark_run_worker_running(store::Database& connection, std::string_view run_id, std::int64_t now);
// A run of the worker started now: running, and last_run_at is `now`.
Result<std::int64_t> mark_worker_started(store::Database& connection, std::string_view worker_id, std::int64_t now);
// Pauses every worker that is active or running (a restored backup replays nothing); leaves
// updated_at as it is.
Result<std::int64_t> pause_every_scheduled_worker(store::Database& connection);

}  // namespace tovik::run_records
