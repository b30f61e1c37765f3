// A task that calls another local task, released to the library with the task it calls
// inside it, through the dispatcher: the review first lists the calls, then shows the
// carried task and its calls once the user includes the input data; the saved release
// installs the called task first, pins the new parent's call to the version it made, and
// the installed parent runs its call to the end. Refusals leave the library as it was.

#include "callable_task_store.h"
#include "marketplace/publishing_commands.h"
#include "records/engine/json_forms.h"
#include "support/crypto.h"
#include "workers/plan_test_support.h"

namespace tovik::runs {
namespace {

using nlohmann::json;

using testing::listing_list;

class BundledRelease : public testing::CallableTaskStore {
protected:
    BundledRelease() { marketplace::register_publishing_commands(table); }

    void SetUp() override {
        std::string child = save_task("Lister", json::parse(R"([
            {"stepType":"create_items","label":"Provide listings","configJson":"{\"items\":[]}"},
            {"stepType":"limit_items","label":"Keep the first","configJson":"{\"maximum\":10}"}])"));
        json view = ok("inspect_task_callable", {{"taskId", child}});
        json interface = {
            {"inputs",
             {{{"name", "seed"}, {"label", "Seed listings"}, {"dataType", listing_list(10)}, {"required", true},
               {"default", nullptr}, {"targets", {view["inputTargets"][0]["target"]}}}}},
            {"outputs",
             {{{"name", "listings"}, {"label", "Listings"}, {"dataType", listing_list(50)}, {"required", true},
               {"source", view["outputSources"][1]["source"]}}}}};
        json preview = ok("preview_task_callable",
                          {{"taskId", child}, {"interface", interface}, {"permissions", view["permissions"]}});
        pin = ok("publish_task_callable", {{"input",
                                            {{"taskId", child},
                                             {"expectedSnapshotDigest", preview["digest"]},
                                             {"interface", interface},
                                             {"permissions", view["permissions"]}}}})["pin"];

        // The parent asks the lister for two listings and keeps the first it returns.
        parent = save_task("Parent", json::parse(R"([
            {"stepType":"create_items","label":"Provide listings","configJson":"{\"items\":[{\"name\":\"Old\"}]}"},
            {"stepType":"limit_items","label":"Keep one","configJson":"{\"maximum\":1}"}])"));
        json draft = ok("begin_plan_edit", {{"workerId", parent}});
        json keep = draft["plan"]["steps"][1];
        records::ResponsibilityPlanStep calling = workers::testing::plan_step("ask-lister", "call_task");
        calling.title = "Ask the lister";
        calling.configuration = {{"target", pin},
                                 {"inputBindings",
                                  {{{"input", "seed"},
                                    {"source", {{"kind", "literal"}, {"value", {{{"name", "Flat"}}, {{"name", "Loft"}}}}}}}}},
                                 {"waitForResult", true},
                                 {"failureBehavior", "stop"}};
        calling.workstream_id = keep["workstreamId"];
        json connection = {{"id", "ask-to-keep"}, {"fromStepId", "ask-lister"}, {"outputKey", "listings"},
                           {"toStepId", keep["id"]}, {"inputKey", "items"}, {"dataType", "items"},
                           {"connectionKind", "artifact"}, {"required", true}};
        ok("activate_plan_draft", {{"input",
                                    {{"workerId", parent}, {"draftVersionId", draft["id"]},
                                     {"steps", {records::to_value(calling), keep}}, {"connections", {connection}}}}});
    }

    json review(bool include) {
        return ok("review_library_release_source", {{"workerId", parent}, {"includeInputRecords", include}});
    }
    json publish_body(const std::string& digest, bool include = true) {
        return {{"input", {{"workerId", parent}}}, {"reviewedSource", digest}, {"includeInputRecords", include}};
    }

    // Edits the parent's call in its applied plan and in the action that carries it.
    void edit_call(const std::string& path, const std::string& value) {
        sql("UPDATE responsibility_plan_versions SET plan_json=json_set(plan_json,'$.steps[0]." + path +
                "',json(?1)) WHERE worker_id=?2 AND status='active'",
            value, parent);
        if (path.starts_with("configuration."))
            sql("UPDATE worker_steps SET config_json=json_set(config_json,'$." + path.substr(14) +
                    "',json(?1)) WHERE worker_id=?2 AND step_type='call_task'",
                value, parent);
        else
            sql("UPDATE worker_steps SET is_enabled=(?1='true') WHERE worker_id=?2 AND step_type='call_task'", value,
                parent);
    }

    std::string library() {
        return rows("SELECT id||' '||version||' '||status AS line FROM task_marketplace_packages ORDER BY 1") + "/" +
               rows("SELECT name AS line FROM workers ORDER BY rowid");
    }

    json pin;
    std::string parent;
};

TEST_F(BundledRelease, AParentIsReleasedWithTheTaskItCallsAndItsInstalledCopyRunsTheCall) {
    // Without the input data only the calls are listed, with the version each pins.
    json calls = review(false);
    EXPECT_FALSE(calls.contains("digest"));
    EXPECT_EQ(calls["childSteps"],
              json::array({{{"step", "ask-lister"},
                            {"enabled", true},
                            {"version", {{"pin", pin}, {"number", 1}, {"title", "Lister"}}}}}));

    json reviewed = review(true);
    EXPECT_EQ(review(true)["digest"], reviewed["digest"]);
    ASSERT_EQ(reviewed["bundledWorkers"].size(), 1u);
    json carried = reviewed["bundledWorkers"][0];
    EXPECT_EQ(carried["id"], "child-1");
    EXPECT_EQ(carried["title"], "Lister");
    EXPECT_EQ(carried["calls"],
              json::array({{{"step", "ask-lister"}, {"title", "Ask the lister"}, {"enabled", true}}}));
    EXPECT_EQ(carried["steps"].size(), 2u);
    EXPECT_EQ(carried["reusableInterface"]["inputs"][0]["name"], "seed");
    // The parent's call is shown with its action, pinned to the carried task's exact text.
    json call_step = reviewed["steps"][0];
    EXPECT_EQ(call_step["title"], "Ask the lister");
    ASSERT_EQ(call_step["actions"].size(), 1u);
    EXPECT_EQ(call_step["actions"][0]["config"]["target"],
              json({{"taskId", "child-1"}, {"versionId", "bundled"}, {"digest", carried["digest"]}}));
    EXPECT_EQ(call_step["actions"][0]["config"], call_step["configuration"]);

    json entry = ok("publish_task_to_marketplace", publish_body(reviewed["digest"]));
    std::string package = text("SELECT package_json FROM task_marketplace_packages WHERE id=?1",
                               entry["id"].get<std::string>());
    json saved = json::parse(package);
    EXPECT_EQ(saved["schemaVersion"], 3);
    ASSERT_EQ(saved["children"].size(), 1u);
    EXPECT_EQ(saved["children"][0]["name"], "Lister");
    EXPECT_EQ(package.find(pin["taskId"].get<std::string>()), std::string::npos);  // no local identity travels

    // Installing makes the called task first, then the parent calling the version it made.
    json detail = ok("install_marketplace_task",
                     {{"packageId", entry["id"]}, {"version", 1}, {"reviewedDigest", support::sha256_hex(package)}});
    std::string installed = detail["worker"]["id"];
    EXPECT_EQ(rows("SELECT name AS line FROM workers ORDER BY rowid"), "Lister | Parent | Lister 2 | Parent 2");
    std::string installed_child = text("SELECT id FROM workers WHERE name='Lister 2'");
    EXPECT_EQ(text("SELECT json_extract(config_json,'$.target.taskId') FROM worker_steps WHERE worker_id=?1 AND "
                   "step_type='call_task'",
                   installed),
              installed_child);

    run_live_to_end(installed);
    std::string run = text("SELECT id FROM worker_runs WHERE worker_id=?1", installed);
    EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id=?1", run), "completed");
    EXPECT_EQ(text("SELECT status||' '||execution_mode FROM worker_runs WHERE worker_id=?1", installed_child),
              "completed call_task");
    EXPECT_EQ(text("SELECT json(json_extract(output_json,'$.listings')) FROM worker_step_runs WHERE "
                   "worker_run_id=?1 AND step_type_snapshot='call_task'",
                   run),
              R"([{"name":"Flat"},{"name":"Loft"}])");
    EXPECT_EQ(text("SELECT json(json_extract(output_json,'$.items')) FROM worker_step_runs WHERE worker_run_id=?1 "
                   "AND step_type_snapshot='limit_items'",
                   run),
              R"([{"name":"Flat"}])");
}

TEST_F(BundledRelease, ABundleIsRefusedWithoutItsInputDataOrWhenItsCallCannotTravel) {
    std::string digest = review(true)["digest"];
    std::string before = library();
    EXPECT_EQ(refused("publish_task_to_marketplace", publish_body(digest, false)),
              "Review the complete parent and its configured input data before saving a bundled release.");
    // A changed call changes what the release would carry.
    edit_call("configuration.inputBindings[0].source.value[1].name", "\"Barn\"");
    EXPECT_EQ(refused("publish_task_to_marketplace", publish_body(digest)),
              "The applied task changed. Refresh the plan and review its steps before saving.");
    EXPECT_NE(review(true)["digest"], digest);

    struct Case {
        const char* name;
        const char* path;
        const char* value;
        const char* sentence;
    } cases[] = {
        {"a credential passed to the called task", "configuration.inputBindings[0].source.value[1].name",
         "\"sk-abcdefghijklmnopqrstuvwx\"",
         "Remove private references from the inputs to called Workers before saving."},
        {"a switched-off call", "enabled", "false",
         "Turn on or remove the switched-off calls before saving a bundled release."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edit_call(c.path, c.value);
        EXPECT_EQ(refused("review_library_release_source",
                          {{"workerId", parent}, {"includeInputRecords", true}}),
                  c.sentence);
        edit_call(c.path, c.path == std::string("enabled") ? "true" : "\"Loft\"");
        EXPECT_EQ(library(), before);
    }

    // A called task that was deleted is named in the list of calls and refuses the bundle.
    ok("delete_worker", {{"id", pin["taskId"]}});
    EXPECT_EQ(review(false)["childSteps"][0]["error"],
              "Open this step in the task editor and select an available reusable version.");
    EXPECT_EQ(refused("review_library_release_source", {{"workerId", parent}, {"includeInputRecords", true}}),
              "A called Worker is missing.");
    EXPECT_EQ(number("SELECT COUNT(*) FROM task_marketplace_packages"), 0);
}

}  // namespace
}  // namespace tovik::runs
