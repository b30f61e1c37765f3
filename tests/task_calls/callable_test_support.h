#pragma once
// Shared pieces of the task-call tests: a callable snapshot that passes every check (a
// task that lists given items and keeps the first few), and a migrated store holding the
// called task and its published versions.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/task_calls/callable_snapshot.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/statement.h"
#include "store/upgraded_database.h"
#include "task_calls/callables/callable_versions.h"
#include "workers/plan_test_support.h"

namespace tovik::task_calls::testing {

inline records::DataType type_from(const nlohmann::json& value) {
    return MUST(records::read_from_value<records::DataType>(value));
}

// A list of at most `max_items` objects with a required text `name` of at most 80 chars.
inline nlohmann::json listing_list_type(int max_items) {
    nlohmann::json name = {{"dataType", {{"type", "text"}, {"maxChars", 80}}}, {"required", true}};
    nlohmann::json item = {{"type", "object"}, {"fields", {{"name", name}}}};
    return {{"type", "array"}, {"maxItems", max_items}, {"items", item}};
}

// The applied plan of `callable_snapshot`: "collect" provides items, "limit" keeps the
// first of them, each with its type's starting settings and one action.
inline nlohmann::json callable_plan(const std::string& task_id) {
    records::ResponsibilityPlanStep collect = workers::testing::plan_step("collect", "create_items");
    collect.worker_step_ids = {"a1"};
    records::ResponsibilityPlanStep limit = workers::testing::plan_step("limit", "limit_items");
    limit.order = 1;
    limit.worker_step_ids = {"a2"};
    records::ResponsibilityPlanDefinition plan = workers::testing::plan_of({collect, limit}, task_id);
    plan.connections.push_back(workers::testing::link("collect", "items", "limit"));
    return records::to_value(plan);
}

// Task `task_id`: node "collect" provides the seed items (input "seed"), node "limit"
// keeps at most "maximum" of them (input "maximum"), and the output "listings" returns
// the kept items.
inline records::Snapshot callable_snapshot(const std::string& task_id = "callee") {
    nlohmann::json value = {
        {"schemaVersion", 1},
        {"taskId", task_id},
        {"planVersionId", "plan-1"},
        {"title", "Keep the first listings"},
        {"plan", callable_plan(task_id)},
        {"actions",
         {{{"id", "a1"}, {"position", 0}, {"stepType", "create_items"}, {"label", "Provide listings"},
           {"config", {{"items", nlohmann::json::array()}}}, {"enabled", true}},
          {{"id", "a2"}, {"position", 1}, {"stepType", "limit_items"}, {"label", "Keep the first"},
           {"config", {{"maximum", 10}}}, {"enabled", true}}}},
        {"interface",
         {{"inputs",
           {{{"name", "seed"}, {"label", "Seed listings"}, {"dataType", listing_list_type(10)}, {"required", true},
             {"default", nullptr},
             {"targets", {{{"kind", "action_config"}, {"actionId", "a1"}, {"pointer", "/items"}}}}},
            {{"name", "maximum"}, {"label", "Most listings"}, {"dataType", {{"type", "integer"}}}, {"required", true},
             {"default", nullptr},
             {"targets", {{{"kind", "action_config"}, {"actionId", "a2"}, {"pointer", "/maximum"}}}}}}},
          {"outputs",
           {{{"name", "listings"}, {"label", "Listings"}, {"dataType", listing_list_type(50)}, {"required", true},
             {"source", {{"stepId", "limit"}, {"outputKey", "items"}, {"pointer", nullptr}}}}}}}},
        {"permissions",
         {{"capabilityIds", {"local.limit", "local.provide_items"}},
          {"browserOrigins", nlohmann::json::array()},
          {"actionApprovalRequired", false}}},
        {"dependencies", nlohmann::json::array()}};
    return MUST(records::read_from_value<records::Snapshot>(value));
}

// A call configuration of `pin` feeding both inputs of `callable_snapshot` literally.
inline nlohmann::json call_configuration(const records::CallableVersionPin& pin) {
    return {{"target", {{"taskId", pin.task_id}, {"versionId", pin.version_id}, {"digest", pin.digest}}},
            {"inputBindings",
             {{{"input", "seed"}, {"source", {{"kind", "literal"}, {"value", {{{"name", "Flat"}}}}}}},
              {{"input", "maximum"}, {"source", {{"kind", "literal"}, {"value", 5}}}}}},
            {"waitForResult", true},
            {"failureBehavior", "stop"}};
}

// `callable_snapshot` of `task_id` with a third node "call" whose action "a3" calls `pin`,
// pinned as its dependency.
inline records::Snapshot calling_snapshot(const std::string& task_id, const records::CallableVersionPin& pin) {
    nlohmann::json value = records::to_value(callable_snapshot(task_id));
    value["plan"]["steps"].push_back({{"id", "call"}, {"order", 2}, {"enabled", true}, {"workerStepIds", {"a3"}}});
    value["actions"].push_back({{"id", "a3"}, {"position", 2}, {"stepType", "call_task"}, {"label", "Ask the callee"},
                                {"config", call_configuration(pin)}, {"enabled", true}});
    value["permissions"]["capabilityIds"].push_back("control.call_task");
    value["dependencies"].push_back(
        {{"actionId", "a3"}, {"target", {{"taskId", pin.task_id}, {"versionId", pin.version_id}, {"digest", pin.digest}}}});
    return MUST(records::read_from_value<records::Snapshot>(value));
}

// A migrated store of its own; `db` arranges and inspects rows.
class CallableStore : public tovik::testing::UpgradedDatabaseTest {
protected:
    void add_worker(const std::string& id) {
        sql("INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, created_at, updated_at) "
            "VALUES (?1, 'Worker', 'Finds things', 'draft', 'manual', '{}', 1, 1)",
            id);
    }

    // Stores the snapshot's canonical text as version `version_id` and answers its pin.
    records::CallableVersionPin publish(const records::Snapshot& snapshot, const std::string& version_id,
                                        int64_t number = 1) {
        std::string digest = MUST(callable_snapshot_digest(snapshot));
        sql("INSERT INTO task_callable_versions (id, task_id, version_number, digest, snapshot_json, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, 10)",
            version_id, snapshot.task_id, number, digest, MUST(canonical_callable_snapshot_json(snapshot)));
        return {snapshot.task_id, version_id, digest};
    }
};

}  // namespace tovik::task_calls::testing
