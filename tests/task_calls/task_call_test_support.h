#pragma once
// Task calls written straight into the store for tests: a call's root and invocation row,
// and a store with a calling parent run and the runs it may call.

#include <cstdint>
#include <string>

#include "store/sqlite/database.h"
#include "store/sqlite/statement.h"
#include "records/task_calls/task_calls.h"
#include "support/crypto.h"
#include "task_calls/callable_test_support.h"
#include "workers/worker_test_support.h"

namespace tovik::task_calls::testing {

struct InvocationRow {
    std::string id;
    std::string parent_run_id;
    std::string parent_step_run_id;
    std::string child_run_id;
    std::string status = "active";
    std::int64_t created_at = 1;
    std::string parent_profile_id = "parent-profile";
    std::string child_profile_id = "child-profile";
    std::string failure_behavior = "pause";
    std::string version_digest = "digest";
    std::string frozen_json = "{}";
    std::string frozen_digest = "frozen";
};

// The parent run is the call's root. The parent run, its calling step run and the child
// run must exist already.
inline void add_task_call(store::Database& db, const InvocationRow& row) {
    auto root = MUST(db.prepare("INSERT OR IGNORE INTO task_call_roots (root_run_id, invocations_used, "
                                "action_attempts_used, created_at) VALUES (?1, 1, 0, 1)"));
    MUST(root.bind_all(row.parent_run_id));
    MUST(root.run());
    auto invocation = MUST(db.prepare(
        "INSERT INTO task_call_invocations (id, parent_run_id, parent_step_run_id, parent_attempt, "
        "parent_profile_id, child_run_id, child_profile_id, root_run_id, depth, task_id, version_id, "
        "version_digest, frozen_json, frozen_digest, status, failure_behavior, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, 2, ?4, ?5, ?6, ?2, 1, 'called-task', 'called-version', ?9, ?10, ?11, "
        "?7, ?12, ?8, ?8)"));
    MUST(invocation.bind_all(row.id, row.parent_run_id, row.parent_step_run_id, row.parent_profile_id,
                             row.child_run_id, row.child_profile_id, row.status, row.created_at, row.version_digest,
                             row.frozen_json, row.frozen_digest, row.failure_behavior));
    MUST(invocation.run());
}

// Runs "parent" (worker w1) with the calling step runs "call-1" and "call-2", and the runs
// "child", "other-child" and "bystander" (worker w2), all running.
class TaskCallStore : public workers::testing::WorkerStore {
protected:
    void SetUp() override {
        add_worker({.id = "w1"});
        add_worker({.id = "w2"});
        add_run({.id = "parent", .worker_id = "w1", .status = "running"});
        for (const char* run : {"child", "other-child", "bystander"})
            add_run({.id = run, .worker_id = "w2", .status = "running"});
        add_step_run("call-1", "parent", "step-call", 1, "waiting_for_child");
        add_step_run("call-2", "parent", "step-call-2", 2, "waiting_for_child");
    }
};

// The call of `callable_snapshot` of "called-task" as it was frozen when it was opened,
// with its text, its digest and the pinned version's digest.
struct FrozenCall {
    std::string text;
    std::string digest;
    std::string version_digest;
};

// `injected` and `provenance` are the frozen copy's injectedInputs and provenance.
inline FrozenCall frozen_call(const nlohmann::json& injected = nlohmann::json::array(),
                              const nlohmann::json& provenance = nlohmann::json::object()) {
    records::FrozenInvocation frozen;
    frozen.definition = callable_snapshot("called-task");
    frozen.actions = frozen.definition.actions;
    frozen.injected_inputs = MUST(records::read_from_value<std::vector<records::InjectedInput>>(injected));
    frozen.provenance = provenance;
    std::string text = records::write_text(frozen);
    return {text, support::sha256_hex(text), MUST(callable_snapshot_digest(frozen.definition))};
}

// A call as the engine leaves it once the child started, on top of any worker store:
// parent run r1 (worker w1, profile p1) waits in its call step run sr-call at attempt 2,
// with sr-next queued after it; the child run "child" (worker called-task, profile p2,
// mode call_task) has its first action sr-child queued; the call "call" is active and both
// running attempts so far are charged to the root r1.
template <class Store>
class CallTreeStore : public Store {
protected:
    void SetUp() override {
        Store::SetUp();
        this->add_worker({.id = "w1", .status = "running", .next_run_at = 7000});
        this->add_worker({.id = "called-task", .status = "active"});
        this->add_profile("p1");
        this->add_profile("p2");
        this->add_run({.id = "r1", .worker_id = "w1", .status = "running"});
        this->add_run({.id = "child", .worker_id = "called-task", .status = "running",
                       .execution_mode = "call_task", .trigger_type = "task_call"});
        this->add_runtime("p1", "w1", "r1", "waiting_for_child");
        this->add_runtime("p2", "called-task", "child");
        this->add_step("st-call", "w1", 0, "call_task");
        this->add_step("st-next", "w1", 1, "create_items");
        this->add_step("st-child", "called-task", 0, "create_items");
        this->add_step_run("sr-call", "r1", "st-call", 0, "waiting_for_child");
        this->add_step_run("sr-next", "r1", "st-next", 1, "queued");
        this->add_step_run("sr-child", "child", "st-child", 0, "queued");
        this->sql("UPDATE worker_step_runs SET attempt_count=2, step_type_snapshot='call_task' WHERE id='sr-call'");
        this->sql("UPDATE worker_step_runs SET attempt_count=0, step_type_snapshot='create_items', "
                  "config_json_snapshot='{\"items\":[{\"title\":\"One\"}]}' WHERE id IN ('sr-child','sr-next')");
        add_call("pause");
        this->sql("INSERT INTO task_call_action_charges (step_run_id, attempt_number, run_id, root_run_id) "
                  "VALUES ('sr-call', 2, 'r1', 'r1')");
        this->sql("UPDATE task_call_roots SET action_attempts_used=1");
        this->sql("INSERT INTO worker_step_attempts (id, worker_step_run_id, worker_run_id, attempt_number, status, "
                  "started_at, created_at) VALUES ('a-call', 'sr-call', 'r1', 2, 'running', 1, 1)");
    }

    void add_call(const std::string& failure_behavior, const FrozenCall& frozen = frozen_call()) {
        add_task_call(this->db, {.id = "call", .parent_run_id = "r1", .parent_step_run_id = "sr-call",
                                 .child_run_id = "child", .parent_profile_id = "p1", .child_profile_id = "p2",
                                 .failure_behavior = failure_behavior, .version_digest = frozen.version_digest,
                                 .frozen_json = frozen.text, .frozen_digest = frozen.digest});
    }

    // The call again with another failure behaviour, which a stored call never changes.
    void reopen_call(const std::string& failure_behavior, const FrozenCall& frozen = frozen_call()) {
        this->sql("UPDATE task_call_invocations SET status='completed' WHERE id='call'");
        this->sql("DELETE FROM task_call_invocations WHERE id='call'");
        add_call(failure_behavior, frozen);
    }

    // The called version itself, as the device keeps it under the call's pin.
    void publish_called_version() {
        records::Snapshot snapshot = callable_snapshot("called-task");
        this->sql("INSERT INTO task_callable_versions (id, task_id, version_number, digest, snapshot_json, "
                  "created_at) VALUES ('called-version', 'called-task', 1, ?1, ?2, 10)",
                  MUST(callable_snapshot_digest(snapshot)), MUST(canonical_callable_snapshot_json(snapshot)));
    }
};

}  // namespace tovik::task_calls::testing
