// Callable authoring through the dispatcher: a task saved and applied with the task
// commands is inspected, previewed and published as a reusable version, read back by its
// pin and listed for callers and for the library release form; and a parent task that
// calls the published version runs it as a child and resumes with its typed outputs.

#include "runs/calls/callable_commands.h"

#include "records/engine/json_forms.h"
#include "callable_task_store.h"
#include "store/sqlite/query.h"
#include "task_calls/callable_test_support.h"
#include "task_calls/callables/callable_limits.h"
#include "task_calls/callables/callable_source.h"
#include "task_calls/callables/callable_version_store.h"
#include "workers/plan_test_support.h"
#include "workers/plans/plan_validation.h"

namespace tovik::runs {
namespace {

using nlohmann::json;

using testing::listing_list;

class CallableCommands : public testing::CallableTaskStore {
protected:
    void SetUp() override {
        child = save_task("Lister", json::parse(R"([
            {"stepType":"create_items","label":"Provide listings","configJson":"{\"items\":[]}"},
            {"stepType":"limit_items","label":"Keep the first","configJson":"{\"maximum\":10}"}])"));
        view = ok("inspect_task_callable", {{"taskId", child}});
        interface = {{"inputs",
                      {{{"name", "seed"}, {"label", "Seed listings"}, {"dataType", listing_list(10)},
                        {"required", true}, {"default", nullptr}, {"targets", {view["inputTargets"][0]["target"]}}}}},
                     {"outputs",
                      {{{"name", "listings"}, {"label", "Listings"}, {"dataType", listing_list(50)}, {"required", true},
                        {"source", view["outputSources"][1]["source"]}}}}};
    }

    json preview(const json& permissions) {
        return ok("preview_task_callable",
                  {{"taskId", child}, {"interface", interface}, {"permissions", permissions}});
    }

    json publish_input(const std::string& digest) {
        return {{"input",
                 {{"taskId", child}, {"expectedSnapshotDigest", digest}, {"interface", interface},
                  {"permissions", view["permissions"]}}}};
    }

    json publish() { return ok("publish_task_callable", publish_input(preview(view["permissions"])["digest"])); }

    std::string child;
    json view;
    json interface;
};

TEST_F(CallableCommands, AParentCallsAPublishedTaskAndResumesWithItsOutputs) {
    json published = publish();
    json call = {{"target", published["pin"]},
                 {"inputBindings",
                  {{{"input", "seed"},
                    {"source", {{"kind", "literal"}, {"value", {{{"name", "Flat"}}, {{"name", "Loft"}}}}}}}}},
                 {"waitForResult", true},
                 {"failureBehavior", "stop"}};
    // The parent keeps the first listing that the called task returns.
    std::string parent = save_task("Parent", json::parse(R"([
        {"stepType":"create_items","label":"Provide listings","configJson":"{\"items\":[{\"name\":\"Old\"}]}"},
        {"stepType":"limit_items","label":"Keep one","configJson":"{\"maximum\":1}"}])"));
    json draft = ok("begin_plan_edit", {{"workerId", parent}});
    json keep = draft["plan"]["steps"][1];
    records::ResponsibilityPlanStep calling = workers::testing::plan_step("ask-lister", "call_task");
    calling.title = "Ask the lister";
    calling.configuration = call;
    calling.workstream_id = keep["workstreamId"];
    json connection = {{"id", "ask-to-keep"}, {"fromStepId", "ask-lister"}, {"outputKey", "listings"},
                       {"toStepId", keep["id"]}, {"inputKey", "items"}, {"dataType", "items"},
                       {"connectionKind", "artifact"}, {"required", true}};
    ok("activate_plan_draft", {{"input",
                                {{"workerId", parent}, {"draftVersionId", draft["id"]},
                                 {"steps", {records::to_value(calling), keep}}, {"connections", {connection}}}}});

    run_live_to_end(parent);

    std::string parent_run = text("SELECT id FROM worker_runs WHERE worker_id=?1", parent);
    std::string child_run = text("SELECT id FROM worker_runs WHERE worker_id=?1", child);
    EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id=?1", parent_run), "completed");
    EXPECT_EQ(text("SELECT status||' '||execution_mode FROM worker_runs WHERE id=?1", child_run),
              "completed call_task");
    // The child ran the published actions with the bound seed; its declared output came
    // back to the call step, typed as the interface says, and fed the parent's next step.
    EXPECT_EQ(text("SELECT json(json_extract(output_json,'$.listings')) FROM worker_step_runs WHERE "
                   "worker_run_id=?1 AND step_type_snapshot='call_task'",
                   parent_run),
              R"([{"name":"Flat"},{"name":"Loft"}])");
    EXPECT_EQ(text("SELECT json(json_extract(output_json,'$.items')) FROM worker_step_runs WHERE worker_run_id=?1 "
                   "AND step_type_snapshot='limit_items'",
                   parent_run),
              R"([{"name":"Flat"}])");
    // The parent's evidence links both runs through the call.
    json evidence = ok("get_worker_run_evidence", {{"workerId", parent}, {"runId", parent_run}});
    ASSERT_EQ(evidence["taskCalls"].size(), 1u) << evidence["taskCalls"].dump();
    EXPECT_EQ(evidence["taskCalls"][0]["invocation"]["childRunId"], child_run);
    EXPECT_EQ(evidence["taskCalls"][0]["invocation"]["status"], "completed");
    EXPECT_EQ(evidence["taskCalls"][0]["childStatus"], "completed");
    EXPECT_EQ(evidence["taskCalls"][0]["title"], "Lister");
}

// An items output is offered with the fields the task's own latest run gave its items, so
// that an output added from it matches what the task returns; before any run it is the
// fieldless type, which only empty items match.
TEST_F(CallableCommands, AnItemsOutputIsTypedByWhatTheLatestRunProduced) {
    const std::string shelf = save_task("Shelf", json::parse(R"([
        {"stepType":"create_items","label":"Provide listings","configJson":"{\"items\":[{\"name\":\"Flat\",\"rent\":1200,\"pets\":true},{\"name\":\"Loft\",\"rent\":950.5,\"note\":\"top floor\",\"tags\":[\"quiet\"]}]}"},
        {"stepType":"limit_items","label":"Keep the first","configJson":"{\"maximum\":10}"}])"));
    auto items_type = [&] {
        json view = ok("inspect_task_callable", {{"taskId", shelf}});
        for (const json& source : view["outputSources"])
            if (source["source"]["outputKey"] == "items" && source["label"] == "Keep the first · items")
                return source["dataType"];
        return json(nullptr);
    };
    EXPECT_EQ(items_type()["items"]["fields"], json::object()) << "no run yet";

    run_live_to_end(shelf);
    const json offered = items_type();
    EXPECT_EQ(offered["items"]["fields"], json::parse(R"({
        "name":{"dataType":{"maxChars":100000,"type":"text"},"required":false},
        "note":{"dataType":{"maxChars":100000,"type":"text"},"required":false},
        "pets":{"dataType":{"type":"boolean"},"required":false},
        "rent":{"dataType":{"type":"number"},"required":false},
        "tags":{"dataType":{"items":{"maxChars":100000,"type":"text"},"maxItems":10000,"type":"array"},"required":false}})"));
    // What the run returned matches the type it is offered with.
    std::string run = text("SELECT id FROM worker_runs WHERE worker_id=?1", shelf);
    json returned = json::parse(text("SELECT json(json_extract(output_json,'$.items')) FROM worker_step_runs WHERE "
                                     "worker_run_id=?1 AND step_type_snapshot='limit_items'",
                                     run));
    auto type = MUST(records::read_from_value<records::DataType>(offered));
    EXPECT_TRUE(task_calls::check_typed_value(type, returned)) << returned.dump();
}

// A task saved with call steps gets its first plan at once: each call is resolved against
// the published version it pins before the plan is checked, up to the limit of calls.
TEST_F(CallableCommands, ATaskSavedWithReusableCallsGetsItsFirstPlan) {
    json pin = publish()["pin"];
    json call = {{"target", pin},
                 {"inputBindings",
                  {{{"input", "seed"}, {"source", {{"kind", "literal"}, {"value", {{{"name", "Flat"}}}}}}}}},
                 {"waitForResult", true},
                 {"failureBehavior", "stop"}};
    auto steps_with_calls = [&](int calls) {
        json steps = json::parse(R"([{"stepType":"create_items","label":"Provide listings",
                                      "configJson":"{\"items\":[{\"name\":\"Old\"}]}"}])");
        for (int n = 1; n <= calls; ++n)
            steps.push_back({{"stepType", "call_task"},
                             {"label", "Ask the lister " + std::to_string(n)},
                             {"configJson", call.dump()}});
        return steps;
    };
    struct Case {
        const char* name;
        int calls;
        std::string error;  // empty: saved
    };
    const Case cases[] = {
        {"no call", 0, ""},
        {"one call", 1, ""},
        {"as many calls as a task may make", 25, ""},
        {"one call too many", 26, "A task may contain at most 25 enabled reusable calls."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("Caller with ") + c.name;
        json input = {{"input",
                       {{"name", name}, {"purpose", "Asks the lister"}, {"scheduleType", "manual"},
                        {"steps", steps_with_calls(c.calls)}}}};
        if (!c.error.empty()) {
            EXPECT_EQ(refused("save_worker", input), c.error);
            EXPECT_EQ(number("SELECT COUNT(*) FROM workers WHERE name=?1", name), 0);
            continue;
        }
        json detail = ok("save_worker", input);
        const json& plan_steps = detail["plan"]["plan"]["steps"];
        ASSERT_EQ(plan_steps.size(), static_cast<size_t>(c.calls + 1)) << detail["plan"].dump();
        EXPECT_EQ(detail["plan"]["status"], "active");
        for (int n = 1; n <= c.calls; ++n) {
            EXPECT_EQ(plan_steps[n]["displayType"], "call_task");
            EXPECT_EQ(plan_steps[n]["configuration"]["target"], pin);
        }
    }
}

TEST_F(CallableCommands, PublishingStoresExactlyTheReviewedVersionOnce) {
    EXPECT_EQ(view["readiness"], json({{"definitionsAvailable", true}, {"executionAvailable", true}}));
    EXPECT_EQ(view["versionLimit"], 100);
    EXPECT_EQ(view["inputTargets"][1]["id"], "action:" + view["actions"][1]["id"].get<std::string>() + ":/maximum");
    // What a caller may write there, by the kind of value the action's row names.
    EXPECT_EQ(view["inputTargets"][1]["dataType"], json({{"type", "integer"}}));
    EXPECT_EQ(view["inputTargets"][1]["allowedTypes"], json::array({"integer"}));
    EXPECT_EQ(view["inputTargets"][0]["dataType"]["type"], "array");
    EXPECT_EQ(view["inputTargets"][0]["dataType"]["maxItems"], 1000);
    EXPECT_EQ(view["inputTargets"][0]["allowedTypes"], json::array({"array", "object_list"}));

    json previewed = preview(view["permissions"]);
    EXPECT_EQ(previewed["readiness"]["executionAvailable"], false);
    EXPECT_EQ(previewed["snapshot"]["planVersionId"], view["appliedPlanVersionId"]);
    // Declared ids in another order, or repeated, are the same set and the same snapshot.
    json reordered = view["permissions"];
    reordered["capabilityIds"] = {"local.provide_items", "local.limit", "local.limit"};
    EXPECT_EQ(preview(reordered)["digest"], previewed["digest"]);

    json first = ok("publish_task_callable", publish_input(previewed["digest"]));
    json again = ok("publish_task_callable", publish_input(previewed["digest"]));
    EXPECT_EQ(first["pin"]["versionId"], "callable:" + previewed["digest"].get<std::string>());
    EXPECT_EQ(again, first);
    EXPECT_EQ(first["versionNumber"], 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM task_callable_versions"), 1);

    EXPECT_EQ(ok("get_task_callable_version", {{"pin", first["pin"]}}), previewed["snapshot"]);
    EXPECT_EQ(ok("inspect_task_callable", {{"taskId", child}})["versions"], json::array({first}));
    EXPECT_EQ(ok("list_library_source_versions", {{"workerId", child}}),
              json::array({{{"number", 1}, {"pin", first["pin"]}}}));
    EXPECT_EQ(ok("list_library_source_versions", {{"workerId", "nobody"}}), json::array());
    json targets = ok("list_callable_targets", json::object());
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0]["title"], "Lister");
    EXPECT_EQ(targets[0]["versions"][0]["executionKind"], "local");
    EXPECT_EQ(targets[0]["versions"][0]["executionAvailable"], true);

    // A changed action makes the reviewed digest stale: nothing is written, and the new
    // content becomes version 2 after a new review.
    sql("UPDATE worker_steps SET config_json='{\"maximum\":3}' WHERE id=?1", view["actions"][1]["id"].get<std::string>());
    sql("UPDATE responsibility_plan_versions SET plan_json=json_set(plan_json,'$.steps[1].configuration.maximum',3) "
        "WHERE id=?1",
        view["appliedPlanVersionId"].get<std::string>());
    EXPECT_EQ(refused("publish_task_callable", publish_input(previewed["digest"])),
              "This task or its interface changed after review. Preview the current version before publishing.");
    EXPECT_EQ(number("SELECT COUNT(*) FROM task_callable_versions"), 1);
    EXPECT_EQ(publish()["versionNumber"], 2);

    // Stored versions never change.
    auto updated = db.execute_batch("UPDATE task_callable_versions SET created_at=1");
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error(), "Callable versions are immutable; publish a new version.");
    auto deleted = db.execute_batch("DELETE FROM task_callable_versions");
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error(), "Callable versions are retained for pinned callers and history.");
}

TEST_F(CallableCommands, EveryCommandAnswersOnlyTheLocalWorkspace) {
    json pin = publish()["pin"];
    struct Case {
        const char* command;
        json body;
    };
    const Case cases[] = {
        {"inspect_task_callable", {{"taskId", child}}},
        {"list_callable_targets", json::object()},
        {"preview_task_callable", {{"taskId", child}, {"interface", interface}, {"permissions", view["permissions"]}}},
        {"publish_task_callable", publish_input(std::string(64, '0'))},
        {"get_task_callable_version", {{"pin", pin}}},
        {"list_library_source_versions", {{"workerId", child}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        auto elsewhere = ipc::testing::make_call("focused-shell-1", ipc::testing::workspace_url, c.command,
                                                 c.body.dump().c_str());
        ASSERT_TRUE(table.dispatch_command(elsewhere.call));
        ASSERT_TRUE(elsewhere.answer->wait());
        EXPECT_EQ(elsewhere.answer->describe(), "error:This action is available only from the local Tovik workspace.");
        auto unknown = ipc::testing::make_call("workspace-shell", std::nullopt, c.command, c.body.dump().c_str());
        ASSERT_TRUE(table.dispatch_command(unknown.call));
        ASSERT_TRUE(unknown.answer->wait());
        EXPECT_EQ(unknown.answer->describe(), "error:The local workspace caller could not be verified.");
    }
    EXPECT_EQ(number("SELECT COUNT(*) FROM task_callable_versions"), 1);
}

TEST_F(CallableCommands, PreviewAndPublicationRefuseWhatCannotBeReused) {
    auto with = [&](auto change) {
        json body = {{"taskId", child}, {"interface", interface}, {"permissions", view["permissions"]}};
        change(body);
        return body;
    };
    std::string bare = save_task("Bare", json::parse(R"([{"stepType":"create_items","label":"Items","configJson":"{\"items\":[]}"}])"));
    sql("UPDATE workers SET active_plan_version_id=NULL WHERE id=?1", bare);
    struct Case {
        const char* name;
        json body;
        std::string error;
    };
    const Case cases[] = {
        {"a permission left out", with([](json& b) { b["permissions"]["capabilityIds"] = {"local.limit"}; }),
         "Declare the local.provide_items capability required by Provide listings."},
        {"a capability outside authoring",
         with([](json& b) { b["permissions"]["capabilityIds"].push_back("ai.classify"); }),
         "A declared capability is not supported by the reusable-task authoring adapter."},
        {"a secret in an interface default",
         with([](json& b) {
             b["interface"]["inputs"][0]["default"] = {{{"name", "ghp_0123456789abcdefghijklmnopqrstuvwxyz01"}}};
         }),
         "Remove embedded credentials, local profiles, private file references or secret material before publishing a "
         "reusable task."},
        {"an output of a missing node",
         with([](json& b) { b["interface"]["outputs"][0]["source"]["stepId"] = "gone"; }),
         "Each output needs a unique name, bounded label and enabled source node."},
        {"a task without an applied plan", with([&](json& b) { b["taskId"] = bare; }),
         "Apply a valid task plan before publishing a reusable version."},
        {"a task that is not installed", with([](json& b) { b["taskId"] = "nobody"; }),
         "This task is not installed locally. Restore or install it before using its callable versions."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refused("preview_task_callable", c.body), c.error);
    }
    json input = publish_input(std::string(64, '0'));
    input["input"]["extra"] = true;
    EXPECT_EQ(refused("publish_task_callable", input),
              "invalid args `input` for command `publish_task_callable`: unknown field `extra`, expected one of "
              "`taskId`, `expectedSnapshotDigest`, `interface`, `permissions`");
    EXPECT_EQ(refused("publish_task_callable", publish_input(std::string(64, '0'))),
              "This task or its interface changed after review. Preview the current version before publishing.");

    // A key given twice, in the input or in a record inside it, is refused rather than read
    // as its last value, even in an input that would otherwise publish.
    const std::string reviewed = publish_input(preview(view["permissions"])["digest"]).dump();
    struct Repeat {
        std::string given;
        std::string repeated;
        const char* key;
    } repeats[] = {
        {R"("taskId":")" + child + '"', R"("taskId":"nobody","taskId":")" + child + '"', "taskId"},
        {R"("label":"Seed listings")", R"("label":"Seed","label":"Seed listings")", "label"},
        {R"("capabilityIds":)", R"("capabilityIds":[],"capabilityIds":)", "capabilityIds"},
    };
    for (const Repeat& r : repeats) {
        SCOPED_TRACE(r.key);
        std::string body = reviewed;
        ASSERT_NE(body.find(r.given), std::string::npos);
        body.replace(body.find(r.given), r.given.size(), r.repeated);
        EXPECT_EQ(call_with_app("publish_task_callable", body).error,
                  "invalid args `input` for command `publish_task_callable`: duplicate field `" + std::string(r.key) +
                      "`");
    }
    EXPECT_EQ(number("SELECT COUNT(*) FROM task_callable_versions"), 0);
}

// Versions that only the library installation or another device could have stored: the
// reads prove each pin and walk the calls each version makes.
TEST_F(CallableCommands, ReadingAVersionProvesItsPinAndItsCalls) {
    json pin = publish()["pin"];
    auto store_version = [&](const records::Snapshot& snapshot, const std::string& id) {
        store::Database connection = MUST(store::open_database());
        std::string digest = MUST(task_calls::callable_snapshot_digest(snapshot));
        MUST(store::execute(connection,
                            "INSERT INTO task_callable_versions VALUES(?1,?2,(SELECT COUNT(*)+1 FROM "
                            "task_callable_versions),?3,?4,10)",
                            id, snapshot.task_id, digest, MUST(task_calls::canonical_callable_snapshot_json(snapshot))));
        return records::CallableVersionPin{snapshot.task_id, id, digest};
    };
    for (const char* task : {"t1", "t2", "t3", "t4", "t5", "t6"})
        add_worker({.id = task});
    // t1 calls t2 ... calls t6: five calls below t1, one more than a version may nest.
    records::CallableVersionPin bottom = store_version(task_calls::testing::callable_snapshot("t6"), "v-t6");
    records::CallableVersionPin below = bottom;
    for (const char* task : {"t5", "t4", "t3", "t2", "t1"})
        below = store_version(task_calls::testing::calling_snapshot(task, below), std::string("v-") + task);
    records::CallableVersionPin self = store_version(task_calls::testing::calling_snapshot("t6", bottom), "v-t6-self");
    struct Case {
        const char* name;
        json pin;
        std::string error;
    };
    json changed = pin;
    changed["digest"] = std::string(64, 'a');
    json deleted = pin;
    deleted["taskId"] = "t-removed";
    const Case cases[] = {
        {"a pin whose digest changed", changed,
         "The pinned callable identity or digest does not match the stored version."},
        {"a pin of a task no longer installed", deleted,
         "This task is not installed locally. Restore or install it before using its callable versions."},
        {"calls nested five deep", records::to_value(below),
         "Callable dependencies contain a task cycle or exceed four nested calls."},
        {"a version calling its own task", records::to_value(self),
         "Callable dependencies contain a task cycle or exceed four nested calls."},
        {"a missing version", {{"taskId", "t1"}, {"versionId", "v-none"}, {"digest", std::string(64, 'b')}},
         "The pinned callable version is missing. Install or restore the exact dependency before running."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refused("get_task_callable_version", {{"pin", c.pin}}), c.error);
    }
}

// The plain store that the library installation uses, on the caller's transaction.
TEST_F(CallableCommands, TheInstallationStoreNumbersVersionsAndKeepsIdsToTheirContent) {
    json previewed = preview(view["permissions"]);
    records::Snapshot snapshot = MUST(records::read_from_value<records::Snapshot>(previewed["snapshot"]));
    store::Database connection = MUST(store::open_database());
    const task_calls::PlanServices& services = workers::plan_services();
    task_calls::TaskCallableVersion stored = MUST(task_calls::publish_callable_version(connection, 20, snapshot, services));
    EXPECT_TRUE(stored.pin.version_id.starts_with("callable_"));
    EXPECT_EQ(stored.version_number, 1);
    EXPECT_EQ(MUST(task_calls::store_callable_version(connection, stored.pin.version_id, 99, snapshot, services))
                  .created_at,
              20);
    records::Snapshot other = snapshot;
    other.title = "Another title";
    struct Case {
        const char* name;
        std::string id;
        int64_t created_at;
        const records::Snapshot* snapshot;
        std::string error;
    };
    const Case cases[] = {
        {"an id holding other content", stored.pin.version_id, 30, &other,
         "The pinned callable identity or digest does not match the stored version."},
        {"an id of a space", "my version", 30, &other, "Callable version needs a bounded stable identifier."},
        {"no creation time", "v-new", 0, &other, "Callable publication needs a valid creation time."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = task_calls::store_callable_version(connection, c.id, c.created_at, *c.snapshot, services);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_EQ(MUST(task_calls::store_callable_version(connection, "v-new", 30, other, services)).version_number, 2);
    // A review whose digest the task no longer has is refused inside the publication's
    // own transaction, and nothing is kept.
    task_calls::CallableReview review{child, snapshot.interface, snapshot.permissions, std::string(64, 'c')};
    auto raced = task_calls::publish_reviewed_callable_version(connection, "v-raced", 40, snapshot, review, services);
    ASSERT_FALSE(raced);
    EXPECT_EQ(raced.error(), "This task changed while publishing. Review it again before publishing.");
    EXPECT_EQ(number("SELECT COUNT(*) FROM task_callable_versions"), 2);
}

}  // namespace
}  // namespace tovik::runs
