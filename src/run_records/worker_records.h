#pragma once
// The writes of a worker's own record other than its status: creating it, pointing it at a
// plan version, its schedule fields and its template. Every function runs one statement on
// the caller's connection, inside the caller's transaction if it holds one, and answers the
// rows it changed; a failure is the store's text.

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::run_records {

// A draft worker with a manual schedule installed from the library, on plan version
// `plan_version_id`.
Result<std::int64_t> insert_library_draft_worker(store::Database& connection, std::string_view worker_id,
                                                 std::string_view name, std::string_view purpose,
                                                 std::optional<std::string_view> description, std::int64_t now,
                                                 std::string_view plan_version_id);
// Points the worker at plan version `plan_version_id` (or none) and stamps updated_at.
Result<std::int64_t> set_active_plan_version(store::Database& connection, std::string_view worker_id,
                                             std::optional<std::string_view> plan_version_id, std::int64_t now);
// Points the worker at plan version `plan_version_id` (or none), leaving updated_at as it is.
Result<std::int64_t> set_active_plan_version_quietly(store::Database& connection, std::string_view worker_id,
                                                     std::optional<std::string_view> plan_version_id);

// Creates the worker, or rewrites its definition (name, purpose, description, status,
// schedule, next run, browser profile, updated_at) when it exists; created_at and the
// template identity are written only by the insert.
Result<std::int64_t> upsert_worker(store::Database& connection, std::string_view worker_id, std::string_view name,
                                   std::string_view purpose, std::optional<std::string_view> description,
                                   std::string_view status, std::string_view schedule_type,
                                   std::string_view schedule_config, std::optional<std::int64_t> next_run_at,
                                   std::int64_t now, std::optional<std::string_view> browser_profile_id,
                                   std::optional<std::string_view> template_id,
                                   std::optional<std::int64_t> template_version);
// Gives the worker a daily schedule with its purpose, description and browser profile.
Result<std::int64_t> set_worker_daily_definition(store::Database& connection, std::string_view worker_id,
                                                 std::string_view purpose, std::string_view description,
                                                 std::string_view schedule_config,
                                                 std::optional<std::int64_t> next_run_at,
                                                 std::string_view browser_profile_id, std::int64_t now);
// Records the template the worker came from, only when it has none yet.
Result<std::int64_t> adopt_worker_template(store::Database& connection, std::string_view worker_id,
                                           std::string_view template_id, std::int64_t template_version);
// Moves the worker's next run, keeping its status.
Result<std::int64_t> set_worker_next_run(store::Database& connection, std::string_view worker_id,
                                         std::optional<std::int64_t> next_run_at, std::int64_t now);
// Removes every step run and run of the worker, step runs first.
Result<std::int64_t> delete_worker_runs(store::Database& connection, std::string_view worker_id);
// Removes the worker's own row; answers 0 when there was none.
Result<std::int64_t> delete_worker_record(store::Database& connection, std::string_view worker_id);
// The worker uses browser profile `profile_id`.
Result<std::int64_t> set_worker_browser_profile(store::Database& connection, std::string_view worker_id,
                                                std::string_view profile_id, std::int64_t now);

}  // namespace tovik::run_records
