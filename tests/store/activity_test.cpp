/*
 * Checks what record_activity leaves in the activity_events table, using a fresh database for each
 * test. The fixture creates the parent tables and the events table, the tests write through
 * record_activity, and rows() reads everything back in insertion order. Together they pin the
 * stored form of the metadata, that a write is undone with the surrounding transaction, and that
 * an unknown worker is refused.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "store/app_tables/activity.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/schema.h"
#include "store/sqlite/statement.h"
#include "store/temp_folder.h"
#include "store/test_database.h"
#include "store/sqlite/transaction.h"

namespace tovik::store {
namespace {

class RecordActivityTest : public ::testing::Test {
protected:
    // Declared before db, so the folder exists when the database is created and is destroyed only
    // after the database is closed.
    testing::TempFolder folder;
    Database db = testing::create_database(folder / "t.sqlite");

    void SetUp() override {
        // Parent tables cut down to their ids, enough for the foreign keys of an event. worker_1
        // and run_1 are the only ids an event can name.
        MUST(db.execute_batch("CREATE TABLE workers(id TEXT PRIMARY KEY);"
                              "CREATE TABLE worker_runs(id TEXT PRIMARY KEY);"
                              "INSERT INTO workers VALUES ('worker_1');"
                              "INSERT INTO worker_runs VALUES ('run_1');"));
        MUST(db.execute_batch(activity_events_ddl()));
    }

    struct Stored {
        std::string id;
        std::optional<std::string> worker_id, run_id;
        std::string event_type, message, metadata;
        std::int64_t created_at;
    };

    std::vector<Stored> rows() {
        // Ordered by rowid because two events can share a millisecond in created_at.
        Statement statement = MUST(db.prepare(
            "SELECT id, worker_id, worker_run_id, event_type, message, metadata_json, created_at "
            "FROM activity_events ORDER BY rowid"));
        return MUST(list_rows(statement, [](const Row& row) -> Result<Stored> {
            return Stored{TRY(row.text(0)), TRY(row.optional_text(1)), TRY(row.optional_text(2)),
                          TRY(row.text(3)),  TRY(row.text(4)),          TRY(row.text(5)),
                          TRY(row.integer(6))};
        }));
    }
};

TEST_F(RecordActivityTest, WritesOneRowWithCompactMetadata) {
    std::int64_t before = now_ms();
    MUST(record_activity(db, std::nullopt, std::nullopt, "schedule_restored", "Restored.",
                         nlohmann::json::object()));
    // The keys go in with triggerType first but are expected sorted: nlohmann::json keeps object
    // keys in order, while the list keeps its own.
    MUST(record_activity(db, "worker_1", "run_1", "worker_completed", "Task run completed.",
                         nlohmann::json{{"triggerType", "manual"}, {"executionMode", "live"},
                                        {"list", {1, 2.5, true, nullptr}}}));
    auto stored = rows();
    ASSERT_EQ(stored.size(), 2u);
    // rfind with position 0 tests for the prefix only; the rest of the id is not pinned.
    EXPECT_EQ(stored[0].id.rfind("event_", 0), 0u);
    EXPECT_EQ(stored[0].worker_id, std::nullopt);
    EXPECT_EQ(stored[0].run_id, std::nullopt);
    EXPECT_EQ(stored[0].metadata, "{}");
    EXPECT_GE(stored[0].created_at, before);
    EXPECT_EQ(stored[1].worker_id, "worker_1");
    EXPECT_EQ(stored[1].run_id, "run_1");
    EXPECT_EQ(stored[1].event_type, "worker_completed");
    EXPECT_EQ(stored[1].message, "Task run completed.");
    EXPECT_EQ(stored[1].metadata,
              R"({"executionMode":"live","list":[1,2.5,true,null],"triggerType":"manual"})");
}

TEST_F(RecordActivityTest, GoesWithTheCallersTransaction) {
    {
        // Leaves the scope without a commit, which rolls back. The insert itself succeeded, so an
        // empty table shows that record_activity did not commit by itself.
        Transaction transaction = MUST(Transaction::begin(db, TransactionKind::Immediate));
        MUST(record_activity(db, "worker_1", std::nullopt, "worker_failed", "Failed.", {}));
    }
    EXPECT_TRUE(rows().empty());
}

TEST_F(RecordActivityTest, UnknownWorkerIsRefusedByTheForeignKey) {
    // The run is left out, so the worker is the only reference that can fail; SQLite's message
    // does not say which key it was.
    EXPECT_EQ(record_activity(db, "worker_2", std::nullopt, "x", "y", nlohmann::json::object()).error(),
              "FOREIGN KEY constraint failed");
}

}  // namespace
}  // namespace tovik::store
