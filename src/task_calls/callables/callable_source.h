#pragma once
// A task as its author publishes it for calls: the applied plan and the actions that carry
// it, read from the store and refused when they cannot be frozen; the snapshot built from
// them with a composed interface and permissions; its preview; and the reviewed
// publication that the publish command runs. Reads the caller's connection only, except
// the publication, which writes through the version store.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/engine/record_declaration.h"
#include "records/marketplace/portable_task.h"
#include "records/task_calls/callable_snapshot.h"
#include "records/task_calls/permission_requirements.h"
#include "records/task_calls/task_interfaces.h"
#include "store/sqlite/database.h"
#include "support/result.h"
#include "task_calls/callables/callable_version_store.h"
#include "task_calls/callables/plan_services.h"

namespace tovik::task_calls {

// The task's applied plan and the worker steps its plan steps name, frozen for reuse.
struct AppliedCallableSource {
    std::string plan_version_id;
    std::string title;
    nlohmann::json plan;  // the applied plan with its run state removed
    std::vector<records::ActionSnapshot> actions;  // worker-step order: position, then id
};

// The publish command's input, read strictly (unknown and repeated keys are refused).
struct PublishTaskCallableInput {
    std::string task_id;
    std::string expected_snapshot_digest;
    records::Interface interface;
    records::PermissionRequirements permissions;
};

// The applied plan and actions of `task_id` on the caller's connection and transaction,
// or the first reason they cannot be frozen.
Result<AppliedCallableSource> load_applied_callable_source(store::Database& connection, std::string_view task_id);

// The task's current snapshot for the composed interface and permissions, passed through
// the complete callable contract check. Reads only, on the caller's transaction.
Result<records::Snapshot> build_current_callable_snapshot(store::Database& connection, std::string_view task_id,
                                                          const records::Interface& interface,
                                                          const records::PermissionRequirements& permissions,
                                                          const PlanServices& services);

// `build_current_callable_snapshot` inside one "BEGIN DEFERRED" transaction of its own.
// Requires: no transaction open on `connection`.
Result<records::Snapshot> preview_callable_snapshot(store::Database& connection, std::string_view task_id,
                                                    const records::Interface& interface,
                                                    const records::PermissionRequirements& permissions,
                                                    const PlanServices& services);

struct PublishedCallable {
    TaskCallableVersion version;
    records::Snapshot snapshot;
};

// The publish command's work: the current snapshot must still have the reviewed digest
// ("This task or its interface changed after review. Preview the current version before
// publishing."); it is then published under "callable:" and its digest at `now_ms`.
// Publishing the same reviewed content again answers the version stored the first time.
Result<PublishedCallable> publish_task_callable_version(store::Database& connection,
                                                        const PublishTaskCallableInput& input, int64_t now_ms,
                                                        const PlanServices& services);

// Refuses unknown keys.
const records::RecordSpec& record_spec(std::type_identity<PublishTaskCallableInput>);

}  // namespace tovik::task_calls
