/*
 * Connects the app's commands to the code that inspects, previews, publishes and lists callable
 * versions. A handler reads its arguments if it has any, gets a connection from
 * open_for_workspace, and returns the called function's result as JSON. All the handlers take
 * their connection from that one function, which is what applies the caller check to each of them.
 * Failures are passed on unchanged through TRY or the returned result.
 */
#include "runs/calls/callable_commands.h"

#include <string>

#include <nlohmann/json.hpp>

#include "browser/local_workspace_caller.h"
#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "records/engine/json_forms.h"
#include "runs/calls/callable_catalog.h"
#include "store/sqlite/connection.h"
#include "store/time_and_ids/clock.h"
#include "task_calls/callables/callable_inspection.h"
#include "task_calls/callables/callable_source.h"
#include "task_calls/callables/callable_versions.h"
#include "task_calls/callables/installed_callable_versions.h"
#include "workers/plans/plan_validation.h"

namespace tovik::runs {

namespace {

// The caller is checked before the store is opened, so a refused page never gets a connection. A
// handler that opened the store directly would skip this check.
Result<store::Database> open_for_workspace(const ipc::CommandContext& context) {
    TRY(browser::require_local_workspace_caller(context.webview_label, context.page_url));
    return store::open_database();
}

Result<nlohmann::json> inspect_task_callable(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto task_id = TRY(args.required<std::string>("taskId"));
    store::Database connection = TRY(open_for_workspace(context));
    return task_calls::inspect_callable_source(connection, task_id, workers::plan_services());
}

Result<nlohmann::json> list_callable_targets(const ipc::CommandArgs&, const ipc::CommandContext& context) {
    store::Database connection = TRY(open_for_workspace(context));
    return list_callable_catalog(connection);
}

// Builds and returns a snapshot for the interface and permissions given; publishing is a separate
// command with its own input.
Result<nlohmann::json> preview_task_callable(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto task_id = TRY(args.required<std::string>("taskId"));
    auto interface = TRY(args.required<records::Interface>("interface"));
    auto permissions = TRY(args.required<records::PermissionRequirements>("permissions"));
    store::Database connection = TRY(open_for_workspace(context));
    records::Snapshot snapshot = TRY(task_calls::preview_callable_snapshot(connection, task_id, interface, permissions,
                                                                           workers::plan_services()));
    // Computed from the same snapshot that is returned below, so the two belong together.
    std::string digest = TRY(task_calls::callable_snapshot_digest(snapshot));
    // Both readiness flags are fixed values, not the outcome of a check. For stored versions,
    // list_callable_catalog works out whether they can run.
    return nlohmann::json{{"digest", digest},
                          {"readiness", {{"definitionsAvailable", true}, {"executionAvailable", false}}},
                          {"snapshot", records::to_value(snapshot)}};
}

Result<nlohmann::json> publish_task_callable(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto input = TRY(args.required_without_repeats<task_calls::PublishTaskCallableInput>("input"));
    store::Database connection = TRY(open_for_workspace(context));
    // The call returns the version together with its snapshot, so the answer is built without
    // loading them again. The time is passed in, read once for this publication.
    task_calls::PublishedCallable published = TRY(
        task_calls::publish_task_callable_version(connection, input, store::now_ms(), workers::plan_services()));
    return task_calls::callable_version_to_json(published.version, published.snapshot);
}

Result<nlohmann::json> get_task_callable_version(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto pin = TRY(args.required<records::CallableVersionPin>("pin"));
    store::Database connection = TRY(open_for_workspace(context));
    // The inner TRY returns a load failure before the conversion, so to_value is only given a
    // loaded version.
    return records::to_value(TRY(task_calls::load_task_callable_version(connection, pin, workers::plan_services())));
}

Result<nlohmann::json> list_library_source_versions(const ipc::CommandArgs& args,
                                                    const ipc::CommandContext& context) {
    auto worker_id = TRY(args.required<std::string>("workerId"));
    store::Database connection = TRY(open_for_workspace(context));
    return task_calls::list_library_source_versions(connection, worker_id);
}

}  // namespace

// The names are what callers use to reach the handlers, so they must stay in step with the
// callers. Commands that only read are marked StoreUse::reads; publishing stores a version and
// therefore goes without the mark. A handler changed so that it writes must lose it too.
void register_callable_commands(ipc::CommandTable& table) {
    table.add("inspect_task_callable", ipc::Execution::synchronous, inspect_task_callable, ipc::StoreUse::reads);
    table.add("list_callable_targets", ipc::Execution::synchronous, list_callable_targets, ipc::StoreUse::reads);
    table.add("preview_task_callable", ipc::Execution::synchronous, preview_task_callable, ipc::StoreUse::reads);
    table.add("publish_task_callable", ipc::Execution::synchronous, publish_task_callable);
    table.add("get_task_callable_version", ipc::Execution::synchronous, get_task_callable_version,
              ipc::StoreUse::reads);
    table.add("list_library_source_versions", ipc::Execution::synchronous, list_library_source_versions,
              ipc::StoreUse::reads);
}

}  // namespace tovik::runs
