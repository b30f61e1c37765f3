/*
 * Turns a task's applied plan and stored actions into a snapshot and publishes it under the digest
 * the author reviewed. load_applied_callable_source reads and cross-checks the rows,
 * build_current_callable_snapshot adds the interface and permissions and proves the contract, and
 * preview_callable_snapshot wraps both in one read transaction. Publishing goes through the same
 * preview again, compares digests and only then stores. The first two functions open no
 * transaction, so a caller who needs their queries to see one state must hold one; the preview
 * opens its own.
 */
#include "task_calls/callables/callable_source.h"

#include <set>
#include <utility>

#include "json/parse.h"
#include "records/engine/json_forms.h"
#include "records/workers/plan_definition.h"
#include "store/row_readers/worker_row_readers.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "task_calls/callables/callable_contract.h"
#include "task_calls/callables/callable_versions.h"
#include "task_calls/callables/installed_callable_versions.h"
#include "task_calls/callables/plan_read_backs.h"

namespace tovik::task_calls {

namespace {

// check_callable_snapshot sets the same number for the whole snapshot, so a plan just below it can
// load here and still be too large there once actions and interface are added.
constexpr size_t k_largest_plan = 2097152;
// Measured on the stored text, whereas the limit of the same size in check_actions is measured on
// compact JSON.
constexpr size_t k_largest_action_settings = 262144;

struct AppliedWorker {
    std::string name;
    std::optional<std::string> plan_version_id;
};

struct AppliedPlanRow {
    std::string worker_id;
    std::string status;
    std::string plan_json;
};

}  // namespace

const records::RecordSpec& record_spec(std::type_identity<PublishTaskCallableInput>) {
    using R = PublishTaskCallableInput;
    using namespace records;
    // Built on the first call and shared afterwards. Unknown keys are refused, so a misspelt key
    // is reported instead of being ignored.
    static const RecordSpec spec = make_record_spec(
        "PublishTaskCallableInput",
        {
            required<&R::task_id>("taskId"),
            required<&R::expected_snapshot_digest>("expectedSnapshotDigest"),
            required<&R::interface>("interface"),
            required<&R::permissions>("permissions"),
        },
        UnknownKeys::refuse);
    return spec;
}

Result<AppliedCallableSource> load_applied_callable_source(store::Database& connection, std::string_view task_id) {
    TRY(require_task_installed(connection, task_id));
    std::optional<AppliedWorker> worker = TRY(store::query_row(
        connection, "SELECT name,active_plan_version_id FROM workers WHERE id=?1",
        [](const store::Row& row) -> Result<AppliedWorker> {
            return AppliedWorker{TRY(row.text(0)), TRY(row.optional_text(1))};
        },
        task_id));
    if (!worker)
        return fail("This task is not installed locally. Restore or install it before using its callable versions.");
    // Has to come before the next query, which dereferences the optional as its key.
    if (!worker->plan_version_id)
        return fail("Apply a valid task plan before publishing a reusable version.");
    std::optional<AppliedPlanRow> applied = TRY(store::query_row(
        connection, "SELECT worker_id,status,plan_json FROM responsibility_plan_versions WHERE id=?1",
        [](const store::Row& row) -> Result<AppliedPlanRow> {
            return AppliedPlanRow{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2))};
        },
        *worker->plan_version_id));
    if (!applied)
        return fail("The applied plan is missing. Review and apply the task again.");
    // The id in the task's row is not proof enough: the plan row must name the same task and still
    // be active. The task id inside the plan's JSON is compared separately below.
    if (applied->worker_id != task_id || applied->status != "active")
        return fail("The applied plan does not belong to this task or is no longer active.");
    // The size is tested before parsing, so an oversized text is never turned into a JSON value.
    if (applied->plan_json.size() > k_largest_plan)
        return fail("The applied plan exceeds the reusable snapshot limit.");
    auto parsed = json::parse(applied->plan_json);
    if (!parsed)
        return fail("The applied plan is unreadable. Review the task before publishing.");
    // From here on only the stripped value counts: it is checked, read as a plan and frozen into
    // the snapshot.
    nlohmann::json plan_value = strip_plan_run_state(std::move(*parsed));
    TRY(check_reusable_definition_value(plan_value));
    // The typed form serves to prove the plan complete and to reach its step ids; the snapshot
    // keeps the JSON value.
    auto plan = records::read_from_value<records::ResponsibilityPlanDefinition>(plan_value);
    if (!plan)
        return fail("The applied plan is incomplete: " + plan.error());
    if (plan->worker_id != task_id)
        return fail("The saved plan content belongs to a different task.");

    // A set, so an id named by two steps counts once. The comparison of sizes at the end relies on
    // that.
    std::set<std::string, std::less<>> named;
    for (const records::ResponsibilityPlanStep& step : plan->steps)
        named.insert(step.worker_step_ids.begin(), step.worker_step_ids.end());
    std::vector<records::WorkerStep> steps = TRY(store::select_worker_steps(connection, task_id));
    // An enabled action outside the plan stops the load, while a disabled one is left out by the
    // loop below.
    for (const records::WorkerStep& step : steps)
        if (step.is_enabled && !named.contains(step.id))
            return fail("An enabled action is missing from the applied plan. Review the task before publishing.");

    AppliedCallableSource source{*worker->plan_version_id, worker->name, std::move(plan_value), {}};
    for (records::WorkerStep& step : steps) {
        if (!named.contains(step.id))
            continue;
        if (step.config_json.size() > k_largest_action_settings)
            return fail(step.label + " has oversized action settings.");
        auto settings = json::parse(step.config_json);
        if (!settings)
            return fail(step.label + " has unreadable action settings.");
        TRY(check_reusable_definition_value(*settings));
        // The moves come last because the checks and refusal texts above still read the step's id,
        // label and settings.
        source.actions.push_back({std::move(step.id), step.position, std::move(step.step_type), std::move(step.label),
                                  std::move(*settings), step.is_enabled});
    }
    // Only this task's rows were selected, so an id that has no row or belongs to another task
    // adds no action. A plan naming 5 ids of which 4 were found gives 4 against 5 and is refused.
    if (source.actions.size() != named.size())
        return fail("The applied plan references an action that is missing or belongs to another task.");
    return source;
}

Result<records::Snapshot> build_current_callable_snapshot(store::Database& connection, std::string_view task_id,
                                                          const records::Interface& interface,
                                                          const records::PermissionRequirements& permissions,
                                                          const PlanServices& services) {
    AppliedCallableSource source = TRY(load_applied_callable_source(connection, task_id));
    records::Snapshot snapshot;
    // The only schema version that check_callable_snapshot accepts.
    snapshot.schema_version = 1;
    snapshot.task_id = std::string(task_id);
    snapshot.plan_version_id = std::move(source.plan_version_id);
    snapshot.title = std::move(source.title);
    snapshot.plan = std::move(source.plan);
    snapshot.actions = std::move(source.actions);
    snapshot.interface = interface;
    snapshot.permissions = permissions;
    // Runs last because the contract is judged on the complete snapshot.
    TRY(check_callable_contract(snapshot, services));
    return snapshot;
}

Result<records::Snapshot> preview_callable_snapshot(store::Database& connection, std::string_view task_id,
                                                    const records::Interface& interface,
                                                    const records::PermissionRequirements& permissions,
                                                    const PlanServices& services) {
    // All the reads below see one state of the database, so the plan and the actions cannot come
    // from two different moments. SQLite does not nest BEGIN, so the caller must have no
    // transaction open.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Deferred));
    records::Snapshot snapshot =
        TRY(build_current_callable_snapshot(connection, task_id, interface, permissions, services));
    TRY(transaction.commit());
    return snapshot;
}

Result<PublishedCallable> publish_task_callable_version(store::Database& connection,
                                                        const PublishTaskCallableInput& input, int64_t now_ms,
                                                        const PlanServices& services) {
    // The snapshot is rebuilt from the database, not taken from the caller. The preview's
    // transaction has ended before the publishing call uses the same connection.
    records::Snapshot snapshot =
        TRY(preview_callable_snapshot(connection, input.task_id, input.interface, input.permissions, services));
    std::string digest = TRY(callable_snapshot_digest(snapshot));
    // A change to the plan, an action or the interface since the review shows up as another digest
    // and stops the publication before anything is stored.
    if (digest != input.expected_snapshot_digest)
        return fail("This task or its interface changed after review. Preview the current version before publishing.");
    CallableReview review{input.task_id, input.interface, input.permissions, input.expected_snapshot_digest};
    // The id is derived from the digest, so equal content leads to the same id. A negative time
    // such as -5 is passed on as 0.
    TaskCallableVersion version = TRY(publish_reviewed_callable_version(
        connection, "callable:" + digest, now_ms < 0 ? 0 : now_ms, snapshot, review, services));
    // The snapshot can be moved only now, since the publishing call above still needed it.
    return PublishedCallable{std::move(version), std::move(snapshot)};
}

}  // namespace tovik::task_calls
