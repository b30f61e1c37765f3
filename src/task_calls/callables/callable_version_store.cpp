#include "task_calls/callables/callable_version_store.h"

#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/ids.h"
#include "task_calls/callables/callable_contract.h"
#include "task_calls/callables/callable_dependencies.h"
#include "task_calls/callables/callable_limits.h"
#include "task_calls/callables/callable_snapshot_checks.h"
#include "task_calls/callables/callable_source.h"
#include "task_calls/callables/callable_versions.h"

namespace tovik::task_calls {

namespace {

Result<> check_version_identity(std::string_view version_id, int64_t created_at) {
    TRY(check_stable_identifier(version_id, "Callable version"));
    if (created_at < 1)
        return fail("Callable publication needs a valid creation time.");
    return {};
}

// The last steps that both ways of storing share, once the snapshot passed its checks:
// an existing id answers its stored version (which must hold this content), a new one
// gets the task's next number.
Result<TaskCallableVersion> insert_or_reuse(store::Database& connection, std::string_view version_id,
                                            int64_t created_at, const records::Snapshot& snapshot) {
    std::string digest = TRY(callable_snapshot_digest(snapshot));
    records::CallableVersionPin pin{snapshot.task_id, std::string(version_id), digest};
    if (TRY(callable_version_exists(connection, version_id))) {
        LoadedCallableVersion stored = TRY(load_pinned_callable_version(connection, pin));
        return TaskCallableVersion{std::move(pin), stored.version_number, stored.created_at};
    }
    int64_t number = TRY(next_callable_version_number(connection, snapshot.task_id));
    std::string text = TRY(canonical_callable_snapshot_json(snapshot));
    TRY(store::execute(connection,
                       "INSERT INTO task_callable_versions(id,task_id,version_number,digest,snapshot_json,created_at) "
                       "VALUES(?1,?2,?3,?4,?5,?6)",
                       version_id, snapshot.task_id, number, digest, text, created_at));
    return TaskCallableVersion{std::move(pin), number, created_at};
}

}  // namespace

Result<bool> callable_version_exists(store::Database& connection, std::string_view version_id) {
    return store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM task_callable_versions WHERE id=?1)",
                             version_id);
}

Result<int64_t> next_callable_version_number(store::Database& connection, std::string_view task_id) {
    return store::query_integer(
        connection, "SELECT COALESCE(MAX(version_number),0)+1 FROM task_callable_versions WHERE task_id=?1", task_id);
}

Result<TaskCallableVersion> store_callable_version(store::Database& connection, std::string_view version_id,
                                                   int64_t created_at, const records::Snapshot& snapshot,
                                                   const PlanServices& services) {
    TRY(check_version_identity(version_id, created_at));
    TRY(check_callable_snapshot(snapshot));
    TRY(check_callable_contract(snapshot, services));
    TRY(check_callable_dependencies(connection, snapshot));
    return insert_or_reuse(connection, version_id, created_at, snapshot);
}

Result<TaskCallableVersion> publish_reviewed_callable_version(store::Database& connection,
                                                              std::string_view version_id, int64_t created_at,
                                                              const records::Snapshot& snapshot,
                                                              const CallableReview& review,
                                                              const PlanServices& services) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    TRY(check_version_identity(version_id, created_at));
    TRY(check_callable_snapshot(snapshot));
    // The task is read again under the write lock, so a change made after the caller's
    // own comparison is refused rather than published under the reviewed digest.
    records::Snapshot current = TRY(build_current_callable_snapshot(connection, review.task_id, review.interface,
                                                                    review.permissions, services));
    if (TRY(callable_snapshot_digest(current)) != review.expected_snapshot_digest)
        return fail("This task changed while publishing. Review it again before publishing.");
    TRY(check_callable_contract(snapshot, services));
    TRY(check_callable_dependencies(connection, snapshot));
    TaskCallableVersion version = TRY(insert_or_reuse(connection, version_id, created_at, snapshot));
    TRY(transaction.commit());
    return version;
}

Result<TaskCallableVersion> publish_callable_version(store::Database& connection, int64_t created_at,
                                                     const records::Snapshot& snapshot,
                                                     const PlanServices& services) {
    return store_callable_version(connection, store::new_id("callable"), created_at, snapshot, services);
}

}  // namespace tovik::task_calls
