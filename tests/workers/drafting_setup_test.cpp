// Whether a seller-message action may draft: a recipe of one's own that generates the
// messages, or, for a task from the library, a ready AI account chosen for the task.

#include "workers/readiness/drafting_setup.h"

#include "workers/worker_test_support.h"

namespace tovik::workers {
namespace {

// Asks whether seller messages may be drafted, against a database that holds the single worker w1,
// and compares the answer: a sentence to show on refusal, or nullopt when drafting may go on. The
// tests add saved records step by step and ask again, so the order of the inserts is the order in
// which the refusals give way. One test follows the worker's own recipe, the other a library
// installation with its plan and account.
class DraftingSetup : public testing::WorkerStore {
protected:
    void SetUp() override { add_worker({.id = "w1"}); }

    // The strategy sits on the second stage, so the check has to look past stage "a", which has
    // none.
    void add_recipe(const std::string& strategy) {
        sql("INSERT INTO worker_recipes (worker_id, recipe_version, recipe_json, availability_state, created_at, "
            "updated_at) VALUES ('w1', 1, ?1, 'ready', 1, 1)",
            R"({"stages":[{"id":"a"},{"id":"b","messageStrategy":{"strategy":")" + strategy + R"("}}]})");
    }
};

TEST_F(DraftingSetup, AnOwnTaskNeedsAnAiMessageStrategy) {
    const std::string refusal =
        "Configure seller message generation before running this action, or turn off Prepare seller messages. No "
        "messages have been prepared or sent.";
    EXPECT_EQ(check_seller_message_setup(db, "w1", "s1", std::nullopt), refusal);
    // The strategy name is matched by exact case: "AI_generated" is refused just like a missing
    // recipe.
    add_recipe("AI_generated");
    EXPECT_EQ(check_seller_message_setup(db, "w1", "s1", std::nullopt), refusal);
    // The recipe with the wrong case goes first, so the next answer rests on the new recipe alone.
    sql("DELETE FROM worker_recipes");
    add_recipe("ai_generated");
    EXPECT_EQ(check_seller_message_setup(db, "w1", "s1", std::nullopt), std::nullopt);
}

TEST_F(DraftingSetup, AnInstalledTaskNeedsItsSavedAccount) {
    add_recipe("ai_generated");
    EXPECT_FALSE(MUST(worker_has_library_installation(db, "w1")));
    // From here the recipe's ai_generated strategy, enough for an own task, no longer suffices:
    // the answer moves on to the plan.
    sql("INSERT INTO task_library_installations (worker_id, package_id, package_version, installed_at) VALUES "
        "('w1', 'pkg', 1, 1)");
    EXPECT_TRUE(MUST(worker_has_library_installation(db, "w1")));
    EXPECT_EQ(check_seller_message_setup(db, "w1", "s1", std::nullopt), "The installed task has no saved plan.");
    // The plan's message step lists s1 among its workerStepIds, the same step id the check is
    // asked about.
    sql("INSERT INTO responsibility_plan_versions (id, worker_id, version_number, status, plan_json, created_at) VALUES "
        "('pv', 'w1', 1, 'active', ?1, 1)",
        std::string(R"({"steps":[{"id":"msg","displayType":"prepare_message","enabled":true,"workerStepIds":["s1"]}]})"));
    sql("UPDATE workers SET active_plan_version_id='pv' WHERE id='w1'");
    EXPECT_EQ(check_seller_message_setup(db, "w1", "s1", std::nullopt),
              "Choose and save a billing account in this installed task\u2019s AI model settings before running the "
              "step.");
    // An account chosen for the task itself, ready for the resolved provider, lets it draft.
    sql("INSERT INTO ai_provider_configurations (id, provider_id, display_name, status, enabled, secret_reference, "
        "base_url, created_at, updated_at) VALUES ('acct', 'openai', 'Studio', 'ready', 1, 'r', 'https://x', 1, 1)");
    // The default is scoped to this worker's responsibility and points at the row 'acct' through
    // credential_reference, so the two ids must agree.
    sql("INSERT INTO ai_execution_defaults (id, scope_type, scope_id, capability_id, credential_reference, created_at, "
        "updated_at) VALUES ('d', 'responsibility', 'w1', 'grounded_writing', 'acct', 1, 1)");
    EXPECT_EQ(check_seller_message_setup(db, "w1", "s1", std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tovik::workers
