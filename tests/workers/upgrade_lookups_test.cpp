// The one-row questions the schema upgrades ask about workers and their steps.

#include "workers/templates/upgrade_lookups.h"

#include "workers/worker_test_support.h"

namespace tovik::workers {
namespace {

using testing::WorkerRow;

// Asks the lookups about workers and steps that are added bit by bit, so that a question can be
// answered both before and after a matching row exists. Without a match the answer is nullopt, 0
// or false, depending on the question.
class UpgradeLookups : public testing::WorkerStore {};

TEST_F(UpgradeLookups, AnswerFromTheFirstMatchingRow) {
    add_worker({.id = "w1"});
    EXPECT_EQ(MUST(last_save_result_step_position(db, "w1")), std::nullopt);
    EXPECT_EQ(MUST(query_next_position_before_marketplace_messages(db, "w1")), 0);
    add_step("m", "w1", 4, "prepare_marketplace_messages");
    // A messages step at 4 with nothing before it still gives 0. Once steps fill 0 to 3, the
    // answer is 3 + 1 = 4.
    EXPECT_EQ(MUST(query_next_position_before_marketplace_messages(db, "w1")), 0);
    // Even positions become extract_links and odd ones save_result, so the last save is at 3. The
    // step at 0 is disabled and is still found first, so the lookup does not filter on is_enabled.
    for (int position = 0; position < 4; ++position)
        add_step("s" + std::to_string(position), "w1", position, position % 2 ? "save_result" : "extract_links",
                 "{\"n\":" + std::to_string(position) + "}", position != 0);
    EXPECT_EQ(MUST(query_next_position_before_marketplace_messages(db, "w1")), 4);
    EXPECT_EQ(MUST(last_save_result_step_position(db, "w1")), 3);
    auto first = MUST(find_worker_step_of_type(db, "w1", "extract_links"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, "s0");
    EXPECT_FALSE(first->is_enabled);
    EXPECT_EQ(MUST(first_extract_links_step(db, "w1"))->config_json, R"({"n":0})");
    EXPECT_EQ(MUST(find_prepare_marketplace_messages_step(db, "w1")), "m");
    EXPECT_FALSE(MUST(worker_has_read_job_postings_step(db, "w1")));
    EXPECT_FALSE(MUST(query_has_queue_job_matches_step(db, "w1")));
    add_step("q", "w1", 9, "queue_job_matches");
    EXPECT_TRUE(MUST(query_has_queue_job_matches_step(db, "w1")));
}

TEST_F(UpgradeLookups, TheOldestRedditResearcherIsFound) {
    EXPECT_EQ(MUST(first_reddit_researcher_worker(db)), std::nullopt);
    add_worker({.id = "newer", .template_id = "reddit-researcher"});
    add_worker({.id = "older", .template_id = "reddit-researcher"});
    // Creation times 1 and 2 reverse the order of insertion, so the right answer can't come from
    // taking the row added first.
    sql("UPDATE workers SET created_at = CASE id WHEN 'older' THEN 1 ELSE 2 END");
    EXPECT_EQ(MUST(first_reddit_researcher_worker(db)), "older");
    EXPECT_EQ(MUST(first_reddit_researcher_worker_id(db)), "older");
}

}  // namespace
}  // namespace tovik::workers
