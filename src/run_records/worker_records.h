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

}  // namespace tovik::run_records
