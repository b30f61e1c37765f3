#include "task_calls/callables/callable_snapshot_checks.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/engine/json_forms.h"
#include "task_calls/callables/callable_execution_scope.h"
#include "task_calls/callable_test_support.h"

namespace tovik::task_calls {
namespace {

using Change = std::function<void(nlohmann::json&)>;

struct CallableSnapshotChecksCase {
    const char* name;
    Change change;
    const char* error;  // empty: passes
};

std::string outcome(const Result<>& checked) {
    return checked.has_value() ? "" : checked.error();
}

void check_each(const CallableSnapshotChecksCase* begin, const CallableSnapshotChecksCase* end, const std::function<Result<>(const records::Snapshot&)>& check) {
    for (const CallableSnapshotChecksCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->name);
        nlohmann::json value = records::to_value(testing::callable_snapshot());
        c->change(value);
        auto snapshot = records::read_from_value<records::Snapshot>(value);
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
        EXPECT_EQ(outcome(check(*snapshot)), c->error);
    }
}

const nlohmann::json k_pin = {{"taskId", "other"}, {"versionId", "v1"}, {"digest", std::string(64, 'b')}};

TEST(CallableSnapshotChecks, Rules) {
    const CallableSnapshotChecksCase cases[] = {
        {"as built", [](nlohmann::json&) {}, ""},
        {"schema version 2", [](nlohmann::json& v) { v["schemaVersion"] = 2; }, "Unsupported callable snapshot version."},
        {"title of 200 bytes", [](nlohmann::json& v) { v["title"] = std::string(200, 't'); }, ""},
        {"title of 201 bytes", [](nlohmann::json& v) { v["title"] = std::string(201, 't'); },
         "Give the callable version a title of at most 200 bytes."},
        {"blank title", [](nlohmann::json& v) { v["title"] = "   "; },
         "Give the callable version a title of at most 200 bytes."},
        {"plan of another task", [](nlohmann::json& v) { v["plan"]["workerId"] = "other"; },
         "The frozen plan must belong to the callable task."},
        {"password in settings", [](nlohmann::json& v) { v["actions"][1]["config"]["password"] = ""; },
         "Callable data cannot include credentials, local account/session references, or local file paths. Declare "
         "connection requirements instead."},
        {"no enabled action",
         [](nlohmann::json& v) {
             for (auto& action : v["actions"])
                 action["enabled"] = false;
         },
         "A callable snapshot needs 1 to 200 actions and at least one enabled action."},
        {"origin with a trailing slash", [](nlohmann::json& v) { v["permissions"]["browserOrigins"] = {"https://example.com/"}; },
         "Declare exact website origins without paths, credentials or wildcards."},
        {"origin with its default port", [](nlohmann::json& v) { v["permissions"]["browserOrigins"] = {"https://example.com:443"}; },
         "Declare exact website origins without paths, credentials or wildcards."},
        {"origin with another port", [](nlohmann::json& v) { v["permissions"]["browserOrigins"] = {"https://example.com:8443"}; }, ""},
        {"origin that is no address", [](nlohmann::json& v) { v["permissions"]["browserOrigins"] = {"example"}; },
         "Declare exact http or https website origins."},
        {"equal positions", [](nlohmann::json& v) { v["actions"][1]["position"] = 0; },
         "Actions need unique identities/positions, bounded labels and structured settings."},
        {"capability not declared", [](nlohmann::json& v) { v["permissions"]["capabilityIds"] = {"local.provide_items"}; },
         "Declare the local.limit capability required by Keep the first."},
        {"orders 0 and 0", [](nlohmann::json& v) { v["plan"]["steps"][1]["order"] = 0; },
         "Frozen plan nodes must have unique ascending positions."},
        {"order 1.0", [](nlohmann::json& v) { v["plan"]["steps"][1]["order"] = 1.0; }, "Plan nodes need explicit ordering."},
        {"action listed twice", [](nlohmann::json& v) { v["plan"]["steps"][1]["workerStepIds"] = {"a1", "a2"}; },
         "Each action needs one plan owner with matching enabled state."},
        {"action of no node", [](nlohmann::json& v) { v["plan"]["steps"][1]["workerStepIds"] = nlohmann::json::array(); },
         "The callable snapshot includes actions absent from its plan."},
        {"positions falling in node order",
         [](nlohmann::json& v) {
             v["actions"][0]["position"] = 5;
         },
         "Frozen action ordering must match the plan node ordering."},
        {"number input into a wait-like integer field",
         [](nlohmann::json& v) { v["interface"]["inputs"][1]["dataType"] = {{"type", "number"}}; },
         "Input configuration bindings may change only existing typed data fields, never selectors, permissions, "
         "approvals, credentials, or execution policy."},
        {"input into a missing member", [](nlohmann::json& v) { v["actions"][1]["config"] = nlohmann::json::object(); },
         "Input configuration bindings may change only existing typed data fields, never selectors, permissions, "
         "approvals, credentials, or execution policy."},
        {"two inputs owning one field",
         [](nlohmann::json& v) { v["interface"]["inputs"][1]["targets"] = v["interface"]["inputs"][0]["targets"]; },
         "Only one input may own a destination field or port."},
        {"input without targets", [](nlohmann::json& v) { v["interface"]["inputs"][0]["targets"] = nlohmann::json::array(); },
         "Each input needs a unique name, bounded label and 1 to 32 explicit targets."},
        {"output named like an input", [](nlohmann::json& v) { v["interface"]["outputs"][0]["name"] = "seed"; },
         "Each output needs a unique name, bounded label and enabled source node."},
        {"call without its pin",
         [](nlohmann::json& v) {
             v["plan"]["steps"].push_back({{"id", "call"}, {"order", 2}, {"enabled", true}, {"workerStepIds", {"a3"}}});
             v["actions"].push_back({{"id", "a3"}, {"position", 2}, {"stepType", "call_task"}, {"label", "Ask"},
                                     {"config", nlohmann::json::object()}, {"enabled", true}});
             v["permissions"]["capabilityIds"].push_back("control.call_task");
         },
         "Every task call needs its complete pinned dependency."},
        {"pin of another action",
         [](nlohmann::json& v) { v["dependencies"] = {{{"actionId", "a1"}, {"target", k_pin}}}; },
         "A dependency must belong to a frozen call action."},
    };
    check_each(std::begin(cases), std::end(cases), check_callable_snapshot);
}

TEST(CallableExecutionScope, OneLevelOfRecordedReturns) {
    const CallableSnapshotChecksCase cases[] = {
        {"as built", [](nlohmann::json&) {}, ""},
        {"reserved output name", [](nlohmann::json& v) { v["interface"]["outputs"][0]["name"] = "call"; },
         "Callable outputs cannot use the reserved call, outputs, or provenance names"},
        {"return without a recorded kind", [](nlohmann::json& v) { v["interface"]["outputs"][0]["source"]["outputKey"] = "calculation"; },
         "The return value \u201cListings\u201d uses calculation, which has no supported recorded return value. Choose "
         "collected items, a calculation or a comparison, then save a new reusable version."},
    };
    check_each(std::begin(cases), std::end(cases), check_callable_execution_scope);

    records::Snapshot nested =
        testing::calling_snapshot("caller", {"callee", "v1", std::string(64, 'c')});
    auto checked = check_callable_execution_scope(nested);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), "Callable execution currently supports one level; nested calls need their own execution scope");
}

}  // namespace
}  // namespace tovik::task_calls
