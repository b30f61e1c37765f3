#pragma once
// Writing published callable versions: the plain store that a library installation uses,
// the reviewed publication of the authoring dialog inside one immediate transaction, and
// the two small queries both rely on. Rows are only ever inserted; the table's triggers
// refuse every update and delete.

#include <cstdint>
#include <string>
#include <string_view>

#include "records/task_calls/callable_snapshot.h"
#include "records/task_calls/callable_types.h"
#include "records/task_calls/permission_requirements.h"
#include "records/task_calls/task_interfaces.h"
#include "store/sqlite/database.h"
#include "support/result.h"
#include "task_calls/callables/plan_services.h"

namespace tovik::task_calls {

// One stored version: its pin and, as stored, its number and time. When the version id
// already existed these are the first publication's, not new ones.
struct TaskCallableVersion {
    records::CallableVersionPin pin;
    int64_t version_number = 0;
    int64_t created_at = 0;
};

// What the user reviewed before a publication: the task, the interface and permissions
// composed in the dialog, and the digest the preview answered for them.
struct CallableReview {
    std::string task_id;
    records::Interface interface;
    records::PermissionRequirements permissions;
    std::string expected_snapshot_digest;
};

// Whether a row with this id exists.
Result<bool> callable_version_exists(store::Database& connection, std::string_view version_id);

// One above the highest stored number of the task; 1 for its first version.
Result<int64_t> next_callable_version_number(store::Database& connection, std::string_view task_id);

// Stores `snapshot` under `version_id` on the caller's connection and transaction (it
// opens none): the identifier and time rules, the snapshot and publication checks and
// the dependency walk, then either the existing row with the same content or one new
// row with the task's next number. A version id that holds other content fails with
// "The pinned callable identity or digest does not match the stored version.".
Result<TaskCallableVersion> store_callable_version(store::Database& connection, std::string_view version_id,
                                                   int64_t created_at, const records::Snapshot& snapshot,
                                                   const PlanServices& services);

// The reviewed publication: inside one "BEGIN IMMEDIATE" transaction that it opens on
// `connection`, rebuilds the task's current snapshot from the store and refuses one whose
// digest is not the reviewed one ("This task changed while publishing. Review it again
// before publishing."), then stores as `store_callable_version` does and commits. A
// failure rolls everything back. Requires: no transaction open on `connection`.
Result<TaskCallableVersion> publish_reviewed_callable_version(store::Database& connection,
                                                              std::string_view version_id, int64_t created_at,
                                                              const records::Snapshot& snapshot,
                                                              const CallableReview& review,
                                                              const PlanServices& services);

// The library installation's way in: stores `snapshot` under a new id of kind "callable"
// on the caller's connection and transaction, and answers the stored version or the
// store's text unchanged.
Result<TaskCallableVersion> publish_callable_version(store::Database& connection, int64_t created_at,
                                                     const records::Snapshot& snapshot,
                                                     const PlanServices& services);

}  // namespace tovik::task_calls
