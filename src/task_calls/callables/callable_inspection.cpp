/*
 * Builds the JSON views from which a callable interface is put together: what a caller may fill,
 * what may be returned, which permissions are needed and which versions exist. Inspection loads
 * the applied source once, derives input targets and output sources from its plan and actions,
 * refines the item types from a past run, and adds the stored versions, all inside one
 * transaction. The targets and sources are filtered by the step type table and the plan's state,
 * so unsuitable ones are left out instead of reported. A lighter listing returns only pins and
 * numbers.
 */
#include "task_calls/callables/callable_inspection.h"

#include <algorithm>
#include <ranges>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/value_equality.h"
#include "records/engine/json_forms.h"
#include "records/workers/plan_definition.h"
#include "records/workers/step_type.h"
#include "steps/step_type_table.h"
#include "store/row_readers/task_call_row_readers.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "task_calls/callables/callable_contract.h"
#include "task_calls/callables/callable_source.h"
#include "task_calls/callables/installed_callable_versions.h"
#include "task_calls/callables/observed_item_type.h"
#include "task_calls/callables/plan_action_correspondence.h"
#include "task_calls/invocations/json_pointer.h"
#include "task_calls/invocations/source_receipts.h"
#include "store/sqlite/query.h"

namespace tovik::task_calls {

namespace {

// Reported to the reader as `versionLimit`. It has to agree with the LIMIT written in the query of
// `published_versions`, which does not use this constant.
constexpr int k_version_limit = 100;

// A declared type in its record form, so that every type the view answers is written the
// way an interface writes it.
nlohmann::json type_value(const nlohmann::json& type) {
    // MUST fits here because the callers pass only types written out in this code, never stored or
    // entered data. The shared record form also lets `type_item_outputs_by_latest_run` recognise a
    // fieldless list by plain comparison.
    return records::to_value(MUST(records::read_from_value<records::DataType>(type)));
}

nlohmann::json integer_type() { return type_value({{"type", "integer"}}); }

template <int max_chars>
nlohmann::json text_type() {
    return type_value({{"type", "text"}, {"maxChars", max_chars}});
}

nlohmann::json text_list_type() {
    return type_value({{"type", "array"}, {"maxItems", 1000}, {"items", {{"type", "text"}, {"maxChars", 10000}}}});
}

// The callable interface's type of a value a caller writes into an action's setting, and
// the declared types that may fill it.
nlohmann::json caller_value_type(steps::CallerValue value) {
    switch (value) {
    case steps::CallerValue::whole_number: return integer_type();
    case steps::CallerValue::page_address: return text_type<8192>();
    case steps::CallerValue::entered_text: return text_type<100000>();
    case steps::CallerValue::item_list: return text_list_type();
    }
    // Reached only for a value outside the listed cases; it becomes JSON null.
    return nullptr;
}

// Has to stay in step with `caller_value_type`: a new kind of caller value needs a case in both.
// An item list is declared as a list of texts, yet a list of objects may fill it too.
nlohmann::json caller_value_sources(steps::CallerValue value) {
    switch (value) {
    case steps::CallerValue::whole_number: return nlohmann::json::array({"integer"});
    case steps::CallerValue::page_address:
    case steps::CallerValue::entered_text: return nlohmann::json::array({"text"});
    case steps::CallerValue::item_list: return nlohmann::json::array({"array", "object_list"});
    }
    return nlohmann::json::array();
}

nlohmann::json object_type() { return type_value({{"type", "object"}, {"fields", nlohmann::json::object()}}); }

nlohmann::json object_list_type() {
    return type_value({{"type", "array"}, {"maxItems", 10000}, {"items", {{"type", "object"}, {"fields", nlohmann::json::object()}}}});
}

std::string spaced(std::string text) {
    std::ranges::replace(text, '_', ' ');
    return text;
}

// The pointer refers into the given vector, so it must not outlive the vector or a change to it.
// Null means that no action has the id, and callers treat that like a disabled action.
const records::ActionSnapshot* find_action(const std::vector<records::ActionSnapshot>& actions, std::string_view id) {
    auto found = std::ranges::find(actions, id, &records::ActionSnapshot::id);
    return found == actions.end() ? nullptr : &*found;
}

// Offers at most one setting per action, the one its step type row names.
nlohmann::json setting_targets(const std::vector<records::ActionSnapshot>& actions) {
    nlohmann::json targets = nlohmann::json::array();
    for (const records::ActionSnapshot& action : actions) {
        if (!action.enabled)
            continue;
        const steps::StepTypeRow* row = steps::find_step_type_row(action.step_type);
        // A setting that the action's configuration does not contain is not offered, so a target
        // points at a place that exists.
        if (!row || !row->caller_setting || !find_by_pointer(action.config, row->caller_setting->pointer))
            continue;
        std::string pointer(row->caller_setting->pointer);
        // Only leading slashes are dropped for the label: "/a/b" is shown as "a/b". The id and the
        // target keep the full pointer.
        std::string bare = pointer.substr(pointer.find_first_not_of('/'));
        targets.push_back({{"id", "action:" + action.id + ":" + pointer},
                           {"label", action.label + " · " + bare},
                           {"target", {{"kind", "action_config"}, {"actionId", action.id}, {"pointer", pointer}}},
                           {"dataType", caller_value_type(row->caller_setting->value)},
                           {"allowedTypes", caller_value_sources(row->caller_setting->value)}});
    }
    return targets;
}

// An "items" list of text when the final action yields plain texts, else of objects.
nlohmann::json items_type(const records::ActionSnapshot& action) {
    bool texts = action.step_type == "extract_text";
    if (action.step_type == "create_items") {
        auto items = action.config.find("items");
        // One element that is not a string makes the whole list a list of objects: "x", "y" gives
        // texts, while "x" and an object gives objects. An empty array counts as texts, since
        // `all_of` is true for it.
        texts = items != action.config.end() && items->is_array() &&
                std::ranges::all_of(*items, [](const nlohmann::json& item) { return item.is_string(); });
    }
    if (!texts)
        return object_list_type();
    return type_value({{"type", "array"}, {"maxItems", 10000}, {"items", {{"type", "text"}, {"maxChars", 100000}}}});
}

// Applies the same tests as `check_callable_return_sources` (enabled node, enabled last action, a
// step type that produces the key), so that what is offered here can pass there.
Result<nlohmann::json> output_sources(const records::ResponsibilityPlanDefinition& plan,
                                      const std::vector<records::ActionSnapshot>& actions,
                                      const PlanServices& services) {
    nlohmann::json sources = nlohmann::json::array();
    for (const records::ResponsibilityPlanStep& step : plan.steps) {
        if (!step.enabled)
            continue;
        // Resolved before the test for actions, so an enabled node of an unsupported type fails
        // the inspection even when it has no action. Disabled nodes are skipped earlier and cannot
        // cause this.
        std::vector<std::string> keys =
            TRY(plan_step_outputs(step, services, "This task contains an unsupported node."));
        if (step.worker_step_ids.empty())
            continue;
        const records::ActionSnapshot* last = find_action(actions, step.worker_step_ids.back());
        if (!last || !last->enabled)
            continue;
        for (const std::string& key : keys) {
            // A plan step may list keys that its last action does not produce as a recorded value;
            // those are dropped one by one while the others stay.
            if (!steps::step_type_produces_kind(last->step_type, key))
                continue;
            // The type given to "items" is provisional: a fieldless object list may be replaced
            // from a past run later. Other keys get an object type without fields.
            sources.push_back({{"id", "output:" + step.id + ":" + key},
                               {"label", step.title + " · " + spaced(key)},
                               {"source", {{"stepId", step.id}, {"outputKey", key}, {"pointer", nullptr}}},
                               {"dataType", key == "items" ? items_type(*last) : object_type()}});
        }
    }
    return sources;
}

std::vector<std::string_view> item_input_keys(std::string_view step_type) {
    const steps::StepTypeRow* row = steps::find_step_type_row(step_type);
    if (!row)
        return {};
    return {row->item_inputs.begin(), row->item_inputs.end()};
}

// Item inputs of plan steps that a caller may feed. They are offered only for a plan that
// the validator leaves as it is and whose steps match their actions, since a caller's
// items go straight into those steps.
nlohmann::json step_input_targets(const records::ResponsibilityPlanDefinition& plan,
                                  const std::vector<records::ActionSnapshot>& actions, const PlanServices& services) {
    nlohmann::json targets = nlohmann::json::array();
    // The validator takes the plan by reference and may change it, so it works on a copy that is
    // then compared with the untouched plan.
    records::ResponsibilityPlanDefinition validated = plan;
    // A plan that fails any of these tests yields an empty list and not an error, so the rest of
    // the view is still built. The comparison uses the reduced form, so a difference outside what
    // a callable freezes does not matter.
    if (!services.validate_plan(validated) ||
        !json::values_equal(callable_plan_form(validated), callable_plan_form(plan)) ||
        !check_plan_action_correspondence(plan.steps, actions))
        return targets;
    for (const records::ResponsibilityPlanStep& step : plan.steps) {
        // The input keys come from the step's single action; a step with none or several is not
        // offered.
        if (!step.enabled || step.worker_step_ids.size() != 1)
            continue;
        const records::ActionSnapshot* action = find_action(actions, step.worker_step_ids.front());
        if (!action || !action->enabled)
            continue;
        for (std::string_view key : item_input_keys(action->step_type)) {
            // An input that already has a connection is not open to the caller. If a step takes
            // keys "a" and "b" and a connection leads into "a", only "b" is offered. The enabled
            // state of the connection's source step is not looked at.
            bool fed = std::ranges::any_of(plan.connections, [&](const records::ResponsibilityNodeConnection& link) {
                return link.to_step_id == step.id && link.input_key == key;
            });
            if (fed)
                continue;
            std::string name(key);
            targets.push_back({{"id", "input:" + step.id + ":" + name},
                               {"label", step.title + " · " + spaced(name) + " from the caller"},
                               {"target", {{"kind", "step_input"}, {"stepId", step.id}, {"inputKey", name}}},
                               {"dataType", object_list_type()},
                               {"allowedTypes", {"object_list"}}});
        }
    }
    return targets;
}

// An output of structured items is offered with the fields that the task's latest completed
// run gave those items, each optional: an object type without fields matches only empty
// items, so an output added with it could never return what the task really makes. Only the
// newest 50 runs are looked at, so the read costs the same however long the history. Without
// such a run, or with items no interface type can declare, the source keeps its fieldless
// type.
Result<> type_item_outputs_by_latest_run(store::Database& connection, std::string_view task_id,
                                         nlohmann::json& sources) {
    // The status filter sits outside the inner LIMIT. If the newest 50 runs all failed, nothing is
    // found even when the 51st completed; filtering inside would search the whole history. A
    // failed query is passed on, unlike an unreadable receipt below.
    auto run_id = TRY(store::query_row(
        connection,
        "SELECT id FROM (SELECT id,status FROM worker_runs WHERE worker_id=?1 ORDER BY started_at DESC,id DESC "
        "LIMIT 50) WHERE status='completed' LIMIT 1",
        [](const store::Row& row) { return row.text(0); }, task_id));
    if (!run_id)
        return {};
    for (nlohmann::json& source : sources) {
        // Touches only sources still carrying the fieldless object list. Text lists from
        // `items_type` already have an exact type and would lose it here.
        if (source["source"]["outputKey"] != "items" || source["dataType"] != object_list_type())
            continue;
        auto receipt = read_source_receipt(connection, *run_id, source["source"]["stepId"].get<std::string>(),
                                           "items", SourceOrder::any, 0);
        if (!receipt || !*receipt)
            continue;  // a run whose record of this step cannot be read teaches nothing
        auto observed = observed_item_list_type((*receipt)->value);
        if (!observed)
            continue;
        // The observed type is read as a declared type before it is used. If that fails, the
        // source keeps its earlier type and the inspection goes on.
        auto type = records::read_from_value<records::DataType>(*observed);
        if (type)
            source["dataType"] = records::to_value(*type);
    }
    return {};
}

Result<nlohmann::json> published_versions(store::Database& connection, std::string_view task_id,
                                          const PlanServices& services) {
    // Checked before the query, because a task that is not installed would otherwise look like one
    // without versions if no rows matched.
    TRY(require_task_installed(connection, task_id));
    store::Statement statement = TRY(connection.prepare(
        "SELECT id,digest,version_number,created_at FROM task_callable_versions WHERE task_id=?1 ORDER BY "
        "version_number DESC LIMIT 100"));
    TRY(statement.bind_all(task_id));
    // All rows are read before any snapshot is loaded, so the loads below do not run between two
    // steps of this query.
    std::vector<store::CallableVersion> rows;
    while (TRY(statement.step()))
        rows.push_back(TRY(store::read_callable_version_row(statement.row())));
    nlohmann::json versions = nlohmann::json::array();
    for (auto& [id, digest, number, created_at] : rows) {
        records::CallableVersionPin pin{std::string(task_id), std::move(id), std::move(digest)};
        // One version that cannot be loaded fails the whole list. The load must also come before
        // the next line, which moves the pin away.
        records::Snapshot snapshot = TRY(load_task_callable_version(connection, pin, services));
        versions.push_back(callable_version_to_json({std::move(pin), number, created_at}, snapshot));
    }
    return versions;
}

}  // namespace

// Pin, number and creation time come from the stored version, the rest from its snapshot. The two
// must belong together, as nothing here compares them.
nlohmann::json callable_version_to_json(const TaskCallableVersion& version, const records::Snapshot& snapshot) {
    return {{"pin", records::to_value(version.pin)},
            {"versionNumber", version.version_number},
            {"createdAt", version.created_at},
            {"title", snapshot.title},
            {"planVersionId", snapshot.plan_version_id},
            {"interface", records::to_value(snapshot.interface)},
            {"permissions", records::to_value(snapshot.permissions)}};
}

Result<nlohmann::json> inspect_callable_source(store::Database& connection, std::string_view task_id,
                                               const PlanServices& services) {
    // One transaction around all the reads keeps the applied plan, the past run and the version
    // list from the same state of the database, even if another connection writes meanwhile.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Deferred));
    AppliedCallableSource source = TRY(load_applied_callable_source(connection, task_id));
    // Reads a separate typed plan and leaves `source.plan` as JSON, which is moved into the view
    // unchanged at the end.
    auto plan = records::read_from_value<records::ResponsibilityPlanDefinition>(source.plan);
    if (!plan)
        return fail("The applied plan is incomplete: " + plan.error());
    records::PermissionRequirements permissions;
    // Disabled actions are included, so the permissions shown can be wider than what the enabled
    // actions need.
    for (const records::ActionSnapshot& action : source.actions)
        TRY(collect_action_permissions(action.step_type, action.config, permissions));
    nlohmann::json targets = setting_targets(source.actions);
    nlohmann::json outputs = TRY(output_sources(*plan, source.actions, services));
    // Must follow `output_sources`, since it rewrites the types in that list in place.
    TRY(type_item_outputs_by_latest_run(connection, task_id, outputs));
    // Step inputs are appended after the settings, so both kinds share one list; their ids differ
    // by the prefixes "action:" and "input:".
    for (nlohmann::json& target : step_input_targets(*plan, source.actions, services))
        targets.push_back(std::move(target));
    nlohmann::json versions = TRY(published_versions(connection, task_id, services));
    nlohmann::json actions = nlohmann::json::array();
    for (const records::ActionSnapshot& action : source.actions)
        actions.push_back(records::to_value(action));
    nlohmann::json view = {{"taskId", std::string(task_id)},
                           {"appliedPlanVersionId", source.plan_version_id},
                           {"title", source.title},
                           {"plan", std::move(source.plan)},
                           {"actions", std::move(actions)},
                           {"inputTargets", std::move(targets)},
                           {"outputSources", std::move(outputs)},
                           {"permissions", records::to_value(permissions)},
                           {"versions", std::move(versions)},
                           {"readiness", {{"definitionsAvailable", true}, {"executionAvailable", true}}},
                           {"versionLimit", k_version_limit}};
    TRY(transaction.commit());
    return view;
}

// Reads the table alone: no snapshot is loaded or checked, no installation is required and no
// limit applies, unlike `published_versions`. A task without versions gives an empty array. A
// listed pin therefore does not show that its version can be loaded.
Result<nlohmann::json> list_library_source_versions(store::Database& connection, std::string_view task_id) {
    store::Statement statement = TRY(connection.prepare(
        "SELECT id,digest,version_number FROM task_callable_versions WHERE task_id=?1 ORDER BY version_number DESC"));
    TRY(statement.bind_all(task_id));
    nlohmann::json versions = nlohmann::json::array();
    while (TRY(statement.step())) {
        const store::Row& row = statement.row();
        versions.push_back({{"pin", {{"taskId", std::string(task_id)}, {"versionId", TRY(row.text(0))},
                                     {"digest", TRY(row.text(1))}}},
                            {"number", TRY(row.integer(2))}});
    }
    return versions;
}

}  // namespace tovik::task_calls
