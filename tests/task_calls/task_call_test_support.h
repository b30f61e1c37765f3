#pragma once
// Task calls written straight into the store for tests: a call's root and invocation row,
// and a store with a calling parent run and the runs it may call.

#include <cstdint>
#include <string>

#include "store/database.h"
#include "store/statement.h"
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
        "VALUES (?1, ?2, ?3, 2, ?4, ?5, ?6, ?2, 1, 'called-task', 'called-version', 'digest', '{}', 'frozen', "
        "?7, 'pause', ?8, ?8)"));
    MUST(invocation.bind_all(row.id, row.parent_run_id, row.parent_step_run_id, row.parent_profile_id,
                             row.child_run_id, row.child_profile_id, row.status, row.created_at));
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

}  // namespace tovik::task_calls::testing
