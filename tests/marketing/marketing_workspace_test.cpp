// The marketing workspace read through the dispatcher: a first read of a worker with
// nothing, the reconciliation of marketing step runs with decisions taken elsewhere, the
// run status each run is given, the draft policy, and the lenient reading of stored JSON.

#include <gtest/gtest.h>

#include "marketing_content_fixture.h"

namespace tovik::testing {
namespace {

using MarketingWorkspaceTest = MarketingContentFixture;

// Although it is a read, the command writes: it creates a campaign for a worker that has none. The
// tests below use the same command to trigger the refresh of run and step statuses.
TEST_F(MarketingWorkspaceTest, AFirstReadListsNothingButTheCampaignItCreates) {
    nlohmann::json workspace = ok("get_marketing_workspace", {{"workerId", "w1"}});
    EXPECT_TRUE(workspace["profile"].is_null());
    EXPECT_TRUE(workspace["lastExecution"].is_null());
    // An empty list is required here; null or a missing key would not compare equal to it.
    for (const char* key : {"sources", "artifacts", "drafts", "confirmedFacts", "executions", "availableCreatives"})
        EXPECT_EQ(workspace[key], nlohmann::json::array()) << key;
    EXPECT_EQ(workspace["draftPolicy"], nlohmann::json::object());
    // Asserted before indexing, because indexing a non-const JSON array past its end adds null
    // entries instead of failing.
    ASSERT_EQ(workspace["campaigns"].size(), 1u);
    EXPECT_EQ(workspace["campaigns"][0]["name"], "Ongoing campaign");
    EXPECT_EQ(workspace["campaigns"][0]["occurrences"], nlohmann::json::array());
    EXPECT_EQ(workspace["publication"]["connectors"].size(), 6u);
    EXPECT_EQ(workspace["publication"]["scheduledPostingAvailable"], false);
    EXPECT_TRUE(workspace["futureReadiness"]["publishingProvider"].is_null());
    // A second read finds the campaign instead of making another.
    ok("get_marketing_workspace", {{"workerId", "w1"}});
    EXPECT_EQ(count("SELECT COUNT(*) FROM marketing_campaigns WHERE worker_id='w1'"), 1);

    // An unknown worker is refused by the foreign key, not by a lookup: the campaign to be created
    // has no worker to refer to.
    EXPECT_NE(refusal("get_marketing_workspace", {{"workerId", "nobody"}}).find("FOREIGN KEY"), std::string::npos);
    EXPECT_NE(refusal("get_marketing_workspace", nlohmann::json::object()).find("workerId"), std::string::npos);
}

TEST_F(MarketingWorkspaceTest, StoredJsonThatDoesNotParseReadsAsEachKeysFallback) {
    // Mixes three kinds of stored value: text that is not JSON ("nope", "[oops"), JSON of another
    // shape than the key suggests (an object for formats), and an artifact with no version at all.
    run("INSERT INTO marketing_profiles(worker_id,goal,audience,formats_json,cadence_json,created_at,updated_at) "
        "VALUES('w1','Sell','Hikers','{\"not\":\"a list\"}','nope',1,2);"
        "INSERT INTO marketing_sources(id,worker_id,source_type,label,current_version_id,created_at,updated_at) "
        "VALUES('s1','w1','manual','Notes','sv1',1,1);"
        "INSERT INTO marketing_source_versions(id,source_id,version_number,content,content_hash,"
        "extracted_facts_json,provenance_json,created_at) VALUES('sv1','s1',1,'x','h','[oops','{\"kind\":\"manual\"}',3);"
        "INSERT INTO marketing_artifacts(id,worker_id,artifact_type,created_at,updated_at) "
        "VALUES('a1','w1','brand_brief',1,1);");
    add_draft("d1", false);
    // The open brace does not parse and falls back to an empty list. The text null does parse, so
    // validation stays null and gets no fallback. The 2 checks that a value other than 1 also
    // counts as dismissed.
    run("UPDATE marketing_draft_versions SET claim_annotations_json='{', validation_json='null';"
        "UPDATE marketing_drafts SET dismissed=2");
    nlohmann::json workspace = ok("get_marketing_workspace", {{"workerId", "w1"}});
    // The fallback applies to text that does not parse, not to an unexpected shape: the stored
    // object is handed on as it is.
    EXPECT_EQ(workspace["profile"]["formats"], nlohmann::json({{"not", "a list"}}));
    EXPECT_EQ(workspace["profile"]["cadence"], nlohmann::json::object());
    EXPECT_EQ(workspace["profile"]["businessName"], "Boot shop");
    EXPECT_EQ(workspace["sources"][0]["facts"], nlohmann::json::array());
    EXPECT_EQ(workspace["sources"][0]["provenance"]["kind"], "manual");
    nlohmann::json artifact = workspace["artifacts"][0];
    // With no version to read from, the content is an empty object, the version is null and the
    // grounding state is "none".
    EXPECT_EQ(artifact["content"], nlohmann::json::object());
    EXPECT_TRUE(artifact["version"].is_null());
    EXPECT_EQ(artifact["versions"], nlohmann::json::array());
    EXPECT_EQ(artifact["grounding"]["state"], "none");
    nlohmann::json draft = workspace["drafts"][0];
    EXPECT_EQ(draft["dismissed"], true);
    EXPECT_EQ(draft["claimAnnotations"], nlohmann::json::array());
    EXPECT_TRUE(draft["validation"].is_null());
    EXPECT_EQ(draft["versions"][0]["versionNumber"], 1);
}

TEST_F(MarketingWorkspaceTest, DraftsAreListedNewestFirstWithEveryVersionHighestFirst) {
    // "someone-else" is the newest draft. It is moved to w2 below, so a list that did not filter
    // by worker would put it first.
    add_draft("older", false, "w1", "linkedin_post", 10);
    add_draft("newer", false, "w1", "x_post", 20);
    add_draft("someone-else", false, "w1", "x_post", 30);
    // The worker has to exist before a draft can be given to it.
    add_worker("w2");
    run("UPDATE marketing_drafts SET worker_id='w2' WHERE id='someone-else';"
        "INSERT INTO marketing_draft_versions(id,draft_id,version_number,origin,content,created_at) "
        "VALUES('older-v5','older',5,'user_edit','Boots again.',11)");
    // Version 5 follows version 1 directly, so the order has to come from the numbers and does not
    // depend on their being consecutive. The draft that was edited at 11 still stands behind the
    // one created at 20.
    nlohmann::json drafts = ok("get_marketing_workspace", {{"workerId", "w1"}})["drafts"];
    ASSERT_EQ(drafts.size(), 2u);
    EXPECT_EQ(drafts[0]["id"], "newer");
    EXPECT_EQ(drafts[1]["versions"][0]["id"], "older-v5");
    EXPECT_EQ(drafts[1]["versions"][1]["id"], "older-v1");
}

TEST_F(MarketingWorkspaceTest, OnlyTheThirtyLatestExecutionsAreListed) {
    // Thirty-one executions, one more than is listed. They share created_at and differ in
    // started_at, so the order can only be found from the start time.
    std::string sql;
    for (int i = 1; i <= 31; ++i)
        sql += "INSERT INTO marketing_workflow_executions(id,worker_id,trigger_type,status,current_stage,started_at,"
               "created_at,updated_at) VALUES('e" + std::to_string(i) + "','w1','manual','failed','brand_brief'," +
               std::to_string(i) + ",1,1);";
    run(sql);
    nlohmann::json executions = ok("get_marketing_workspace", {{"workerId", "w1"}})["executions"];
    ASSERT_EQ(executions.size(), 30u);
    EXPECT_EQ(executions[0]["id"], "e31");
    // The list runs from e31 down, so index 29 holds e2, and the oldest, e1, has fallen off.
    EXPECT_EQ(executions[29]["id"], "e2");
}

TEST_F(MarketingWorkspaceTest, TheDraftPolicyIsTheDraftsStepConfigurationOfTheActivePlan) {
    // A configuration that is present but null is passed on as null. A plan without a drafts step,
    // with steps of the wrong type or with text that is not JSON gives an empty object, so a
    // caller can meet both.
    struct Case {
        const char* name;
        const char* plan_json;
        nlohmann::json policy;
    } cases[] = {
        {"configured", R"({"steps":[{"displayType":"marketing_drafts","configuration":{"callToAction":"Shop"}}]})",
         {{"callToAction", "Shop"}}},
        {"null configuration", R"({"steps":[{"displayType":"marketing_drafts","configuration":null}]})", nullptr},
        {"no drafts step", R"({"steps":[{"displayType":"brand_brief","configuration":{"a":1}}]})",
         nlohmann::json::object()},
        {"steps not a list", R"({"steps":{}})", nlohmann::json::object()},
        {"not JSON", "{", nlohmann::json::object()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case inserts its plan under the same id, so the plan of the previous case has to go
        // first.
        run("DELETE FROM responsibility_plan_versions");
        store::Database db = MUST(store::open_database());
        // The plan is bound as a parameter, so its text reaches the store exactly as written,
        // including the case that is not valid JSON.
        MUST(store::execute(db,
                            "INSERT INTO responsibility_plan_versions(id,worker_id,version_number,status,plan_json,"
                            "change_summary,source,actor,validation_state,created_at) "
                            "VALUES('p1','w1',1,'active',?1,'','user','user','valid',1)",
                            std::string(c.plan_json)));
        EXPECT_EQ(ok("get_marketing_workspace", {{"workerId", "w1"}})["draftPolicy"], c.policy);
    }
}

// Each case: the step runs of one marketing run, and the statuses the refresh derives.
TEST_F(MarketingWorkspaceTest, EachMarketingRunTakesTheStatusItsStepRunsGive) {
    struct Step {
        const char* status;
        const char* approval_state;
        // Zero stands for a step that has not finished. A run that ends takes its time from the
        // finished step, 30 for the steps 0 and 30. One still waiting for approval has no time,
        // even though one of its steps finished at 20.
        std::int64_t completed_at;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* run;
        const char* execution;
        const char* occurrence;
        const char* completed_at;  // of the run
    } cases[] = {
        {"a rejected approval wins over a failure", {{"failed", "not_required", 0}, {"completed", "rejected", 40}},
         "failed", "needs_revision", "needs_revision", "40"},
        {"a failure wins over a pending approval", {{"approval_required", "pending", 0}, {"failed", "not_required", 30}},
         "failed", "failed", "failed", "30"},
        {"a pending approval", {{"approval_required", "pending", 0}, {"completed", "not_required", 20}},
         "approval_required", "waiting_for_approval", "waiting_for_approval", "<null>"},
        {"work still queued", {{"queued", "not_required", 0}}, "running", "running", "preparing", "<null>"},
        {"everything done", {{"completed", "approved", 25}}, "completed", "completed", "completed", "25"},
    };
    // Numbers the runs and executions across the cases, because the rows of earlier cases stay in
    // the store and their ids must not clash.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string run_id = "r" + std::to_string(++n);
        add_marketing_run(run_id, "e" + std::to_string(n));
        int s = 0;
        for (const Step& step : c.steps)
            add_step_run(run_id + "-s" + std::to_string(++s), run_id, step.status, step.approval_state, "stage", "{}",
                         step.completed_at);
        // The answer is not used; the command is called because it brings the stored statuses up
        // to date, and these are then read directly.
        ok("get_marketing_workspace", {{"workerId", "w1"}});
        EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id='" + run_id + "'"), c.run);
        // Appending an empty string turns the number into text but leaves NULL as NULL, which is
        // expected here as "<null>".
        EXPECT_EQ(text("SELECT completed_at||'' FROM worker_runs WHERE id='" + run_id + "'"), c.completed_at);
        EXPECT_EQ(text("SELECT status FROM marketing_workflow_executions WHERE id='e" + std::to_string(n) + "'"),
                  c.execution);
        // The occurrence has no id known to this test, so it is found through the execution it
        // belongs to.
        EXPECT_EQ(text("SELECT status FROM marketing_campaign_occurrences WHERE workflow_execution_id='e" +
                       std::to_string(n) + "'"),
                  c.occurrence);
    }
    // A run that belongs to no execution is left alone.
    run("INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at) "
        "VALUES('plain','w1','running',1,'manual',1)");
    ok("get_marketing_workspace", {{"workerId", "w1"}});
    // This run has no step runs either. Were it included in the refresh, having nothing open could
    // make it look finished.
    EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id='plain'"), "running");
}

TEST_F(MarketingWorkspaceTest, StepRunsFollowDecisionsTakenOnDraftsAndCreatives) {
    add_marketing_run("r1", "e1");
    add_draft("approved", true);
    add_draft("edited", true);
    // Gives the draft a newer current version, while the step run below still names edited-v1. The
    // approval of the first version must not complete a step once the draft has moved on.
    run("INSERT INTO marketing_draft_versions(id,draft_id,version_number,origin,content,created_at) "
        "VALUES('edited-v2','edited',2,'user_edit','New words.',12);"
        "UPDATE marketing_drafts SET current_version_id='edited-v2' WHERE id='edited'");
    add_creative("img-ok", "image");
    add_creative("img-changes", "image", "changes_requested");
    // The output of a step names the exact version it waits for. Drafts keep artifactId and
    // versionId at the top level, while campaign images keep id and currentVersionId inside an
    // artifact object, so the two kinds are matched separately.
    add_step_run("drafts-ok", "r1", "approval_required", "pending", "marketing-drafts",
                 R"({"artifactId":"approved","versionId":"approved-v1"})");
    add_step_run("drafts-edited", "r1", "approval_required", "pending", "marketing-drafts",
                 R"({"artifactId":"edited","versionId":"edited-v1"})");
    add_step_run("image-ok", "r1", "approval_required", "pending", "campaign-image",
                 R"({"artifact":{"id":"img-ok","currentVersionId":"img-ok-v1"}})");
    // Names the approved creative but another version of it, so the decision must not reach this
    // step.
    add_step_run("image-other-version", "r1", "approval_required", "pending", "campaign-image",
                 R"({"artifact":{"id":"img-ok","currentVersionId":"img-ok-v0"}})");
    add_step_run("image-changes", "r1", "approval_required", "pending", "campaign-image",
                 R"({"artifact":{"id":"img-changes","currentVersionId":"img-changes-v1"}})");
    // An output that does not parse names no draft. The step has to be passed over without making
    // the whole read fail.
    add_step_run("not-json", "r1", "approval_required", "pending", "marketing-drafts", "{");

    ok("get_marketing_workspace", {{"workerId", "w1"}});
    // The column is pasted in as an SQL expression, so a json_extract call works as well as a
    // plain column name.
    auto step = [&](const std::string& id, const std::string& column) {
        return text("SELECT " + column + " FROM worker_step_runs WHERE id='" + id + "'");
    };
    EXPECT_EQ(step("drafts-ok", "status"), "completed");
    EXPECT_EQ(step("drafts-ok", "json_extract(output_json,'$.message')"), "Marketing draft approved for this run");
    EXPECT_EQ(step("drafts-edited", "status"), "approval_required");
    EXPECT_EQ(step("image-ok", "status"), "completed");
    EXPECT_EQ(step("image-ok", "approval_authorization"), "explicit_creative_review");
    // The decision is also written into the step's stored output, where the approved version
    // stands beside the artifact.
    EXPECT_EQ(step("image-ok", "json_extract(output_json,'$.artifact.approvedVersionId')"), "img-ok-v1");
    // The first read completes the step but leaves its completion time empty; the second read
    // further down fills it in.
    EXPECT_EQ(step("image-ok", "completed_at||''"), "<null>");
    EXPECT_EQ(step("image-other-version", "status"), "approval_required");
    // A request for changes ends the step as failed and does not leave it waiting, with the reason
    // kept as its error message.
    EXPECT_EQ(step("image-changes", "status"), "failed");
    EXPECT_EQ(step("image-changes", "error_message"), "Changes were requested for this version.");
    // The output is left exactly as it was, not replaced by a fallback object.
    EXPECT_EQ(step("not-json", "output_json"), "{");

    // The next read gives the completed campaign image the creative's decision time.
    ok("get_marketing_workspace", {{"workerId", "w1"}});
    EXPECT_EQ(step("image-ok", "completed_at||','||approval_decided_at"), "77,77");
}

TEST_F(MarketingWorkspaceTest, CampaignsListTheirOccurrencesWithThePinnedCreatives) {
    add_marketing_run("r1", "e1");
    add_marketing_run("r2", "e2");
    add_creative("img", "image");
    add_creative("clip", "video");
    // The new image version exists but is not current yet, so the pin on img-v1 still holds in the
    // first read. The clip is pinned first and has the earlier time, so finding the image ahead of
    // it below shows that the primary role comes before the supporting one.
    run("INSERT INTO creative_artifact_versions(id,artifact_id,version_number,created_at) VALUES('img-v2','img',2,2);"
        "INSERT INTO marketing_campaign_occurrence_creatives(occurrence_id,artifact_id,artifact_version_id,media_type,"
        "role,created_at) VALUES('occ-e1','clip','clip-v1','video','supporting',1),"
        "('occ-e1','img','img-v1','image','primary',2);");
    nlohmann::json campaign = ok("get_marketing_workspace", {{"workerId", "w1"}})["campaigns"][0];
    ASSERT_EQ(campaign["occurrences"].size(), 2u);
    // Occurrences are listed with the highest number first, so index 0 is the one of r2, without
    // creatives, and index 1 is occ-e1 with its two pins.
    EXPECT_EQ(campaign["occurrences"][0]["sequenceNumber"], 2);
    EXPECT_EQ(campaign["occurrences"][0]["creatives"], nlohmann::json::array());
    nlohmann::json creatives = campaign["occurrences"][1]["creatives"];
    ASSERT_EQ(creatives.size(), 2u);
    EXPECT_EQ(creatives[0]["artifactId"], "img");
    // The image reads as "approved" as long as the pinned version is the creative's current one.
    EXPECT_EQ(creatives[0]["status"], "approved");
    EXPECT_EQ(creatives[1]["artifactId"], "clip");
    // A newer version of the pinned image supersedes the pin.
    run("UPDATE creative_artifacts SET current_version_id='img-v2',status='review_required' WHERE id='img'");
    creatives = ok("get_marketing_workspace", {{"workerId", "w1"}})["campaigns"][0]["occurrences"][1]["creatives"];
    // The pin still names img-v1 while the creative now stands at img-v2. "superseded" takes the
    // place of the creative's own status, which would be "review_required".
    EXPECT_EQ(creatives[0]["status"], "superseded");
    // Read from the copy taken before the update. These are the values of the campaign as it was
    // created for the worker, with no policy set by this test.
    EXPECT_EQ(campaign["copyPolicy"]["mode"], "prepare");
    EXPECT_EQ(campaign["visualPolicy"]["allowOnImageText"], false);
}

}  // namespace
}  // namespace tovik::testing
