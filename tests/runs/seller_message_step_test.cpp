// The output a full run stores for its seller-message step: the counts, whether review is
// needed, the copy-only delivery and the sentence; and the failure's prefix.

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "runs/local/seller_message_step.h"
#include "store/sqlite/connection.h"
#include "store/migrated_store.h"
#include "store/temp_folder.h"
#include "store/test_database.h"
#include "upgrade/upgrade_list.h"

namespace tovik::runs {
namespace {

using nlohmann::json;

// Checks what seller_message_step_output reports for one run with two results, first without
// drafts, then with one live and one dismissed draft, and last with a draft whose text is blank.
// SetUp builds a current database in a temporary data folder, and later calls reach that same file
// through store::open_database, which is given no path. The single test is one sequence: each
// stage adds to or alters the rows left by the stage before it, so the order of its steps matters.
class SellerMessageStepOutputTest : public ::testing::Test {
protected:
    tovik::testing::TempFolder folder;
    // Declared after folder because its initializer reads folder.path(), and members are built in
    // declaration order. They are destroyed in reverse, so the variable's guard goes before the
    // folder does.
    tovik::testing::ScopedEnvironment data_home{"XDG_DATA_HOME", folder.path().string()};

    // Writes one worker, one running run and results 'a' and 'b', which seed_draft later refers to
    // by id. The parent folder is created before the database file is placed in it.
    void SetUp() override {
        std::filesystem::path path = folder.path() / "app.tovik.desktop" / "tovik.sqlite";
        std::filesystem::create_directories(path.parent_path());
        store::Database db = tovik::testing::create_current_database(path);
        MUST(db.execute_batch(R"sql(
INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, created_at, updated_at) VALUES
    ('w1', 'Bike Deals', 'Finds bikes', 'active', 'manual', '{}', 1, 1);
INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, created_at) VALUES
    ('r1', 'w1', 'running', 1, 'manual', 'live', 1);
INSERT INTO worker_results (id, worker_id, worker_run_id, title, is_saved, is_dismissed, created_at) VALUES
    ('a', 'w1', 'r1', 'Cargo bike', 0, 0, 10), ('b', 'w1', 'r1', 'Road bike', 0, 0, 20);
)sql"));
    }
    void execute(const std::string& sql) {
        store::Database db = MUST(store::open_database());
        MUST(db.execute_batch(sql));
    }
    // Adds a draft and its only version in one batch, with ids derived from the result: "a" gives
    // draft 'da' pointing at version 'va'. The body is spliced straight into the SQL, so a text
    // with an apostrophe would end the literal early.
    void seed_draft(const char* result, const char* body, int dismissed) {
        execute(std::string("INSERT INTO message_drafts (id, worker_id, worker_run_id, result_id, destination_type, "
                            "destination_label, intent, status, grounding_status, source_summary, "
                            "approved_input_json, current_version_id, dismissed, created_at, updated_at) VALUES ('d") +
                result + "', 'w1', 'r1', '" + result + "', 'Marketplace', 'Marketplace', 'initial_inquiry', "
                "'ready_for_review', 'grounded', '', '{}', 'v" + result + "', " + std::to_string(dismissed) +
                ", 1, 1); INSERT INTO message_draft_versions (id, draft_id, version_number, origin, message_body, "
                "validation_status, validation_json, created_at) VALUES ('v" + result + "', 'd" + result +
                "', 1, 'generation', '" + body + "', 'grounded', '{}', 1)");
    }
};

TEST_F(SellerMessageStepOutputTest, CountsAndSentences) {
    // The run already has two results here, yet without drafts or a recipe nothing is counted and
    // no review is asked for.
    json none = MUST(seller_message_step_output("w1", "r1", "step"));
    EXPECT_EQ(none, (json{{"draftsCreated", 0},
                          {"draftsAlreadyPrepared", 0},
                          {"listingsPreviouslyHandled", 0},
                          {"reviewRequired", false},
                          {"deliveryMode", "copy_required"},
                          {"message", "No new listings needed a seller message."}}));

    execute(R"(INSERT INTO worker_recipes (worker_id, recipe_version, recipe_json, availability_state, created_at,
               updated_at) VALUES ('w1', 1, '{"stages":[{"messageStrategy":{"strategy":"ai_generated"}}]}', 'ready', 1, 1))");
    seed_draft("a", "Hi, is it available?", 0);
    seed_draft("b", "Hi, is it available?", 1);
    json counted = MUST(seller_message_step_output("w1", "r1", "step"));
    EXPECT_EQ(counted["reviewRequired"], true);
    // Draft 'da' is ready for review and counts as already prepared, while the dismissed 'db'
    // falls in the last count. Both were seeded beforehand, so the count of new drafts stays 0.
    EXPECT_EQ(counted["message"], "New drafts: 0. Already prepared: 1. Previously sent or dismissed: 1.");

    // 'va' is the version behind the draft that is not dismissed. Two spaces instead of a text
    // turn the whole step into an error instead of another set of counts.
    execute("UPDATE message_draft_versions SET message_body='  ' WHERE id='va'");
    auto failed = seller_message_step_output("w1", "r1", "step");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "Seller message preparation failed: Review the saved seller draft before retrying this action.");
}

}  // namespace
}  // namespace tovik::runs
