/*
 * Checks how a target repaired in a finished run is copied into a new draft of the worker's plan,
 * and when the command refuses to do so. The fixture holds a plan in memory and stores it as the
 * active version, beside the worker's steps, a completed run and one recorded repair. A test
 * changes the plan or the rows, sends the command through the dispatcher table, and reads the
 * answer. The command looks at both the worker's step row and the plan node that names it, so a
 * test that adds a step has to keep the two in line. After an edit to the plan, store_active_plan
 * must run before the command can see it.
 */
#include "runs/recovery/target_repair_draft.h"
#include "json/writer.h"
#include "records/engine/json_forms.h"
#include "records/workers/plan_definition.h"
#include "runs/commands.h"
#include "runs/scheduler/scheduler_tick.h"
#include "steps/step_test_support.h"
#include "store/sqlite/statement.h"

namespace tovik::runs {
namespace {

// The worker step ids tie a step run to its plan node: the repaired run belongs to ws1, so a node
// listing only ws9 leaves the repair without a node.
records::ResponsibilityPlanStep node(std::string id, std::string type, std::vector<std::string> worker_steps,
                                     nlohmann::json configuration) {
    records::ResponsibilityPlanStep step = steps::testing::plan_step(std::move(type), std::move(configuration), id);
    // plan_step was given a copy of the id, so the string is still whole here and can be moved.
    step.id = std::move(id);
    step.worker_step_ids = std::move(worker_steps);
    return step;
}

// A worker whose active plan opens a page and collects from it; the collecting step ran
// in a finished run and its target was repaired once.
class TargetRepairDraft : public steps::testing::MigratedStore {
protected:
    // Built once for each fixture object. reset() keeps it, since the cases change rows and not
    // the registered commands.
    ipc::CommandTable table = [] {
        ipc::CommandTable commands;
        register_commands(commands, program_scheduler_passes({}, {}));
        return commands;
    }();
    // Kept as a member so that a test can edit single nodes and store the result again under the
    // same version id.
    records::ResponsibilityPlanDefinition plan;

    void SetUp() override {
        plan.version = 1;
        plan.worker_id = "w1";
        plan.title = "Deals";
        plan.validation_state = "valid";
        // Steps and connections are assigned whole, not appended, because reset() calls SetUp
        // again on the same plan. The key `old` in the browser target has no counterpart in the
        // repair, so a merge instead of a replacement would leave it visible in the draft.
        plan.steps = {node("search", "search_collect", {"ws0"}, nlohmann::json::object()),
                      node("collect", "extract", {"ws1"},
                           {{"maxItems", 25}, {"browserTarget", {{"selector", "x"}, {"old", 1}}}})};
        records::ResponsibilityNodeConnection page;
        page.id = "page";
        page.from_step_id = "search";
        page.output_key = "web_page";
        page.to_step_id = "collect";
        page.input_key = "web_page";
        page.data_type = "web_page";
        page.connection_kind = "artifact";
        page.required = true;
        plan.connections = {page};
        // ws1 still holds the selector `old` that the run recorded; if the two differed, the
        // repair would be refused as outdated. The run names plan version pv1, and the repair has
        // revision 1, both as draft() expects. The repaired settings carry the target twice, as a
        // plain selector and under `locators`, and the latter is required.
        run(R"sql(
INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES('w1','Deals','Find deals',1,1);
INSERT INTO worker_steps(id,worker_id,position,step_type,label,config_json,created_at,updated_at) VALUES
  ('ws0','w1',0,'open_page','Open','{"url":"https://example.com"}',1,1),
  ('ws1','w1',1,'extract_text','Collect','{"selector":"old"}',1,1);
INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at,plan_version_id) VALUES
  ('r1','w1','completed',100,'manual',100,'pv1');
INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at,config_json_snapshot,
  repair_config_json,step_type_snapshot) VALUES
  ('sr1','r1','ws1',1,'completed',100,'{"selector":"old"}',
   '{"selector":"new","locators":{"selector":"new","text":"Buy"}}','extract_text');
INSERT INTO worker_step_target_repairs(id,worker_step_run_id,revision,before_config_json,after_config_json,
  after_attempt,created_at) VALUES ('t1','sr1',1,'{}','{}',1,150);
)sql");
        // Has to follow the inserts: it ends by updating the worker's row, which does not exist
        // before them.
        store_active_plan();
    }

    // Replacing the row under the fixed id pv1 lets a test change the plan while the run and the
    // request still name the current version. The number of versions stays at 1 however often this
    // is called.
    void store_active_plan() {
        auto statement =
            MUST(db.prepare("INSERT OR REPLACE INTO "
                            "responsibility_plan_versions(id,worker_id,version_number,status,plan_json,"
                            "created_at,activated_at) VALUES('pv1','w1',1,'active',?1,10,10)"));
        MUST(statement.bind_all(records::serialize_plan_definition(plan)));
        MUST(statement.run());
        run("UPDATE workers SET active_plan_version_id='pv1' WHERE id='w1'");
    }

    // Takes the body as raw text, so a case can leave out a key and reach the dispatcher's own
    // argument check.
    steps::testing::Answer draft(const std::string& body) {
        return steps::testing::call_command(table, "draft_successful_target_repair", body.c_str());
    }
    // The request that matches the rows of SetUp: current plan version, newest revision, finished
    // run. With nothing changed it succeeds.
    steps::testing::Answer draft() {
        return draft(
            R"({"workerId":"w1","stepRunId":"sr1","expectedRevision":1,"expectedPlanVersionId":"pv1"})");
    }

    // Back to the starting scenario.
    void reset() {
        // Steps and runs are not deleted by name; they have to go with their worker, because SetUp
        // inserts the same ids again. Events are cleared as well, so that the next case counts
        // from zero.
        run("DELETE FROM activity_events; DELETE FROM workers;");
        SetUp();
    }

    // Meant for queries that return one row with a number, such as COUNT, which yields a row even
    // when nothing matches.
    int64_t count(const char* sql) {
        auto statement = MUST(db.prepare(sql));
        MUST(statement.step());
        return MUST(statement.row().integer(0));
    }
    int64_t versions() { return count("SELECT COUNT(*) FROM responsibility_plan_versions"); }
    int64_t events() {
        return count("SELECT COUNT(*) FROM activity_events WHERE event_type='target_repair_drafted'");
    }
};

TEST_F(TargetRepairDraft, CopiesTheRepairedTargetIntoADraft) {
    steps::testing::Answer answer = draft();
    ASSERT_TRUE(answer.ok) << answer.error;
    const nlohmann::json& version = answer.value;
    EXPECT_EQ(version["workerId"], "w1");
    // The active version pv1 has number 1, so its draft gets 2 and names pv1 as parent. It has no
    // activation time because it is only a draft.
    EXPECT_EQ(version["versionNumber"], 2);
    EXPECT_EQ(version["parentVersionId"], "pv1");
    EXPECT_EQ(version["status"], "draft");
    EXPECT_EQ(version["source"], "browser_editor");
    EXPECT_EQ(version["actor"], "user");
    EXPECT_EQ(version["changeSummary"], "Review successful target repair");
    EXPECT_TRUE(version["activatedAt"].is_null());
    // The old target is replaced whole; the other settings stay.
    EXPECT_EQ(version["plan"]["steps"][1]["configuration"],
              nlohmann::json::parse(R"({"maxItems":25,"browserTarget":{"selector":"new","text":"Buy"}})"));
    // The node that does not stand for the repaired step is carried over as it was.
    EXPECT_EQ(version["plan"]["steps"][0]["configuration"], nlohmann::json::object());

    auto event =
        MUST(db.prepare("SELECT worker_id,worker_run_id,message,metadata_json FROM activity_events WHERE "
                        "event_type='target_repair_drafted'"));
    ASSERT_TRUE(MUST(event.step()));
    EXPECT_EQ(MUST(event.row().text(0)), "w1");
    EXPECT_EQ(MUST(event.row().text(1)), "r1");
    EXPECT_EQ(MUST(event.row().text(2)), "Successful target repair copied to a draft for review.");
    // Compared as parsed JSON, so the order of the keys does not matter. The body step id is null
    // because this step was not part of a repeated group; the test of a group below expects `read`
    // there.
    EXPECT_EQ(nlohmann::json::parse(MUST(event.row().text(3))),
              (nlohmann::json{{"stepRunId", "sr1"},
                              {"revision", 1},
                              {"draftVersionId", version["id"]},
                              {"repeatedBodyStepId", nullptr}}));
    // One draft writes one event, so there is no second row.
    EXPECT_FALSE(MUST(event.step()));

    // The worker now has a draft, so the same repair is refused the second time.
    steps::testing::Answer again = draft();
    EXPECT_EQ(again.error, "Finish or discard the existing task draft before saving a repaired target.");
    // These are pv1 and the first draft; the refused call added no third version.
    EXPECT_EQ(versions(), 2);
}

TEST_F(TargetRepairDraft, RefusalsLeaveTheStoreUnchanged) {
    // Each case spoils one condition of a request that would otherwise succeed. For example, a
    // repair row with revision 2 is added while the request still expects revision 1, or the
    // step's settings are cut to `{`, which brings back the JSON parser's own message.
    struct Case {
        const char* name;
        std::string setup;  // SQL run before the call
        // A case without a body sends the request of draft(), so its refusal comes from the
        // changed rows alone.
        std::string body;
        std::string expected;
    } const cases[] = {
        {"unknown worker", "",
         R"({"workerId":"w9","stepRunId":"sr1","expectedRevision":1,"expectedPlanVersionId":"pv1"})",
         "Task not found"},
        {"another plan version", "",
         R"({"workerId":"w1","stepRunId":"sr1","expectedRevision":1,"expectedPlanVersionId":"pv0"})",
         "This task changed. Reopen the run and review its current settings."},
        {"run still going", "UPDATE worker_runs SET status='running'", "",
         "Only a successful repaired step from this task version can be saved. Finish the run first."},
        {"never repaired", "UPDATE worker_step_runs SET repair_config_json=NULL", "",
         "Only a successful repaired step from this task version can be saved. Finish the run first."},
        {"run of an older plan", "UPDATE worker_runs SET plan_version_id='pv0'", "",
         "Only a successful repaired step from this task version can be saved. Finish the run first."},
        {"repaired again since",
         "INSERT INTO worker_step_target_repairs VALUES('t2','sr1',2,'{}','{}',1,160)", "",
         "This repair changed. Reopen the run before saving it."},
        {"target changed since the run",
         "UPDATE worker_steps SET config_json='{\"selector\":null}' WHERE id='ws1'", "",
         "The saved target changed after this run. Review the current task instead."},
        {"settings no longer JSON", "UPDATE worker_steps SET config_json='{' WHERE id='ws1'", "",
         "EOF while parsing an object at line 1 column 1"},
        {"no recorded target", "UPDATE worker_step_runs SET repair_config_json='{\"selector\":\"new\"}'", "",
         "The repair has no recorded target"},
        {"bad target", "UPDATE worker_step_runs SET repair_config_json='{\"locators\":{\"selector\":\" \"}}'",
         "", "Choose a valid, bounded browser target."},
        {"step gone", "DELETE FROM worker_steps WHERE id='ws1'", "",
         "The repaired action is no longer in this task"},
        {"draft exists",
         "INSERT INTO responsibility_plan_versions(id,worker_id,version_number,status,plan_json,created_at) "
         "VALUES('pv2','w1',2,'draft','{}',20)",
         "", "Finish or discard the existing task draft before saving a repaired target."},
        {"missing argument", "", R"({"workerId":"w1","stepRunId":"sr1","expectedPlanVersionId":"pv1"})",
         "invalid args `expectedRevision` for command `draft_successful_target_repair`: command "
         "draft_successful_target_repair missing required key expectedRevision"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.setup.empty())
            run(c.setup);
        // Counted after the setup, because the case with an existing draft adds a version itself:
        // it has 2 before the call and must have 2 after it.
        int64_t versions_before = versions();
        steps::testing::Answer answer = c.body.empty() ? draft() : draft(c.body);
        EXPECT_EQ(answer.error, c.expected);
        EXPECT_EQ(versions(), versions_before);
        // A refusal must not leave an event that reports a draft nobody can find.
        EXPECT_EQ(events(), 0);
        // Without this a setup would decide later cases too: a run left as `running` would be
        // refused for that reason, whatever the next case changes.
        reset();
    }
}

// Here the rows of the worker and the run stay as seeded and only the plan node changes, so the
// refusals come from the node's type, settings or worker step ids.
TEST_F(TargetRepairDraft, PlanNodesThatCannotTakeTheTarget) {
    struct Case {
        const char* name;
        // Takes the place of the node `collect`. It keeps that id, so the plan's connection still
        // ends at an existing node.
        records::ResponsibilityPlanStep collect;
        std::string expected;
    } const cases[] = {
        {"no plan node for the step", node("collect", "extract", {"ws9"}, nlohmann::json::object()),
         "The repaired action has no current plan node"},
        {"save step", node("collect", "save_findings", {"ws1"}, nlohmann::json::object()),
         "This node does not support saving a browser target."},
        {"custom node without its settings",
         node("collect", "custom_action", {"ws1"}, {{"functionType", "extract_text"}}),
         "Invalid action settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plan.steps = {node("search", "search_collect", {"ws0"}, nlohmann::json::object()), c.collect};
        // Overwrites pv1 in place. No reset is needed between these cases, since each sets all the
        // plan's steps and a refusal adds no rows.
        store_active_plan();
        EXPECT_EQ(draft().error, c.expected);
        EXPECT_EQ(versions(), 1);
    }
    // A plan node that stands for two worker steps.
    plan.steps = {node("collect", "extract", {"ws1", "ws0"}, nlohmann::json::object())};
    // The first of the two ids is the repaired ws1, yet the node is refused: a node standing for
    // several worker steps does not take one step's target.
    store_active_plan();
    EXPECT_EQ(draft().error,
              "Review this grouped website action in the task editor before changing its target.");

    // A custom node takes the target into its function settings.
    plan.steps = {
        node("search", "search_collect", {"ws0"}, nlohmann::json::object()),
        node("collect", "custom_action", {"ws1"},
             {{"functionType", "extract_text"}, {"functionConfig", {{"selector", "old"}, {"maxItems", 5}}}})};
    store_active_plan();
    steps::testing::Answer answer = draft();
    ASSERT_TRUE(answer.ok) << answer.error;
    // The target is merged in here: `selector` changes from `old` to `new`, `locators` is added,
    // and maxItems keeps its 5. The `extract` node in the first test got a single browserTarget
    // object instead.
    EXPECT_EQ(answer.value["plan"]["steps"][1]["configuration"]["functionConfig"],
              nlohmann::json::parse(
                  R"({"selector":"new","maxItems":5,"locators":{"selector":"new","text":"Buy"}})"));
}

TEST_F(TargetRepairDraft, RepairOfAStepInsideARepeatedGroup) {
    // The settings hold a list with one body step. Its id `read` is what the child row below
    // names, so the two must agree.
    auto group_settings = [](const char* selector) {
        return nlohmann::json{{"bodySteps",
                               {{{"id", "read"},
                                 {"label", "Read"},
                                 {"stepType", "extract_text"},
                                 {"config", {{"selector", selector}}}}}}};
    };
    // The group repeats over the items that the collecting step hands on.
    plan.steps.push_back(node("group", "repeat_items", {"wg"}, group_settings("old")));
    store_active_plan();
    // The stored step wg repeats the settings of the plan's group, as both are checked. The last
    // row makes the already repaired sr1 a child of sp for body step `read`. That link sends the
    // target into the group, although sr1 itself still names ws1 and the plan still has a node for
    // ws1.
    run(R"sql(
INSERT INTO worker_steps(id,worker_id,position,step_type,label,config_json,created_at,updated_at) VALUES
  ('wg','w1',2,'repeat_items','Group','{"bodySteps":[{"id":"read","label":"Read","stepType":"extract_text","config":{"selector":"old"}}]}',1,1);
INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at,step_type_snapshot) VALUES
  ('sp','r1','wg',2,'completed',100,'repeat_items');
INSERT INTO repeat_item_runs(parent_step_run_id,worker_run_id,profile_id,attempt_number,config_json,item_count,
  failure_policy,status,created_at) VALUES ('sp','r1','p1',1,'{}',1,'pause','completed',100);
INSERT INTO repeat_item_children(step_run_id,parent_step_run_id,iteration_index,body_step_id,kind) VALUES
  ('sr1','sp',0,'read','body');
)sql");
    steps::testing::Answer answer = draft();
    ASSERT_TRUE(answer.ok) << answer.error;
    // The group was appended as the third node, hence index 2. Its body step takes the selector
    // and the locators together.
    EXPECT_EQ(answer.value["plan"]["steps"][2]["configuration"]["bodySteps"][0]["config"],
              nlohmann::json::parse(R"({"selector":"new","locators":{"selector":"new","text":"Buy"}})"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM activity_events WHERE "
                    "json_extract(metadata_json,'$.repeatedBodyStepId')='read'"),
              1);

    // The worker step's own entry is checked first: an item-specific target there refuses
    // even though the plan's entry has none.
    run("DELETE FROM responsibility_plan_versions WHERE status='draft'");
    // The earlier draft had to be deleted first, since an existing draft is a reason for refusal
    // by itself and would hide this one.
    run(R"(UPDATE worker_steps SET config_json='{"bodySteps":[{"id":"read","label":"Read","stepType":"extract_text","config":{"selector":"{{item.css}}"}}]}' WHERE id='wg')");
    EXPECT_EQ(draft().error,
              "This repeated step uses an item-specific target. Edit the repeated group to update its target "
              "binding; one item's repaired target cannot replace it for every item.");
    // The child row still names `read`, but the group no longer has a step with that id, so there
    // is no place for the target.
    run(R"(UPDATE worker_steps SET config_json='{"bodySteps":[]}' WHERE id='wg')");
    EXPECT_EQ(
        draft().error,
        "The repaired step is no longer in the repeated group. Edit the group to review its saved steps.");
}

TEST(TargetRepairHelpers, ItemTemplates) {
    // The marker counts anywhere inside the selector, also in the middle of a longer one, and in
    // the values under `locators`.
    EXPECT_TRUE(target_uses_item_template(nlohmann::json::parse(R"({"selector":"a[href='{{item.url}}']"})")));
    EXPECT_TRUE(target_uses_item_template(nlohmann::json::parse(R"({"locators":{"text":"{{item}}"}})")));
    // Neither part counts: the braces in the selector are separated by spaces, and the real marker
    // stands under a key that is not part of the target.
    EXPECT_FALSE(
        target_uses_item_template(nlohmann::json::parse(R"({"selector":"{ {x} }","other":"{{item}}"})")));
}

}  // namespace
}  // namespace tovik::runs
