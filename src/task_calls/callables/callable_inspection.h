#pragma once
// What the reusable versions dialog offers an author: the places where a caller may put a
// value, the step outputs a version may return, the permissions the actions need and the
// versions already published; the JSON form of one published version; and the plain list
// of a task's versions that the library release form offers. Reads only.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/task_calls/callable_snapshot.h"
#include "store/sqlite/database.h"
#include "support/result.h"
#include "task_calls/callables/callable_version_store.h"
#include "task_calls/callables/plan_services.h"

namespace tovik::task_calls {

// The authoring view of `task_id` (keys `actions`, `appliedPlanVersionId`, `inputTargets`,
// `outputSources`, `permissions`, `plan`, `readiness`, `taskId`, `title`, `versionLimit`,
// `versions`), read inside one "BEGIN DEFERRED" transaction that it opens. A stored
// version that no longer loads fails the whole view with its text. Requires: no
// transaction open on `connection`.
Result<nlohmann::json> inspect_callable_source(store::Database& connection, std::string_view task_id,
                                               const PlanServices& services);

// {`createdAt`, `interface`, `permissions`, `pin`, `planVersionId`, `title`, `versionNumber`}.
nlohmann::json callable_version_to_json(const TaskCallableVersion& version, const records::Snapshot& snapshot);

// Every stored version of `task_id`, newest first, as {`number`, `pin`}; the snapshots are
// neither read nor proven, and a task without versions (or without a row) answers [].
Result<nlohmann::json> list_library_source_versions(store::Database& connection, std::string_view task_id);

}  // namespace tovik::task_calls
