// The preparation step of a marketing run against the loopback provider stand-in: every
// precondition in its order, a brand brief prepared and stored as a version for review,
// the call to action recorded on the campaign, and a new draft that repeats earlier copy
// refused, once more after one variation request in a campaign run.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "ai/commands.h"
#include "grounding/marketing_fallbacks.h"
#include "marketing/preparation/grounded_request.h"
#include "marketing/preparation/preparation_request.h"
#include "marketing/tables/marketing_store.h"
#include "marketing_store.h"
#include "marketing_skill_answers.h"
#include "../ai/ai_commands_fixture.h"

namespace tovik::marketing {
namespace {

using nlohmann::json;
using tovik::testing::k_bakery_brief;
using tovik::testing::k_bakery_post;
using tovik::testing::provider_answer;

class MarketingPreparationTest : public tovik::testing::AiCommandsFixture {
protected:
    // googletest builds a new fixture object for each test, so whatever a test changes on these
    // services does not carry over to the next one.
    std::shared_ptr<ai::execution::AiExecutionServices> services = std::make_shared<ai::execution::AiExecutionServices>();

    // The base SetUp comes first because the steps below use what the fixture provides, and the
    // commands are registered before ok() runs the one that saves the provider configuration. The
    // worker run inserted here has the id that request() sends.
    void SetUp() override {
        AiCommandsFixture::SetUp();
        services->grounded_fallback = grounding::grounded_skill_fallback;
        ai::register_commands(table);
        MUST(tables::open_database_with_foreign_keys());
        store::Database db = MUST(store::open_database());
        MUST(db.execute_batch(tovik::testing::k_marketing_rows));
        MUST(db.execute("UPDATE marketing_sources SET current_version_id='v1' WHERE id='s1'"));
        MUST(db.execute("INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at) "
                        "VALUES('run-1','w1','running',1,'manual',1)"));
        ok("save_openai_provider_configuration", R"({"input":{"apiKey":"sk-test-marketing-key-0001"}})");
        // The status is written by SQL after the configuration row exists; run before the save
        // command, this update would have no new row to change.
        MUST(db.execute("UPDATE ai_provider_configurations SET status='ready'"));
    }
    void sql(const std::string& statement) {
        store::Database db = MUST(store::open_database());
        MUST(db.execute_batch(statement));
    }
    // Approved brand guidance and content ideas for the bakery.
    void approve_brief_and_plan() {
        // Each artifact has the same id in current_version_id and approved_version_id, which makes
        // the current version the approved one. The artifact rows name bv1 and pv1 before those
        // version rows are inserted later in the same batch.
        sql("INSERT INTO marketing_artifacts(id,worker_id,artifact_type,status,current_version_id,approved_version_id,"
            "created_at,updated_at) VALUES('b1','w1','brand_brief','approved','bv1','bv1',1,1),"
            "('p1','w1','content_plan','approved','pv1','pv1',2,2);"
            "INSERT INTO marketing_artifact_versions(id,artifact_id,version_number,origin,content_json,created_at) "
            "VALUES('bv1','b1',1,'ai_generated','{\"positioning\":\"Bread\"}',1),('pv1','p1',1,'ai_generated','{}',2)");
    }
    // The fields are filled by position: worker, run id, then five empty members. A member added
    // or moved in the struct shifts these values, so this line has to change with it. Tests set
    // kind, format, draft_id or brief on the returned copy.
    MarketingPreparationRequest request(const std::string& worker = "w1") { return {worker, "run-1", {}, {}, {}, {}, {}}; }
};

TEST_F(MarketingPreparationTest, EveryPreconditionRefusesWithItsOwnSentence) {
    // With b1 still waiting for review, the worker w1 passes the profile and source checks but is
    // stopped at the brief, which the plan case and both next-stage cases below depend on.
    sql("INSERT INTO marketing_drafts(id,worker_id,format,title,created_at,updated_at) VALUES('d1','w1','x_post','T',1,1);"
        "INSERT INTO marketing_artifacts(id,worker_id,artifact_type,status,created_at,updated_at) "
        "VALUES('b1','w1','brand_brief','review_required',1,1)");
    // Starts from the plain w1 request and lets the callback change it, so a case shows just the
    // fields that matter to its refusal.
    auto with = [&](auto change) {
        MarketingPreparationRequest r = request();
        change(r);
        return r;
    };
    struct Case {
        const char* name;
        MarketingPreparationRequest request;
        std::string refusal;
    } cases[] = {
        {"no profile", request("w3"), "Finish the Marketing Assistant setup before running it"},
        {"no read source", request("w2"), "Read at least one approved marketing source before Tovik prepares a brief"},
        {"unknown draft", with([](auto& r) { r.draft_id = "gone"; }), "Marketing draft not found"},
        {"plural kind", with([](auto& r) { r.kind = "drafts"; }), "Unsupported marketing preparation request"},
        {"plan before the brief is approved", with([](auto& r) { r.kind = "plan"; }),
         "Review and approve the current brand brief before continuing"},
        {"the next stage waits for the brief", request(),
         "Review and approve the current brand brief before Tovik prepares a content plan"},
        {"custom call to action without text",
         with([](auto& r) { r.brief = json{{"decisions", {{"callToAction", "  "}}}}; }),
         "Review and approve the current brand brief before Tovik prepares a content plan"},
        {"an empty format", with([](auto& r) {
             // Asking for the brief itself gets past the approval gate, so the format is what
             // fails. An empty string counts as a format that was given and is refused, whereas a
             // request that leaves the format out gets one chosen for it.
             r.kind = "brief";
             r.format = "";
         }),
         "That marketing format is not supported in this release"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto prepared = prepare_marketing_context(c.request);
        // ASSERT leaves the test at once, so error() is not read from a result that holds a
        // context.
        ASSERT_FALSE(prepared.has_value());
        EXPECT_EQ(prepared.error(), c.refusal);
    }
    // b1 is the only artifact, so this opens the brief gate and nothing else. No content plan
    // exists yet, and the draft request is therefore stopped one stage later.
    sql("UPDATE marketing_artifacts SET status='approved'");
    MarketingPreparationRequest drafts = request();
    drafts.kind = "draft";
    EXPECT_EQ(prepare_marketing_context(drafts).error(),
              "Review and approve the current content plan before Tovik prepares drafts");
    // Covers all nine refusals above: none of them may leave a request row behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests"), 0);
}

TEST_F(MarketingPreparationTest, TheCallToActionAndFormatFollowThePolicyTheBriefAndTheProfile) {
    approve_brief_and_plan();
    sql("INSERT INTO marketing_campaigns(id,worker_id,name,cta_mode,cta_text,created_at,updated_at) "
        "VALUES('c1','w1','Ongoing campaign','shop_now','Shop now',1,1)");
    MarketingPreparationRequest campaign = request();
    // The value is trimmed but its case is kept, so " Suggest " becomes the literal text "Suggest"
    // in fixed mode and is not taken for the lower-case mode suggest. The linkedin platform in
    // turn yields the linkedin_post format.
    campaign.brief = json{{"decisions", {{"callToAction", " Suggest "}, {"platforms", {"linkedin"}}}}};
    MarketingPreparationContext context = MUST(prepare_marketing_context(campaign));
    EXPECT_EQ(context.call_to_action.mode, "fixed");
    EXPECT_EQ(context.call_to_action.text, "Suggest");
    EXPECT_EQ(context.format, "linkedin_post");
    // The request names no kind. With the brief and the plan both approved, the run moves on to
    // writing content, which selects the composer skill.
    EXPECT_EQ(context.skill_id, "grounded-marketing-content-composer");
    // A campaign run leaves the campaign's own choice alone; a manual run records its own.
    EXPECT_EQ(text("SELECT cta_mode FROM marketing_campaigns WHERE id='c1'"), "shop_now");
    // Without a brief the earlier choice is replaced: shop_now becomes suggest and the text "Shop
    // now" becomes NULL.
    context = MUST(prepare_marketing_context(request()));
    EXPECT_EQ(context.format, "campaign_ideas");
    // Joining NULL with || would make the whole SQL result NULL, so IFNULL turns a missing text
    // into a visible dash.
    EXPECT_EQ(text("SELECT cta_mode||','||IFNULL(cta_text,'-') FROM marketing_campaigns WHERE id='c1'"),
              "suggest,-");
}

TEST_F(MarketingPreparationTest, ABrandBriefIsPreparedAndStoredAsAVersionForReview) {
    // The answer has to be in place before preparation starts, since that step is the one that
    // calls the provider.
    stub.reply({200, provider_answer(k_bakery_brief)});
    PreparedMarketingWork prepared = MUST(prepare_grounded_marketing_work(request(), *services));
    // Preparing and storing are separate steps. The provider's answer is held in the prepared
    // work, and no version exists until store_prepared_marketing_work runs.
    EXPECT_EQ(count("SELECT COUNT(*) FROM marketing_artifact_versions"), 0);
    store::Database db = MUST(tables::open_database_with_foreign_keys());
    json outcome = MUST(store_prepared_marketing_work(db, prepared));
    EXPECT_EQ(outcome["artifactType"], "brand_brief");
    EXPECT_EQ(outcome["message"], "Brand brief ready for review");
    EXPECT_EQ(outcome["status"], "review_required");
    EXPECT_EQ(text("SELECT origin||','||status FROM marketing_artifact_versions v JOIN marketing_artifacts a "
                   "ON a.id=v.artifact_id WHERE v.id='" + outcome["versionId"].get<std::string>() + "'"),
              "scheduled_ai,review_required");
    EXPECT_EQ(text("SELECT origin_request_id FROM marketing_artifact_versions"), outcome["aiRequestId"]);
    // Searches the body that was sent, not the answer, so it shows that the business name reached
    // the provider.
    EXPECT_NE(stub.requests().back().body.find("Hillside Bakery"), std::string::npos);
}

TEST_F(MarketingPreparationTest, ANewDraftThatRepeatsEarlierCopyIsNeverStored) {
    approve_brief_and_plan();
    // The old draft is dismissed and still counts as earlier copy. Its doubled space and capitals
    // differ from plain spelling on purpose: "we  DELIVER to local offices." normalizes to "we
    // deliver to local offices."
    sql("INSERT INTO marketing_drafts(id,worker_id,format,title,status,dismissed,current_version_id,created_at,updated_at) "
        "VALUES('old','w1','x_post','Old','dismissed',1,'old-v1',1,1);"
        "INSERT INTO marketing_draft_versions(id,draft_id,version_number,origin,content,created_at) "
        "VALUES('old-v1','old',1,'ai_generated','we  DELIVER to local offices.',1)");
    const std::string repeated =
        "Tovik produced the same campaign copy as an earlier post. Nothing was saved; try again for a new variation.";
    // One reply is set for the three requests expected below, one manual and two from the
    // campaign, so each attempt has to end in the same repeated copy.
    stub.reply({200, provider_answer(k_bakery_post)});
    MarketingPreparationRequest manual = request();
    manual.kind = "draft";
    manual.format = "x_post";
    std::size_t before = stub.requests().size();
    EXPECT_EQ(prepare_grounded_marketing_work(manual, *services).error(), repeated);
    EXPECT_EQ(stub.requests().size(), before + 1);

    // Only the brief differs from the manual request, and it is what earns the second attempt: two
    // provider requests instead of one.
    MarketingPreparationRequest campaign = manual;
    campaign.brief = json{{"decisions", {{"creativeDirection", "  "}, {"captionDirection", "Morning"}}}};
    before = stub.requests().size();
    EXPECT_EQ(prepare_grounded_marketing_work(campaign, *services).error(), repeated);
    // The size is asserted first because back() on an empty list is undefined. The last body must
    // be the retry, which carries the extra wording.
    ASSERT_EQ(stub.requests().size(), before + 2);
    EXPECT_NE(stub.requests().back().body.find("materially different campaign variation"), std::string::npos);
    EXPECT_EQ(count("SELECT COUNT(*) FROM marketing_draft_versions"), 1);
}

TEST(CampaignCopy, RepetitionIgnoresCaseAndSpacingAndPreviousPostsStopAtTwenty) {
    // Outer blanks go, and each inner run of tabs, newlines and spaces becomes one space. The
    // Greek word ends in the final form of sigma, so lowering each letter by itself, without
    // looking at its position, would not match.
    EXPECT_EQ(grounding::normalize_campaign_copy("  Warm\tBOOTS \n for  ΟΔΟΣ "), "warm boots for οδος");
    json drafts = json::array();
    for (int i = 0; i < 25; ++i)
        drafts.push_back({{"title", "T"}, {"content", "Post " + std::to_string(i)}, {"dismissed", false}});
    // This is the twenty-sixth draft, past the limit of twenty previous posts, and its title is
    // null. The match below must still find it, ignoring the capital U.
    drafts.push_back({{"title", nullptr}, {"content", "Untitled"}, {"dismissed", false}});
    json workspace = {{"drafts", drafts}};
    EXPECT_EQ(previous_campaign_posts(workspace).size(), 20u);
    EXPECT_TRUE(has_matching_campaign_copy(workspace, "untitled"));
    // A workspace without a drafts key means there is nothing to match, not an error.
    EXPECT_FALSE(has_matching_campaign_copy(json::object(), "untitled"));
}

}  // namespace
}  // namespace tovik::marketing
