// The grounded marketing skills run through `run_marketing_ai_skill`, JSON in and JSON
// out, against a loopback stand-in for the provider: each skill's main path on approved
// material, the refusals made before any AI call, the provider's failures, and the
// deterministic stand-in that replaces an answer failing its checks.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "ai/commands.h"
#include "ai/execution/commands.h"
#include "ai/execution/coordinator.h"
#include "grounding/marketing_fallbacks.h"
#include "marketing/commands.h"
#include "marketing/prompt_test.h"
#include "marketing/skill_runs.h"
#include "marketing_store.h"
#include "marketing_skill_answers.h"
#include "../ai/ai_commands_fixture.h"

namespace tovik::marketing {
namespace {

using nlohmann::json;
using tovik::testing::k_bakery_brief;
using tovik::testing::k_bakery_post;
using tovik::testing::provider_answer;

// A marketing skill input citing the bakery's first source version.
json skill_input(const json& changes = json::object()) {
    // The input is complete and valid as it stands, so a test states only what it changes. "v1"
    // refers to a source version among the rows the fixture inserts.
    json input = {{"goal", "More office orders"},
                  {"audience", "Office managers in Leeds"},
                  {"brand_name", "Hillside Bakery"},
                  {"source_refs", json::array({"v1"})},
                  {"format", "x_post"},
                  {"approved_brand_brief",
                   {{"approved_facts", json::array({"We deliver to local offices.", "Our loaves are baked overnight."})},
                    {"offers", json::array({"We deliver to local offices."})}}}};
    // Replaces whole top-level members and does not merge inside them: passing
    // `approved_brand_brief` drops both lists above. It cannot remove a member either, which is
    // why a test that needs one missing erases it afterwards.
    input.update(changes);
    return input;
}

// The worker is fixed to w1 and the envelope uses camelCase names, while the members of the input
// use snake_case. Tests about the worker edit the finished request.
json run_request(std::string_view skill, const json& input = skill_input()) {
    return json{{"request", {{"workerId", "w1"}, {"skillId", skill}, {"input", input}}}};
}

const json k_plan = {{"plan_title", "We deliver to local offices."},
                     {"strategy", "We deliver to local offices."},
                     {"items", json::array({{{"title", "We deliver to local offices."}, {"format", "x_post"},
                                             {"purpose", "We deliver to local offices."}, {"intended_time", nullptr}}})},
                     {"source_refs", json::array({"v1"})},
                     {"requires_review", true}};

class SkillRunsTest : public tovik::testing::AiCommandsFixture {
protected:
    // Shared with the registered commands and not copied, so the derived fixture can still add its
    // prompt test hook after this SetUp has run.
    std::shared_ptr<ai::execution::AiExecutionServices> services = std::make_shared<ai::execution::AiExecutionServices>();

    // The order matters. The base fixture comes first because the command table and the database
    // are used right after it. The provider configuration is saved before the UPDATE, which only
    // changes rows that are already there.
    void SetUp() override {
        AiCommandsFixture::SetUp();
        services->grounded_fallback = grounding::grounded_skill_fallback;
        ai::register_commands(table);
        register_commands(table, services);
        store::Database db = MUST(store::open_database());
        MUST(db.execute_batch(tovik::testing::k_marketing_rows));
        ok("save_openai_provider_configuration", R"({"input":{"apiKey":"sk-test-marketing-key-0001"}})");
        // Marks the provider ready straight in the database, so no connection check has to be run
        // against the stub first.
        MUST(db.execute("UPDATE ai_provider_configurations SET status='ready'"));
    }
    // For requests the command accepts. A provider failure also comes through here, because it is
    // a normal result with the status "failed"; only refusals need `call`, which gives the raw
    // "error:" text.
    json run(const json& body) { return ok("run_marketing_ai_skill", body.dump()); }
};

TEST_F(SkillRunsTest, EachSkillRunsOnceOnTheApprovedMaterial) {
    struct Case {
        const char* skill;
        json output;
    } cases[] = {
        {"grounded-brand-brief-builder", k_bakery_brief},
        {"grounded-content-planner", k_plan},
        {"grounded-marketing-content-composer", k_bakery_post},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skill);
        stub.reply({200, provider_answer(c.output)});
        // The stub lives through the whole loop and its list of requests keeps growing, so each
        // case compares with the count taken just before it.
        const std::size_t before = stub.requests().size();
        // Cites v1 twice. The repeat must not be refused, and the size of the context checked
        // below is measured with it in place.
        json result = run(run_request(c.skill, skill_input({{"source_refs", {"v1", "v1"}}})));
        EXPECT_EQ(result["status"], "completed");
        EXPECT_EQ(result["skillId"], c.skill);
        EXPECT_EQ(result["output"], c.output);
        EXPECT_EQ(result["fallbackUsed"], false);
        EXPECT_EQ(result["routing"]["providerId"], "openai");
        EXPECT_EQ(result["validation"]["humanReviewRequired"], true);
        std::vector<std::string> context;
        for (const json& item : result["assembledContext"])
            context.push_back(item["id"]);
        // The order of the assembled context is part of what is tested: a brand fact at index 3,
        // the cited source version at the end, six items in all. Adding a kind of context item in
        // front moves these positions.
        EXPECT_EQ(context[3], "f1@v2p2");
        EXPECT_EQ(context.back(), "v1");
        EXPECT_EQ(context.size(), 6u);
        // One request, no retry: the provider saw the approved texts once.
        ASSERT_EQ(stub.requests().size(), before + 1);
        // requests() answers a copy, so the body is kept by value rather than by a reference
        // into that temporary.
        const std::string sent = stub.requests().back().body;
        EXPECT_NE(sent.find("We deliver to local offices."), std::string::npos);
        EXPECT_NE(sent.find("every weekday morning"), std::string::npos);
        // The other half of the grounding: besides the approved texts being sent, this sentence
        // must not reach the provider.
        EXPECT_EQ(sent.find("We open on Sundays."), std::string::npos);
    }
    // One row for each of the three skills, filed under the worker as the task. In LIKE an
    // underscore matches any one character, so the pattern is slightly looser than it looks.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests WHERE stage_id='marketing-generation' AND task_id='w1' "
                    "AND operation_id LIKE 'marketing_operation_%'"),
              3);
}

TEST_F(SkillRunsTest, RefusalsComeBeforeAnyAiCall) {
    const std::string unavailable =
        "error:One of the approved sources behind this content is no longer available, so Tovik cannot confirm it.";
    const std::string no_source = "error:Add at least one approved source before generating marketing material";
    // Erased and not set to null, because `skill_input` can only replace members. This gives the
    // case where the list is missing altogether.
    json without_refs = skill_input();
    without_refs.erase("source_refs");
    // Two different failures for the worker. Without the field the arguments cannot be read, and
    // the message names the field and the command. With an unknown worker they can be read, but v1
    // is not that worker's source, so the answer is the one for an unavailable source.
    json missing_worker = run_request("grounded-content-planner");
    missing_worker["request"].erase("workerId");
    json unknown_worker = run_request("grounded-content-planner");
    unknown_worker["request"]["workerId"] = "nobody";
    // The rows separate having no source from having one that cannot be used. A missing list, a
    // bare string and a list without text, such as [1, null], count as no source. An empty string
    // is still text and therefore a reference, one that finds nothing. With ["v1", "v9"] the valid
    // first entry does not help: one bad reference refuses the whole run.
    struct Case {
        const char* name;
        json body;
        std::string answer;
    } cases[] = {
        {"a grounded skill that is not a marketing one", run_request("grounded-message-composer"),
         "error:This endpoint only accepts a production Marketing Assistant skill"},
        {"letter case", run_request("Grounded-content-planner"),
         "error:This endpoint only accepts a production Marketing Assistant skill"},
        {"no source refs", run_request("grounded-content-planner", without_refs), no_source},
        {"no text among the refs", run_request("grounded-content-planner", skill_input({{"source_refs", {1, nullptr}}})),
         no_source},
        {"refs not a list", run_request("grounded-content-planner", skill_input({{"source_refs", "v1"}})), no_source},
        {"an empty ref", run_request("grounded-content-planner", skill_input({{"source_refs", {""}}})), unavailable},
        {"another worker's version", run_request("grounded-content-planner", skill_input({{"source_refs", {"v1", "v9"}}})),
         unavailable},
        {"unknown worker", unknown_worker, unavailable},
        {"missing worker",
         missing_worker, "error:invalid args `request` for command `run_marketing_ai_skill`: missing field `workerId`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call("run_marketing_ai_skill", c.body.dump()), c.answer);
    }
    // A refusal leaves no row behind, not even a failed one. That sets it apart from a provider
    // failure, which is recorded.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests"), 0);
    EXPECT_TRUE(stub.requests().empty());
}

TEST_F(SkillRunsTest, ProviderFailuresAreRecordedResultsWithoutRetryOrStandIn) {
    // Three different ways to fail: a status alone, a status whose meaning depends on the error
    // code in the body, and a 200 whose envelope is sound but whose text is not JSON. The category
    // has to come from the status and the body together.
    struct Case {
        const char* name;
        int status;
        std::string body;
        const char* category;
    } cases[] = {
        {"timeout", 408, "", "timeout"},
        {"quota exhausted", 429, R"({"error":{"code":"insufficient_quota"}})", "provider_quota"},
        {"malformed answer", 200,
         R"({"id":"r","output":[{"type":"message","content":[{"type":"output_text","text":"not json"}]}],)"
         R"("usage":{"input_tokens":10,"output_tokens":3}})",
         "malformed_response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stub.reply({c.status, c.body});
        const std::size_t before = stub.requests().size();
        // `run` expects the command to succeed, and it does: the failure is described inside the
        // result and is not returned as a command error.
        json result = run(run_request("grounded-content-planner"));
        EXPECT_EQ(result["status"], "failed");
        EXPECT_EQ(result["errorCategory"], c.category);
        EXPECT_EQ(result["output"], nullptr);
        EXPECT_EQ(result["fallbackUsed"], false);
        EXPECT_EQ(result["retryCount"], 0);
        // Checks the reported retry count against what the stub received, so a retry that went
        // unreported would show here.
        EXPECT_EQ(stub.requests().size(), before + 1);
    }
    // One failed row for each case, so a timeout or an unreadable answer leaves as much of a
    // record as a refused quota.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests WHERE status='failed'"), 3);
}

TEST_F(SkillRunsTest, AnAnswerFailingItsChecksIsReplacedByTheGroundedStandIn) {
    // Each of the three answers is a valid one with a single change: the review flag turned off,
    // the source references removed, or an unknown source cited. That ties each replacement to one
    // broken rule.
    json unreviewed_plan = k_plan;
    unreviewed_plan["requires_review"] = false;
    json brief_without_refs = k_bakery_brief;
    brief_without_refs.erase("source_refs");
    json post_citing_unknown = k_bakery_post;
    // Braces around a single string build a JSON array with one element and not a plain string, so
    // the member keeps its list form and only the reference in it is wrong.
    post_citing_unknown["source_refs"] = {"somewhere-else"};
    struct Case {
        const char* skill;
        json answer;
        const char* suffix;
        const char* key;
        json expected;
    } cases[] = {
        {"grounded-brand-brief-builder", brief_without_refs,
         "; deterministic exact-source brief fallback after provider output validation", "positioning",
         "Hillside Bakery delivers fresh sourdough loaves to offices across Leeds every weekday morning."},
        {"grounded-content-planner", unreviewed_plan,
         "; deterministic grounded plan fallback after provider output validation", "plan_title",
         "We deliver to local offices."},
        {"grounded-marketing-content-composer", post_citing_unknown,
         "; deterministic grounded draft fallback after provider output validation", "content",
         "We deliver to local offices.\n\nOur loaves are baked overnight."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skill);
        stub.reply({200, provider_answer(c.answer)});
        json result = run(run_request(c.skill));
        // A replaced answer still counts as completed. `fallbackUsed` and the routing reason are
        // what tell a caller that the text did not come from the provider.
        EXPECT_EQ(result["status"], "completed");
        EXPECT_EQ(result["fallbackUsed"], true) << result["validation"].dump();
        EXPECT_EQ(result["output"][c.key], c.expected);
        EXPECT_EQ(result["output"]["requires_review"], true);
        EXPECT_EQ(result["output"]["source_refs"], json::array({"v1"}));
        const std::string reason = result["routing"]["reason"];
        EXPECT_TRUE(reason.ends_with(c.suffix)) << reason;
    }
}

// A marketing step's prompt test runs its skill on the worker's approved material and the
// step's settings, after the same refusals a run makes for missing material.
class MarketingPromptTestTest : public SkillRunsTest {
protected:
    void SetUp() override {
        SkillRunsTest::SetUp();
        // Set before the execution commands are registered with the same services object. This
        // hook is how the general prompt test command reaches the marketing code.
        services->marketing_prompt_test = test_marketing_step_prompt;
        ai::execution::register_execution_commands(table, services);
        json approved_brief = k_bakery_brief;
        json unreviewed_brief = k_bakery_brief;
        // The changed sentence serves as a marker. "rye bread" occurs only in the brief that is
        // still waiting for review, so finding it in a request would show that the wrong brief was
        // used.
        unreviewed_brief["positioning"] = "Hillside Bakery bakes rye bread.";
        store::Database db = MUST(store::open_database());
        // Both briefs are placed between single quotes in the SQL as they are, so their text must
        // not contain an apostrophe. The approved brief has the older times, 1 against 2, so
        // choosing simply the newest one would pick the unreviewed brief.
        MUST(db.execute_batch(
            "UPDATE marketing_sources SET current_version_id='v1' WHERE id='s1';"
            "UPDATE marketing_profiles SET formats_json='[\"x_post\"]' WHERE worker_id='w1';"
            // A newer brief still waiting for review stands before the approved one.
            "INSERT INTO marketing_artifacts(id,worker_id,artifact_type,status,current_version_id,approved_version_id,"
            "created_at,updated_at) VALUES ('b1','w1','brand_brief','approved','bv1','bv1',1,1), "
            "('b2','w1','brand_brief','review_required','bv2',NULL,2,2);"
            "INSERT INTO marketing_artifact_versions(id,artifact_id,version_number,origin,content_json,source_refs_json,"
            "created_at) VALUES ('bv1','b1',1,'ai','" + approved_brief.dump() + "','[\"v1\"]',1),"
            "('bv2','b2',1,'ai','" + unreviewed_brief.dump() + "','[\"v1\"]',2);"));
    }
    // Returns the raw answer with its "ok:" or "error:" prefix, so one helper serves both refusals
    // and runs. Members of `extra` are added beside the worker and the skill and would replace
    // them if they had the same name.
    std::string test(const char* worker, const char* skill, const json& extra = json::object()) {
        json input = {{"workerId", worker}, {"skillId", skill}};
        input.update(extra);
        return call("test_step_ai_prompt", json{{"input", input}}.dump());
    }
};

TEST_F(MarketingPromptTestTest, MissingMaterialIsRefusedBeforeAnyAiCall) {
    store::Database db = MUST(store::open_database());
    // Gives w2 a source that has no version yet. The source exists but has not been read, and that
    // must be refused just like having no source.
    MUST(db.execute_batch("INSERT INTO marketing_sources (id, worker_id, source_type, label, created_at, updated_at) "
                          "VALUES ('s2', 'w2', 'website', 'Unread', 1, 1)"));
    // The needs grow along the chain of skills: a source for the brief, an approved brief for the
    // plan, an approved plan for the draft. Worker w1 has the first two, so only the draft is
    // refused for it. The last row uses a name that merely starts like a known skill and gets the
    // general answer for steps without a fixture.
    struct Case {
        const char* worker;
        const char* skill;
        const char* refusal;
    } cases[] = {
        {"w3", "grounded-brand-brief-builder", "Finish the Marketing Assistant setup before testing this prompt"},
        {"w2", "grounded-brand-brief-builder", "Read at least one approved marketing source before testing this prompt"},
        {"w1", "grounded-marketing-content-composer", "Approve a content plan before testing the draft prompt"},
        {"w2", "grounded-content-planner", "Read at least one approved marketing source before testing this prompt"},
        {"w1", "grounded-message-composer-x", "A safe no-side-effect prompt fixture is not available for this step yet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.worker) + " " + c.skill);
        EXPECT_EQ(test(c.worker, c.skill), std::string("error:") + c.refusal);
    }
    // Takes back the only approval. The artifact keeps its `approved_version_id`, so the refusal
    // below shows that the status is what decides and not that column. It runs after the table,
    // whose draft case needs the brief approved.
    MUST(db.execute_batch("UPDATE marketing_artifacts SET status='review_required' WHERE id='b1'"));
    EXPECT_EQ(test("w1", "grounded-content-planner"),
              "error:Approve a brand brief before testing the content-plan prompt");
    // The review under test reaches the coordinator, which checks the step's saved route.
    EXPECT_EQ(test("w1", "grounded-brand-brief-builder", {{"planStepId", "s1"}}),
              "error:This saved step changed. Reopen the step before testing its prompt.");
    // Covers the table and both single calls after it: none of the refusals wrote a request row or
    // reached the provider.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests"), 0);
    EXPECT_TRUE(stub.requests().empty());
}

TEST_F(MarketingPromptTestTest, TheSkillRunsOnTheApprovedMaterialAndTheStepsSettings) {
    // What the skill is given beside the settings: the newest approved brief, the sources'
    // current versions, the profile's audience and cadence.
    const json common = {{"approved_brand_brief", k_bakery_brief}, {"approved_content_plan", nullptr},
                         {"brand_name", "Hillside Bakery bakes sourdough in Leeds"}, {"cadence", json::object()},
                         {"call_to_action_text", nullptr}, {"source_refs", {"v1"}}};
    // A setting that is null counts as not given: in the second row the audience falls back to the
    // profile's, while the goal comes from the step. `objective` repeats the goal, and `format` is
    // the first of `formats`, so ["linkedin_post", "x_post"] gives "linkedin_post". When the first
    // member is not text, as in the last row, `format` becomes "campaign_ideas".
    struct Case {
        const char* name;
        const char* skill;
        json configuration;
        json answer;
        json expected;  // over `common`
    } cases[] = {
        {"no settings: the profile's", "grounded-brand-brief-builder", nullptr, k_bakery_brief,
         {{"goal", "More office orders"}, {"objective", "More office orders"}, {"audience", "Office managers in Leeds"},
          {"formats", {"x_post"}}, {"format", "x_post"}}},
        {"the step's settings first", "grounded-content-planner",
         {{"goal", "Weekday lunch orders"}, {"voice", "Warm and plain"}, {"ideasPerRun", 3}, {"audience", nullptr},
          {"formats", {"linkedin_post", "x_post"}}, {"callToActionText", "Order by 10am"}},
         k_plan,
         {{"goal", "Weekday lunch orders"}, {"objective", "Weekday lunch orders"}, {"audience", "Office managers in Leeds"},
          {"formats", {"linkedin_post", "x_post"}}, {"format", "linkedin_post"}, {"call_to_action_text", "Order by 10am"}}},
        {"formats that start with no text", "grounded-brand-brief-builder", {{"formats", {json::object()}}}, k_bakery_brief,
         {{"goal", "More office orders"}, {"objective", "More office orders"}, {"audience", "Office managers in Leeds"},
          {"formats", {json::object()}}, {"format", "campaign_ideas"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stub.reply({200, provider_answer(c.answer)});
        const std::size_t before = stub.requests().size();
        std::string answer = test("w1", c.skill, {{"configuration", c.configuration}});
        ASSERT_TRUE(answer.starts_with("ok:")) << answer;
        // Skips the three characters of "ok:", which the line above has just confirmed.
        json result = json::parse(answer.substr(3));
        json expected = common;
        expected.update(c.expected);
        // Compares the whole recorded input, so a member too many fails the test as surely as one
        // missing. The highest rowid is the run just made.
        EXPECT_EQ(json::parse(text("SELECT input_snapshot_json FROM ai_requests ORDER BY rowid DESC LIMIT 1")), expected);
        // Serves as the sign of the row whose input is rejected. A new row that expects this
        // format for valid input would end up in this branch too and fail there.
        if (c.expected["format"] == "campaign_ideas") {
            // A formats list whose first member is no text fails the skill's own input check.
            EXPECT_NE(result["status"], "completed");
            // The reply prepared for this case stays unused: the input check stops the run before
            // the provider is called, although the request row has already been written.
            EXPECT_EQ(stub.requests().size(), before);
            continue;
        }
        EXPECT_EQ(result["status"], "completed") << result["validation"].dump();
        EXPECT_EQ(result["skillId"], c.skill);
        EXPECT_EQ(result["output"], c.answer);
        ASSERT_EQ(stub.requests().size(), before + 1);
        // The marker from the unreviewed brief must be missing from what was sent, even though
        // that brief is the newer of the two.
        EXPECT_EQ(stub.requests().back().body.find("rye bread"), std::string::npos);
    }
    // Three and not two: the run stopped by its own input check is recorded as well.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests WHERE stage_id='marketing-generation' AND task_id='w1'"), 3);
}

// The JSON door of the marketing preparation is the command's result as a value.
TEST_F(SkillRunsTest, TheJsonFormIsTheCommandsResult) {
    stub.reply({200, provider_answer(k_plan)});
    // Takes the worker, the skill and the input as separate arguments, without the "request"
    // envelope, and must give the same members as the command, including the observability part.
    json value = MUST(run_marketing_ai_skill_json("w1", "grounded-content-planner", skill_input(), std::nullopt, *services));
    EXPECT_EQ(value["status"], "completed") << value["validation"].dump();
    EXPECT_EQ(value["output"], k_plan);
    EXPECT_TRUE(value.contains("observability"));
    auto refused = run_marketing_ai_skill_json("w1", "summarization", skill_input(), std::nullopt, *services);
    ASSERT_FALSE(refused);
    // The same refusal as through the command but without the "error:" prefix, because here it is
    // the error value itself and not the text of a command's answer.
    EXPECT_EQ(refused.error(), "This endpoint only accepts a production Marketing Assistant skill");
}

}  // namespace
}  // namespace tovik::marketing
