// The inspector's view of one recorded AI request: the detail with its snapshot, plan
// diagnostics, replay comparison and draft timeline; the export text; and the replay
// through a stand-in coordinator.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/inspector_commands.h"
#include "ai/inspector_export_replay.h"
#include "ai/inspector_request_detail.h"
#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "json/parse.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/connection.h"
#include "store/upgraded_database.h"

namespace tovik::ai {
namespace {

using nlohmann::json;

// Seeds one worker with an active plan and three requests. req_old belongs to a run, req_new has
// the same skill, prompt and input but is linked only to the worker and stage, and req_bare has no
// links and holds JSON of the wrong shape or none that parses.
class InspectorRequestDetailTest : public testing::UpgradedDatabaseTest {
protected:
    void SetUp() override {
        // Several rows are placed to catch a wrong order or a wrong pick. Decision d2 (time 20) is
        // inserted before d1 (time 10), and event e1 (time 5) before e2 (time 4). Steps b and c
        // both claim stage-1, while step a lists a number instead of a string. The replay record
        // of req_new itself is newer than the one of req_old, so it would win if age alone
        // decided.
        execute(R"sql(
INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w','n','p',1,1);
INSERT INTO responsibility_plan_versions(id,worker_id,version_number,status,plan_json,created_at,source)
  VALUES ('pv1','w',3,'active','{"templateId":"tpl","templateVersion":3,"steps":[{"id":"a","recipeStageIds":[7]},
    {"id":"b","recipeStageIds":["stage-1"]},{"id":"c","recipeStageIds":["stage-1"]}]}',1,'template');
UPDATE workers SET active_plan_version_id='pv1' WHERE id='w';
INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at,plan_version_id)
  VALUES ('run1','w','completed',1,'manual',1,'pv1');
INSERT INTO plan_execution_decisions(id,worker_run_id,plan_version_id,plan_step_id,decision,reason,created_at)
  VALUES ('d2','run1','pv1','b','skipped','Not needed',20),('d1','run1','pv1','a','scheduled','First',10);
INSERT INTO plan_change_events(id,worker_id,plan_version_id,step_id,event_type,metadata_json,created_at)
  VALUES ('e1','w','pv1','b','step_added','{"x":1}',5),('e2','w',NULL,NULL,'plan_created','oops',4);
INSERT INTO ai_requests(id,operation_id,run_id,responsibility_id,stage_id,skill_id,skill_version,prompt_id,prompt_version,
  provider_id,model_id,requested_capability,routing_reason,started_at,status,validation_json,input_snapshot_json,
  output_snapshot_json,created_at)
VALUES
 ('req_old','op-1','run1','w','stage-1','summarization',1,'summarization',1,'openai','gpt-5.6-luna','summarization',
  'Automatic',1,'completed','{"outcome":"valid"}','{"focus":"x"}','{"summary":1}',100),
 ('req_new',NULL,NULL,'w','stage-1','summarization',1,'summarization',1,'replay','replay-v1','summarization',
  'Replay',1,'completed','{"outcome":"valid"}','{"focus":"x"}','{"summary":1.0}',200),
 ('req_bare',NULL,NULL,NULL,NULL,'classification',1,'classification',1,'openai','gpt-5.6-luna','classification',
  'Automatic',1,'failed','[1]','not json',NULL,300);
INSERT INTO ai_replay_records(id,source_request_id,skill_id,skill_version,prompt_id,prompt_version,sanitized_output_json,
  usage_json,input_snapshot_json,context_snapshot_json,created_at)
VALUES
 ('rp_old','req_old','summarization',1,'summarization',1,'{"summary":1}','{}','{"focus":"x"}',
  '[{"category":"c","id":"i","provenance":{"aiGenerated":false,"approvedForAutomaticReuse":true,"enteredByUser":false,"imported":false,"sourceId":"s","sourceType":"t","timestamp":null,"userConfirmed":true,"version":null},"value":1}]',100),
 ('rp_self','req_new','summarization',1,'summarization',1,'{"summary":1.0}','{}','{"focus":"x"}',
  '[{"category":"c","id":"i","provenance":{"aiGenerated":false,"approvedForAutomaticReuse":true,"enteredByUser":false,"imported":false,"sourceId":"s","sourceType":"t","timestamp":null,"userConfirmed":true,"version":null},"value":1}]',300);
INSERT INTO ai_request_debug_snapshots(request_id,assembled_context_json,policy_instructions,timeline_json,created_at)
VALUES
 ('req_new','[{"category":"c","id":"i","provenance":{"aiGenerated":false,"approvedForAutomaticReuse":true,"enteredByUser":false,"imported":false,"sourceId":"s","sourceType":"t","timestamp":55,"userConfirmed":true,"version":null},"value":1}]','Be careful',
  '[{"event":"Context assembled","timestamp":15},{"event":"No time"},{"event":"Replay stored","timestamp":40}]',1);
INSERT INTO ai_cost_reservations(id,execution_id,request_id,amount_usd,status,settlement_basis,created_at,updated_at)
  VALUES ('c1','e','req_old',0.001,'settled',NULL,1,1),('c2','e','req_old',0.002,'settled',NULL,1,1),
         ('c3','e','req_old',0.004,'reserved',NULL,1,1);
INSERT INTO message_drafts(id,worker_id,ai_request_id,destination_type,destination_label,intent,status,grounding_status,
  source_summary,approved_input_json,created_at,updated_at,current_version_id,dismissed)
  VALUES ('draft','w','req_new','seller','Seller','initial_inquiry','ready_for_review','grounded','s','{}',1,50,'v2',0);
INSERT INTO message_draft_versions(id,draft_id,version_number,origin,message_body,validation_status,validation_json,
  source_refs_json,created_at)
  VALUES ('v1','draft',1,'generation','Hello','grounded','{}','bad',10),
         ('v2','draft',2,'revision','Hi','grounded','{"ok":true}','["s"]',30);
)sql");
    }

    // For requests that must load; the tests that expect an error call load_ai_inspector_request
    // directly.
    json detail(const char* id) { return MUST(load_ai_inspector_request(db, id)); }
};

TEST_F(InspectorRequestDetailTest, TheDetailJoinsRequestSnapshotPlanReplayAndDraft) {
    json d = detail("req_new");
    EXPECT_EQ(d["overview"]["id"], "req_new");
    // req_new has no usage row and no cost reservation: token counts then read as null, but the
    // receipt is an empty array.
    EXPECT_EQ(d["overview"]["usage"]["inputTokens"], nullptr);
    EXPECT_EQ(d["overview"]["costReceipt"], json::array());
    EXPECT_EQ(d["debug"]["captureAvailable"], true);
    EXPECT_EQ(d["debug"]["context"]["policyInstructions"], "Be careful");
    // The snapshot row was inserted without an output schema, which reads as an empty object and
    // not as null.
    EXPECT_EQ(d["debug"]["context"]["outputSchema"], json::object());

    std::string events;
    for (const auto& entry : d["debug"]["timeline"])
        events += entry["event"].get<std::string>() + "|";
    // Merged from the captured entries (15, 40 and one without a time) and the draft's rows (1, 10
    // and 30). The draft counts by its creation time 1; its update time 50 would have put it after
    // the replay at 40.
    EXPECT_EQ(events, "Draft persisted|Version 1 created|Context assembled|Version 2 created|Replay stored|No time|");

    json plan = d["debug"]["responsibilityPlan"];
    EXPECT_EQ(plan["available"], true);
    // The request's stage-1 is looked up in the steps' recipeStageIds. Step a holds only the
    // number 7 and is passed over, and of b and c the first one wins.
    EXPECT_EQ(plan["linkedStep"]["id"], "b");
    EXPECT_EQ(plan["templateId"], "tpl");
    EXPECT_EQ(plan["templateVersion"], 3);
    // Without a run the plan comes from the worker's active version, so the plan is available
    // while decisions and target, which belong to a run, stay empty.
    EXPECT_EQ(plan["executionDecisions"], json::array());
    EXPECT_EQ(plan["executionTarget"], nullptr);
    ASSERT_EQ(plan["changeEvents"].size(), 2u);
    // Event e2 comes first by its time 4 although e1 was inserted before it, and it is included
    // although it names no plan version. Its metadata "oops" is not JSON and reads as an empty
    // object.
    EXPECT_EQ(plan["changeEvents"][0]["metadata"], json::object());
    EXPECT_EQ(d["debug"]["stepExecution"]["outputSchemaVersion"], 1);

    // The earlier request matches by skill, prompt, input and context (timestamps
    // nulled); a record of the request itself is never the match, and 1 differs from 1.0.
    json replay = d["replay"];
    EXPECT_EQ(replay["available"], true);
    EXPECT_EQ(replay["originalRequestId"], "req_old");
    EXPECT_EQ(replay["contextMatch"], true);
    EXPECT_EQ(replay["inputMatch"], true);
    // nlohmann's own == treats 1 and 1.0 as equal, so this result needs a stricter comparison;
    // replacing that with a plain == would turn it true.
    EXPECT_EQ(replay["structuredOutputMatch"], false);
    EXPECT_EQ(replay["hashMatch"], false);
    EXPECT_EQ(replay["validationMatch"], true);

    json versions = d["versions"];
    EXPECT_EQ(versions["draftId"], "draft");
    EXPECT_EQ(versions["dismissed"], false);
    ASSERT_EQ(versions["versions"].size(), 2u);
    // Versions are listed newest first, the reverse of their order in the timeline. The source
    // references of v1 are not JSON and become an empty array.
    EXPECT_EQ(versions["versions"][0]["id"], "v2");
    EXPECT_EQ(versions["versions"][1]["sourceRefs"], json::array());
}

TEST_F(InspectorRequestDetailTest, RunsAndMissingPiecesDegradeToTheirSmallerForms) {
    json old = detail("req_old");
    // No snapshot row exists for req_old. The whole object is compared, so an additional key in
    // this short form would fail the test.
    EXPECT_EQ(old["debug"], json({{"captureAvailable", false},
                                  {"reason", "This request predates developer-inspector capture."}}));
    ASSERT_EQ(old["overview"]["costReceipt"].size(), 2u);
    // c1 and c2 are settled without a basis, so they are summed under "legacy": 0.001 + 0.002 =
    // 0.003 over two attempts. The amount that is still reserved, 0.004, makes up the second
    // entry.
    EXPECT_EQ(old["overview"]["costReceipt"][0], json({{"basis", "legacy"}, {"amountUsd", 0.003}, {"attempts", 2}}));
    // Having a replay record of its own does not make the comparison available.
    EXPECT_EQ(old["replay"]["available"], false);
    EXPECT_EQ(old["versions"], json({{"available", false}, {"versions", json::array()}}));

    json bare = detail("req_bare");
    // Input that does not parse becomes an empty object and a NULL output stays null, while the
    // validation [1] parses and is passed through although it is not an object.
    EXPECT_EQ(bare["overview"]["input"], json::object());
    EXPECT_EQ(bare["overview"]["output"], nullptr);
    EXPECT_EQ(bare["overview"]["validation"], json::array({1}));

    EXPECT_EQ(load_ai_inspector_request(db, "nope").error(), "AI request not found");
    // Ids are matched exactly; a leading space is not trimmed away.
    EXPECT_EQ(load_ai_inspector_request(db, " req_old").error(), "AI request not found");

    // With a run, the plan comes through the run, with its decisions in time order; a
    // run that is gone does not fall back to the worker's plan.
    execute("INSERT INTO ai_request_debug_snapshots(request_id,created_at) VALUES ('req_old',1)");
    // The row just added holds only an id and a time, yet that is enough to switch the debug
    // section from its short form to the full one, which has the plan.
    json with_run = detail("req_old")["debug"]["responsibilityPlan"];
    ASSERT_EQ(with_run["executionDecisions"].size(), 2u);
    EXPECT_EQ(with_run["executionDecisions"][0]["planStepId"], "a");
    // Turning foreign keys off lets run_id name a run that does not exist. The worker still has
    // its active plan at this point.
    execute("PRAGMA foreign_keys=OFF; UPDATE ai_requests SET run_id='gone' WHERE id='req_old'");
    EXPECT_EQ(detail("req_old")["debug"]["responsibilityPlan"],
              json({{"available", false}, {"reason", "This request is not linked to a responsibility plan."}}));
    // The request still points to the run that is gone, yet the reason changes, so the lack of the
    // table is noticed before the link is judged. It is answered with a reason and not with an
    // error.
    execute("DROP TABLE plan_execution_decisions");
    EXPECT_EQ(detail("req_old")["debug"]["responsibilityPlan"]["reason"],
              "This database predates responsibility-plan diagnostics.");
}

TEST(InspectorTimeline, EntriesWithoutAnIntegerTimeGoLastAndEqualTimesKeepTheirOrder) {
    // Sorted this gives c (1), then a and d (both 5, in their given order), then b and e. The time
    // of b is 1.5, which would fall between c and a if fractions counted, and that of e is above
    // the signed 64-bit range, so both are treated as having no time.
    json timeline = json::parse(R"([{"event":"a","timestamp":5},{"event":"b","timestamp":1.5},
        {"event":"c","timestamp":1},{"event":"d","timestamp":5},{"event":"e","timestamp":18446744073709551615}])");
    sort_timeline_by_timestamp(timeline);
    std::string order;
    for (const auto& entry : timeline)
        order += entry["event"].get<std::string>();
    EXPECT_EQ(order, "cadbe");
}

TEST_F(InspectorRequestDetailTest, ExportIsTheIndentedDetail) {
    std::string text = MUST(export_ai_inspector_request(db, "req_new"));
    // The layout is tested on the raw text because parsing would lose it: two-space indentation,
    // no final line break, and the top-level keys in alphabetical order.
    EXPECT_TRUE(text.starts_with("{\n  \"debug\": {"));
    EXPECT_NE(text.back(), '\n');
    EXPECT_LT(text.find("\n  \"overview\""), text.find("\n  \"replay\""));
    EXPECT_LT(text.find("\n  \"replay\""), text.find("\n  \"versions\""));
    // The project's parser needs its full name here, since the using declaration above makes a
    // plain json mean nlohmann's type.
    EXPECT_EQ(MUST(::tovik::json::parse(text)), detail("req_new"));
    EXPECT_EQ(export_ai_inspector_request(db, "nope").error(), "AI request not found");
}

TEST_F(InspectorRequestDetailTest, ReplayRebuildsTheRequestFromItsNewestRecord) {
    std::vector<records::AiSkillRequest> seen;
    InspectorReplayServices services;
    // Stands in for the coordinator and records each rebuilt request, so the test can inspect what
    // would have been run without running a model.
    services.run_ai_execution = [&](store::Database&,
                                    const records::AiSkillRequest& request) -> Result<records::AiSkillResult> {
        seen.push_back(request);
        return records::AiSkillResult{.request_id = "req_replayed"};
    };
    EXPECT_EQ(MUST(replay_ai_inspector_request(db, "req_old", services)).request_id, "req_replayed");
    ASSERT_EQ(seen.size(), 1u);
    // The stored request used another provider; a replay overrides it and prefixes the operation
    // id, but keeps the run, input and context of the original.
    EXPECT_EQ(seen[0].provider_kind, "replay");
    EXPECT_EQ(seen[0].operation_id, "replay:op-1");
    EXPECT_EQ(seen[0].input, json({{"focus", "x"}}));
    ASSERT_EQ(seen[0].context.size(), 1u);
    EXPECT_EQ(seen[0].context[0].id, "i");
    EXPECT_EQ(seen[0].run_id, "run1");

    MUST(replay_ai_inspector_request(db, "req_new", services));
    // req_new has no operation id, so its request id takes that place after the prefix.
    EXPECT_EQ(seen[1].operation_id, "replay:req_new");
    // One of these requests exists without a replay record and the other does not exist; callers
    // get the same message for both.
    for (const char* id : {"req_bare", "nope"})
        EXPECT_EQ(replay_ai_inspector_request(db, id, services).error(),
                  "This request does not have an exact sanitized replay record");
    // req_old does have a record, so what fails here is the empty service and not the lookup.
    EXPECT_EQ(replay_ai_inspector_request(db, "req_old", {}).error(),
              "Replay needs the AI execution coordinator, which this program has not started.");
}

TEST(InspectorCommands, AnswerTheDetailItsTextAndTheReplayThroughTheDispatcher) {
    tovik::testing::TempFolder folder;
    // The commands below are given no database, so the file has to lie where a lookup through
    // XDG_DATA_HOME leads, and the variable must be set before the first call.
    tovik::testing::ScopedEnvironment data_home{"XDG_DATA_HOME", folder.path().string()};
    std::filesystem::path path = folder.path() / "app.tovik.desktop" / "tovik.sqlite";
    std::filesystem::create_directories(path.parent_path());
    {
        // The enclosing block ends the life of this handle before the commands use the file.
        store::Database db = tovik::testing::create_database(path);
        MUST(upgrade::migrate_database(db));
        MUST(db.execute_batch(R"sql(
INSERT INTO ai_requests(id,operation_id,skill_id,skill_version,prompt_id,prompt_version,provider_id,model_id,
  requested_capability,routing_reason,started_at,status,input_snapshot_json,created_at)
  VALUES ('req','op','summarization',1,'summarization',1,'openai','m','summarization','r',1,'completed','{}',1);
INSERT INTO ai_replay_records(id,source_request_id,skill_id,skill_version,prompt_id,prompt_version,sanitized_output_json,
  input_snapshot_json,context_snapshot_json,created_at) VALUES ('rp','req','summarization',1,'summarization',1,'{}','{}','[]',1);
)sql"));
    }
    ipc::CommandTable table;
    register_inspector_commands(table, {[](store::Database&,
                                           const records::AiSkillRequest& request) -> Result<records::AiSkillResult> {
                                            records::AiSkillResult result{.request_id = "new", .status = "completed"};
                                            // Echoes the operation id into the result, so the id
                                            // the replay derived from "op" can be seen in the
                                            // answer. Dereferencing it relies on the replay having
                                            // set one.
                                            result.observability.operation_id = *request.operation_id;
                                            return result;
                                        },
                                        {}});
    // Sends a command as the workspace window would and waits for its answer, which is described
    // as "ok:" followed by JSON or "error:" followed by the message.
    auto call = [&](const char* command, const char* body) {
        auto test_call = ipc::testing::make_call("workspace-shell", ipc::testing::workspace_url, command, body);
        EXPECT_TRUE(table.dispatch_command(test_call.call));
        EXPECT_TRUE(test_call.answer->wait());
        return test_call.answer->describe();
    };
    EXPECT_EQ(call("get_ai_inspector_request", R"({"requestId":"none"})"), "error:AI request not found");
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(call("get_ai_inspector_request", R"({"requestId":7})").rfind("error:invalid args `requestId`", 0), 0u);
    const std::string detail = call("get_ai_inspector_request", R"({"requestId":"req"})");
    EXPECT_TRUE(detail.starts_with("ok:{\"debug\":")) << detail;
    const std::string exported = call("export_ai_inspector_request", R"({"requestId":"req"})");
    // The export is itself a text, so as a JSON answer its quotes and line breaks are escaped once
    // more.
    EXPECT_TRUE(exported.starts_with("ok:\"{\\n  \\\"debug\\\": {")) << exported;
    // The replayed result is the record's written text: its keys in declared order.
    const std::string replayed = call("replay_ai_inspector_request", R"({"requestId":"req"})");
    // Compared as raw text because parsing into nlohmann's default object would sort the keys and
    // hide the declared order. The parsed comparison at the end then covers the values, after
    // cutting off the three characters of "ok:".
    EXPECT_TRUE(replayed.starts_with(R"(ok:{"requestId":"new","status":"completed","skillId":"",)")) << replayed;
    EXPECT_NE(replayed.find(R"("observability":{"operationId":"replay:op",)"), std::string::npos) << replayed;
    records::AiSkillResult expected{.request_id = "new", .status = "completed"};
    expected.observability.operation_id = "replay:op";
    EXPECT_EQ(MUST(::tovik::json::parse(replayed.substr(3))), records::to_value(expected));
}

}  // namespace
}  // namespace tovik::ai
