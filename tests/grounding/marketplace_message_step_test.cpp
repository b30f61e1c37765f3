// The seller-message step of a buyer run: which workers prepare messages, how many saved
// listings one run visits, what each draft may ask, and how drafted, dismissed and
// unfinished listings are counted; live drafts come from a loopback OpenAI stand-in.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "../ai/ai_commands_fixture.h"
#include "composer_replies.h"
#include "ai/commands.h"
#include "grounding/marketplace_message_step.h"
#include "grounding/message_draft_checks.h"
#include "questions/missing_information_detection.h"
#include "questions/missing_information_request.h"

namespace tovik::grounding {
namespace {

using nlohmann::json;
using tovik::testing::composer_reply;

constexpr const char* k_key = "sk-test-seller-messages";

// The strategy stands in the second stage and the first has none, so the step must look through
// the stages instead of reading the first. The answers from which the questions are taken lie
// under inputs.answers.
json ai_recipe(const json& answers = json::object()) {
    return {{"stages", json::array({{{"id", "s1"}}, {{"id", "s2"}, {"messageStrategy", {{"strategy", "ai_generated"}}}}})},
            {"inputs", {{"answers", answers}}}};
}

class MarketplaceMessageStepTest : public tovik::testing::AiCommandsFixture {
protected:
    std::shared_ptr<ai::execution::AiExecutionServices> services = tovik::testing::drafting_test_services();

    void SetUp() override {
        // The base fixture is set up before anything here registers commands or writes rows.
        AiCommandsFixture::SetUp();
        ai::register_commands(table);
        // The listings are inserted out of time order, and l1a and l1b share the creation time 10.
        // The order of visits is therefore l1a, l1b, l2, l4, l5, which the tests below rely on
        // when they seed drafts and count visits.
        execute(R"sql(
INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, created_at, updated_at) VALUES
    ('w1', 'Bike Deals', 'Finds bikes', 'active', 'manual', '{}', 1, 1);
INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, created_at) VALUES
    ('r1', 'w1', 'running', 1, 'manual', 'live', 1);
INSERT INTO worker_results (id, worker_id, worker_run_id, title, is_saved, is_dismissed, created_at) VALUES
    ('l5', 'w1', 'r1', 'Fifth', 0, 0, 50), ('l2', 'w1', 'r1', 'Second', 0, 0, 20),
    ('l1b', 'w1', 'r1', 'First b', 0, 0, 10), ('l1a', 'w1', 'r1', 'First a', 0, 0, 10),
    ('l4', 'w1', 'r1', 'Fourth', 0, 0, 40);
)sql");
    }
    void execute(const std::string& sql) {
        store::Database db = MUST(store::open_database());
        MUST(db.execute_batch(sql));
    }
    void set_recipe(const json& recipe) {
        store::Database db = MUST(store::open_database());
        // Replacing instead of inserting lets a test set the recipe of the same worker several
        // times, as the loop over recipe answers does.
        MUST(store::execute(db,
                            "INSERT OR REPLACE INTO worker_recipes (worker_id, recipe_version, recipe_json, "
                            "availability_state, created_at, updated_at) VALUES ('w1', 1, ?1, 'ready', 1, 1)",
                            recipe.dump()));
    }
    // The limit is taken as JSON, not as an integer, so that a test can store fractions and texts
    // in the plan.
    void set_plan_limit(const json& limit) {
        json plan = {{"steps", json::array({{{"displayType", "prepare_message"},
                                             {"enabled", true},
                                             {"configuration", {{"maxDraftsPerRun", limit}}}}})}};
        store::Database db = MUST(store::open_database());
        MUST(store::execute(db, "INSERT OR REPLACE INTO responsibility_plan_versions (id, worker_id, version_number, "
                                "status, plan_json, created_at) VALUES ('p1', 'w1', 1, 'active', ?1, 1)",
                            plan.dump()));
        // The run has to point at the plan version, since the step is called with the ids of the
        // worker and the run and gets no plan. The fixture has a single run, so the update needs
        // no condition.
        MUST(db.execute("UPDATE worker_runs SET plan_version_id='p1'"));
    }
    void ready_openai() {
        // The key goes in through the real command, and the status is then set to ready directly
        // in the table. A test that does not call this runs without a connected account.
        ok("save_openai_provider_configuration", std::string(R"({"input":{"apiKey":")") + k_key + "\"}}");
        execute("UPDATE ai_provider_configurations SET status='ready'");
    }
    Result<SellerDraftCounts> step() {
        return run_prepare_marketplace_messages_step("w1", "r1", std::nullopt, services);
    }
    // A draft of listing `result` whose current version has `body` and `status`.
    void seed_draft(const std::string& result, const std::string& body, const std::string& status, int dismissed) {
        // The values are joined into the SQL text, so they must not contain a single quote. The
        // ids come from the listing: l1a gives draft d-l1a with version v-l1a, which allows one
        // seeded draft per listing. The given status is both the draft's grounding status and the
        // version's validation status, while the draft's own status stays ready_for_review.
        execute("INSERT INTO message_drafts (id, worker_id, worker_run_id, result_id, destination_type, "
                "destination_label, intent, status, grounding_status, source_summary, approved_input_json, "
                "current_version_id, dismissed, created_at, updated_at) VALUES ('d-" + result + "', 'w1', 'r1', '" +
                result + "', 'Marketplace', 'Marketplace', 'initial_inquiry', 'ready_for_review', '" + status +
                "', '', '{}', 'v-" + result + "', " + std::to_string(dismissed) + ", 1, 1);"
                "INSERT INTO message_draft_versions (id, draft_id, version_number, origin, message_body, "
                "validation_status, validation_json, created_at) VALUES ('v-" + result + "', 'd-" + result +
                "', 1, 'generation', '" + body + "', '" + status + "', '{}', 1)");
    }
};

TEST_F(MarketplaceMessageStepTest, WorkersThatDoNotDraftWithAiGetThreeZeros) {
    // A worker without any recipe is a normal case, so the step succeeds with zero counts instead
    // of returning an error.
    auto without_recipe = step();
    ASSERT_TRUE(without_recipe.has_value()) << without_recipe.error();
    EXPECT_EQ(without_recipe->drafts_created + without_recipe->drafts_already_prepared, 0);
    // A recipe that has a message strategy other than ai_generated drafts nothing either.
    set_recipe({{"stages", json::array({{{"messageStrategy", {{"strategy", "fixed_message"}}}}})}});
    ASSERT_TRUE(step().has_value());
    EXPECT_EQ(count("SELECT COUNT(*) FROM message_drafts"), 0);

    // A plan whose seller-message step is switched off drafts nothing either.
    set_recipe(ai_recipe());
    set_plan_limit(5);
    // The replacement works on the stored JSON text and relies on the compact form that dump()
    // writes, without a space after the colon. If the plan were written indented, nothing would
    // match and the step would stay enabled.
    execute("UPDATE responsibility_plan_versions SET plan_json=replace(plan_json,'\"enabled\":true','\"enabled\":false')");
    ASSERT_TRUE(step().has_value());
    EXPECT_EQ(count("SELECT COUNT(*) FROM message_drafts"), 0);
}

TEST_F(MarketplaceMessageStepTest, TheRunVisitsAtMostItsLimitOfListings) {
    // Without an AI account every visited listing waits for setup, which the failure counts.
    set_recipe(ai_recipe());
    // Zero is raised to one visit, and 40 reaches all five listings. A negative number, a fraction
    // and a number written as text are not usable limits, so the default of three applies to them.
    struct Case {
        json limit;
        int visited;
    } cases[] = {{0, 1}, {2, 2}, {40, 5}, {-2, 3}, {2.5, 3}, {"5", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit.dump());
        // Every row starts without drafts, because those left by the row before would belong to
        // listings already visited.
        execute("DELETE FROM message_drafts");
        set_plan_limit(c.limit);
        auto result = step();
        ASSERT_FALSE(result.has_value());
        // The number of visits is read from the error text: each visited listing waits for an
        // account and none gets a prepared draft.
        EXPECT_EQ(result.error(), "Connect an AI account to prepare seller messages for " + std::to_string(c.visited) +
                                      " saved listings. Prepared drafts: 0");
    }
    // The first visited listings by creation time, ties by id.
    execute("DELETE FROM message_drafts");
    set_plan_limit(2);
    (void)step();
    // Both listings created at time 10 come before l2 at time 20, so a limit of two takes exactly
    // this pair.
    EXPECT_EQ(count("SELECT COUNT(*) FROM message_drafts WHERE result_id IN ('l1a','l1b') AND status='setup_required'"), 2);
}

TEST_F(MarketplaceMessageStepTest, QuestionsComeFromTheRecipeAnswers) {
    // The sellerQuestions list wins over questions, and its entry 4 is dropped as it is not text.
    // A sellerQuestions value that is not a list leads to the default question, not to the other
    // list. An empty list is respected and asks nothing.
    struct Case {
        const char* name;
        json answers;
        json questions;
    } cases[] = {
        {"seller questions", {{"sellerQuestions", {"Any scratches?", 4}}, {"questions", {"Other"}}},
         json::array({"Any scratches?"})},
        {"questions", {{"questions", {"Still there?"}}}, json::array({"Still there?"})},
        {"seller questions as a text", {{"sellerQuestions", "Any scratches?"}, {"questions", {"Other"}}},
         json::array({"Is this still available?"})},
        {"an empty list", {{"sellerQuestions", json::array()}}, json::array()},
    };
    // One visited listing means one draft row, so the queries below can read the table without
    // naming a listing.
    set_plan_limit(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        execute("DELETE FROM message_drafts");
        set_recipe(ai_recipe(c.answers));
        (void)step();
        // The approved input is stored with the draft even though no account is connected, which
        // lets the questions be examined without a provider reply.
        json input = json::parse(text("SELECT approved_input_json FROM message_drafts"));
        EXPECT_EQ(input["user_approved_questions"], c.questions);
        EXPECT_EQ(input["maximum_output_length"], 1200);
        EXPECT_EQ(input["channel"], "Marketplace");
    }
}

TEST_F(MarketplaceMessageStepTest, DraftedListingsAreCountedAndNewOnesDraftedLive) {
    set_recipe(ai_recipe());
    ready_openai();
    // No plan is set, so three listings are visited. The first has a live draft and counts as
    // prepared, the second was dismissed and counts as handled, and the third, l2, is the one
    // drafted from the stub's reply.
    seed_draft("l1a", "Hi, is it available?", "grounded", 0);
    seed_draft("l1b", "Hi, is it available?", "grounded_review_required", 1);
    stub.reply({200, composer_reply("Hi, is Second still available?")});
    auto counts = step();
    ASSERT_TRUE(counts.has_value()) << counts.error();
    EXPECT_EQ(counts->drafts_already_prepared, 1);
    EXPECT_EQ(counts->listings_previously_handled, 1);
    EXPECT_EQ(counts->drafts_created, 1);
    // The two later listings stay untouched: listings that already have a draft use up visits, and
    // the step does not move on to replace them.
    EXPECT_EQ(count("SELECT COUNT(*) FROM message_drafts WHERE result_id IN ('l4','l5')"), 0);
    EXPECT_EQ(text("SELECT stage_id FROM ai_requests"), "prepare-seller-message");

    // A second attempt counts the new draft as prepared and calls no provider.
    const size_t calls = stub.requests().size();
    // Now l1a and l2 both have drafts, which makes two prepared. The unchanged number of requests
    // shows that a prepared listing costs no further provider call.
    auto again = step();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->drafts_already_prepared, 2);
    EXPECT_EQ(again->drafts_created, 0);
    EXPECT_EQ(stub.requests().size(), calls);
}

TEST_F(MarketplaceMessageStepTest, ADraftThatFailsItsChecksStopsTheStep) {
    set_recipe(ai_recipe());
    ready_openai();
    seed_draft("l1a", "Hi, is it available?", "grounded", 0);
    stub.reply({200, composer_reply("Hi, I will buy it today.")});
    auto result = step();
    ASSERT_FALSE(result.has_value());
    // The draft that was ready before the failure is still reported, so the error text carries the
    // progress as well as the problem.
    EXPECT_EQ(result.error(), "Prepared 1 seller messages for review. One listing still needs attention. Review the "
                              "draft\u2019s grounding checks in the AI Inspector.");

    // A current version with a blank body is never counted as prepared.
    execute("DELETE FROM message_drafts; UPDATE worker_results SET created_at=created_at");
    // The status says grounded, yet the blank body decides. The step returns a different error and
    // does not draft the listing again by itself.
    seed_draft("l1a", "   ", "grounded", 0);
    auto blank = step();
    ASSERT_FALSE(blank.has_value());
    EXPECT_EQ(blank.error(), "Review the saved seller draft before retrying this action.");
}

}  // namespace
}  // namespace tovik::grounding
