#pragma once
// A parent task that calls a local child task, as the task-call run tests and fault tests
// arrange it: the called task's published version, a parent run on its own local session
// whose call step names it, and the waits for the background drives.

#include <chrono>
#include <functional>
#include <thread>

#include "records/engine/json_forms.h"
#include "run_test_support.h"
#include "runs/advance/live_run_advance.h"
#include "runs/advance/step_admission.h"
#include "runs/calls/task_call_open.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/transaction.h"
#include "task_calls/callables/callable_action_scope.h"
#include "task_calls/callable_test_support.h"

namespace tovik::runs::testing {

using task_calls::testing::call_configuration;
using task_calls::testing::callable_snapshot;

// `callable_snapshot` whose second action copies each item's "price" and stops at an item
// without one: its child fails once it meets the call's seed listings.
inline records::Snapshot failing_snapshot(const std::string& task_id) {
    nlohmann::json value = records::to_value(callable_snapshot(task_id));
    nlohmann::json copy = {{"fields", {{{"name", "cost"}, {"source", "price"}}}}, {"missingFields", "stop"}};
    for (nlohmann::json& step : value["plan"]["steps"])
        if (step["id"] == "limit") {
            step["displayType"] = "edit_fields";
            step["configuration"] = copy;
        }
    value["actions"][1]["stepType"] = "edit_fields";
    value["actions"][1]["config"] = copy;
    value["interface"]["inputs"].erase(1);
    value["permissions"]["capabilityIds"] = {std::string(task_calls::capability_for_step_type("create_items")),
                                             std::string(task_calls::capability_for_step_type("edit_fields"))};
    return MUST(records::read_from_value<records::Snapshot>(value));
}

class TaskCallRun : public RunStore {
protected:
    void SetUp() override {
        add_worker({.id = "w1", .name = "Parent", .status = "running", .next_run_at = 7000});
        add_worker({.id = "called-task", .name = "Lister", .status = "active"});
        pin = publish(callable_snapshot("called-task"), "called-version");
        // The run controls answer the worker's detail, which its saved steps must allow.
        add_step("st-items", "w1", 0, "create_items", R"({"items":[{"name":"A"}]})", true, "Provide items");
        add_step("a1", "called-task", 0, "create_items", R"({"items":[]})", true, "Provide listings");
        add_step("a2", "called-task", 1, "limit_items", R"({"maximum":10})", true, "Keep the first");
    }

    records::CallableVersionPin publish(const records::Snapshot& snapshot, const std::string& version_id) {
        std::string digest = MUST(task_calls::callable_snapshot_digest(snapshot));
        sql("INSERT INTO task_callable_versions (id, task_id, version_number, digest, snapshot_json, created_at) "
            "VALUES (?1, ?2, (SELECT COUNT(*)+1 FROM task_callable_versions), ?3, ?4, 10)",
            version_id, snapshot.task_id, digest, MUST(task_calls::canonical_callable_snapshot_json(snapshot)));
        return {snapshot.task_id, version_id, digest};
    }

    // Parent run `run` of w1 on its local session: the call step ("sr-call" for r1, else
    // "{run}-call") with `call`, and, when asked, the step after it ("sr-keep" or
    // "{run}-keep") keeping the first of the call's "listings".
    void parent_run(const nlohmann::json& call, bool keep_step = true, const std::string& run = "r1",
                    int64_t started_at = 5000) {
        add_run({.id = run, .worker_id = "w1", .status = "running", .started_at = started_at});
        add_local_session(run, "w1");
        std::string prefix = run == "r1" ? "sr" : run;
        step(run, prefix + "-call", 0, "call_task", call.dump(), "call", "{}", "Ask the lister");
        if (keep_step) {
            nlohmann::json contract = {{"incoming",
                                        {{{"fromStepId", "call"}, {"outputKey", "listings"}, {"inputKey", "items"},
                                          {"dataType", "items"}, {"kind", "artifact"}, {"required", true}}}}};
            step(run, prefix + "-keep", 1, "limit_items", R"({"maximum":1})", "keep", contract.dump(), "Keep one");
        }
    }

    void step(const std::string& run, const std::string& id, int64_t position, const std::string& type,
              const std::string& config, const std::string& plan_step, const std::string& contract,
              const std::string& label) {
        sql("INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, status, started_at, "
            "plan_step_id, step_type_snapshot, label_snapshot, config_json_snapshot, contract_json_snapshot) "
            "VALUES (?1, ?2, ?1, ?3, 'queued', 0, ?4, ?5, ?6, ?7, ?8)",
            id, run, position, plan_step, type, label, config, contract);
    }

    nlohmann::json call(const std::string& failure_behavior) {
        nlohmann::json value = call_configuration(pin);
        value["failureBehavior"] = failure_behavior;
        return value;
    }

    std::string drive(const std::string& run) {
        auto advanced = advance_live_run(app(), "local-run:" + run, run);
        return advanced ? "ok" : advanced.error();
    }

    // Waits (up to five seconds) for the background drives of parent and child to leave
    // the parent in `status` with no child run still running.
    std::string settle(const std::string& status) {
        for (int i = 0; i < 500; ++i) {
            if (run_state("r1") == status &&
                number("SELECT COUNT(*) FROM worker_runs WHERE execution_mode='call_task' AND status='running'") == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Let the drive that settled the run finish its last publication.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return run_state("r1");
    }

    std::string run_state(const std::string& run) {
        return text("SELECT status FROM worker_runs WHERE id=?1", run);
    }

    std::string child_id() { return text("SELECT child_run_id FROM task_call_invocations"); }

    std::string invocation() {
        return text("SELECT status||COALESCE(' '||error_message,'') FROM task_call_invocations");
    }

    // Opens the call of r1's admitted call step directly, without starting the child, so
    // that a test can act on a call whose child has not run yet.
    Result<task_calls::TaskCallInvocation> open_call(const std::string& child_run = "child-1") {
        store::Database connection = MUST(store::open_database());
        AdmissionOutcome admitted = begin_step_attempt(connection, "local-run:r1", "r1");
        if (!std::holds_alternative<AdmittedStep>(admitted))
            return fail("the call step was not admitted");
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        OpenInvocationRequest request{"call-1",   child_run, "r1", "sr-call", "local-run:r1", "local-run:" + child_run,
                                      1,          store::now_ms()};
        auto opened = TRY(open_task_call_invocation(connection, request, std::nullopt, {}));
        TRY(transaction.commit());
        return opened;
    }

    workers::testing::Answer control(const std::string& run, const std::string& action) {
        return call_with_app("control_local_run", nlohmann::json{{"runId", run}, {"action", action}}.dump());
    }

    records::CallableVersionPin pin;
};

}  // namespace tovik::runs::testing
