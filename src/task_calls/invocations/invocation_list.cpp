/*
 * Builds the JSON list of the calls a run takes part in, as parent or as child.
 * list_task_call_invocations collects the ids first, then loads each call, adds its title, child
 * status and parent task, and asks called_definition for the pinned version. Failures are handled
 * in two ways: one while reading the call itself ends the whole list, while an unreadable
 * definition is reported inside its own entry and the list goes on.
 */
#include "task_calls/invocations/invocation_list.h"

#include <nlohmann/json.hpp>

#include "records/engine/json_forms.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "task_calls/callables/callable_versions.h"

namespace tovik::task_calls {

namespace {

// What an entry shows beyond the invocation's own fields. The title is the task's current name,
// which may differ from the title stored in the pinned version.
struct ListedCall {
    std::string title;
    std::optional<std::string> error;
    std::string child_status;
};

Result<ListedCall> read_listed_call_row(const store::Row& row) {
    return ListedCall{TRY(row.text(0)), TRY(row.optional_text(1)), TRY(row.text(2))};
}

// The called version's interface, title and number, or why it cannot be read.
Result<nlohmann::json> called_definition(store::Database& connection, const TaskCallInvocation& invocation) {
    records::CallableVersionPin pin{invocation.task_id, invocation.version_id, invocation.version_digest};
    auto loaded = TRY(load_pinned_callable_version(connection, pin));
    // Looked up by the same three pin values, so the number belongs to the version just loaded.
    auto number = TRY(store::query_integer(
        connection, "SELECT version_number FROM task_callable_versions WHERE id=?1 AND task_id=?2 AND digest=?3",
        pin.version_id, pin.task_id, pin.digest));
    nlohmann::json definition = nlohmann::json::object();
    definition["interface"] = records::to_value(loaded.snapshot.interface);
    definition["title"] = loaded.snapshot.title;
    definition["versionNumber"] = number;
    return definition;
}

}  // namespace

// The three values that pin the called version are grouped under "target"; the other fields stay
// flat. The frozen copy is not part of this view.
nlohmann::json task_call_invocation_to_json(const TaskCallInvocation& invocation) {
    nlohmann::json target = nlohmann::json::object();
    target["taskId"] = invocation.task_id;
    target["versionId"] = invocation.version_id;
    target["digest"] = invocation.version_digest;
    nlohmann::json view = nlohmann::json::object();
    view["id"] = invocation.id;
    view["parentRunId"] = invocation.parent_run_id;
    view["parentStepRunId"] = invocation.parent_step_run_id;
    view["parentAttempt"] = invocation.parent_attempt;
    view["parentProfileId"] = invocation.parent_profile_id;
    view["childRunId"] = invocation.child_run_id;
    view["childProfileId"] = invocation.child_profile_id;
    view["rootRunId"] = invocation.root_run_id;
    view["depth"] = invocation.depth;
    view["target"] = std::move(target);
    view["status"] = invocation.status;
    view["failureBehavior"] = invocation.failure_behavior;
    return view;
}

Result<nlohmann::json> list_task_call_invocations(store::Database& connection, std::string_view run_id) {
    // Oldest first, with the id settling equal times so that the order is stable. A run with 30
    // calls gets its first 25. A run that is itself a child and also calls others sees both kinds
    // in one list.
    auto ids = TRY(connection.prepare(
        "SELECT id FROM task_call_invocations WHERE parent_run_id=?1 OR child_run_id=?1 ORDER BY created_at,id "
        "LIMIT 25"));
    TRY(ids.bind_all(run_id));
    // The ids are gathered in full before the loop runs further queries for each of them.
    auto invocation_ids = TRY(store::list_rows(ids, [](const store::Row& row) { return row.text(0); }));

    nlohmann::json calls = nlohmann::json::array();
    for (const std::string& id : invocation_ids) {
        TaskCallInvocation invocation = TRY(load_task_call_invocation(connection, id));
        // The left join keeps a call whose task row is gone, under the title 'Removed task'. The
        // join to the child run is strict: without that run no row comes back, and the list is
        // refused below.
        auto listed = TRY(store::query_row(
            connection,
            "SELECT COALESCE(w.name,'Removed task'),i.error_message,r.status FROM task_call_invocations i JOIN "
            "worker_runs r ON r.id=i.child_run_id LEFT JOIN workers w ON w.id=i.task_id WHERE i.id=?1",
            read_listed_call_row, id));
        if (!listed)
            return fail("This callable invocation is unavailable");
        // A missing parent run is tolerated and gives a null "parentTaskId".
        auto parent_task = TRY(store::query_row(
            connection, "SELECT worker_id FROM worker_runs WHERE id=?1",
            [](const store::Row& row) { return row.text(0); }, invocation.parent_run_id));

        nlohmann::json call = nlohmann::json::object();
        call["childStatus"] = listed->child_status;
        call["error"] = listed->error ? nlohmann::json(*listed->error) : nlohmann::json(nullptr);
        call["invocation"] = task_call_invocation_to_json(invocation);
        call["parentTaskId"] = parent_task ? nlohmann::json(*parent_task) : nlohmann::json(nullptr);
        call["title"] = listed->title;
        // Kept as a Result instead of being unwrapped with TRY, so a version that cannot be loaded
        // does not end the list.
        auto definition = called_definition(connection, invocation);
        call["definition"] = definition ? std::move(*definition) : nlohmann::json(nullptr);
        // One of "definition" and "definitionError" is null in each entry, so a reader can tell
        // from either which case applies.
        call["definitionError"] = definition ? nlohmann::json(nullptr) : nlohmann::json(definition.error());
        calls.push_back(std::move(call));
    }
    return calls;
}

}  // namespace tovik::task_calls
