// The marketing opener on stores of different ages: a fresh store gets every table and
// migration row at once, a current store is left as it is, an older store gains the
// columns it lacks, and the one-time back-fill and reclassification change exactly the
// rows they are meant for.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "marketing/handoffs/handoff_finishing.h"
#include "marketing/tables/marketing_store.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/temp_folder.h"
#include "store/test_database.h"
#include "upgrade/upgrade_list.h"

namespace tovik::marketing::tables {
namespace {

// Gives each test a store of its own, already upgraded but not yet opened through the marketing
// opener. The upgrade creates the marketing tables too, which is why tests can alter them before
// the first marketing open. Member order matters: the environment and the path are both built from
// the folder, and are destroyed before it.
class MarketingStoreTest : public ::testing::Test {
protected:
    tovik::testing::TempFolder folder;
    // Openers that take no path find the store through this variable, so the file has to lie
    // exactly where the next line puts it. Otherwise the test would prepare one store and open
    // another.
    tovik::testing::ScopedEnvironment data_home{"XDG_DATA_HOME", folder.path().string()};
    std::filesystem::path path = folder.path() / "app.tovik.desktop" / "tovik.sqlite";

    void SetUp() override {
        // SQLite creates a missing database file but not a missing directory.
        std::filesystem::create_directories(path.parent_path());
        store::Database db = tovik::testing::create_database(path);
        MUST(upgrade::migrate_database(db));
    }
    // Uses a connection of its own that closes on return, so a test's changes are made before the
    // opener under test runs. Several statements may be given at once.
    void run(const std::string& sql) {
        store::Database db = MUST(store::open_database());
        MUST(db.execute_batch(sql));
    }
    // Joins the first column of all rows with commas; no rows give an empty string. The value is
    // read as text, which is why queries append || '' to numbers.
    std::string column(const std::string& sql) {
        store::Database db = MUST(store::open_database());
        store::Statement statement = MUST(db.prepare(sql));
        std::string joined;
        while (MUST(statement.step()))
            joined += (joined.empty() ? "" : ",") + MUST(statement.row().text(0));
        return joined;
    }
    // The writers' turns drawn on the store so far, as the queue's `next` file counts them.
    std::uint64_t writer_turns_drawn() const {
        // The file holds the count as eight raw bytes in the machine's own byte order. If it is
        // absent or shorter than that, the read fails and the answer is 0, no turn drawn yet.
        std::ifstream next(path.parent_path() / ".tovik.sqlite.writer-turns" / "next", std::ios::binary);
        std::uint64_t last = 0;
        char bytes[sizeof last] = {};
        if (next.read(bytes, sizeof bytes))
            std::memcpy(&last, bytes, sizeof last);
        return last;
    }
};

TEST_F(MarketingStoreTest, AFreshStoreGetsEveryTableAndMigrationRowOnce) {
    { MUST(open_database_with_foreign_keys()); }
    // Counts by name prefix, so a new table whose name starts with "marketing" changes this
    // number.
    EXPECT_EQ(column("SELECT count(*) || '' FROM sqlite_master WHERE type='table' AND "
                     "(name LIKE 'marketing%')"),
              "18");
    EXPECT_EQ(column("SELECT version || '' FROM tovik_schema_migrations WHERE version IN "
                     "(16,19,20,25,26,27,29,32,33,40) ORDER BY version"),
              "16,19,20,25,26,27,29,32,33,40");
    // Column positions start at 0, so this lists whatever follows the eleventh column: exactly
    // one, added at the end.
    EXPECT_EQ(column("SELECT name FROM pragma_table_info('marketing_draft_versions') WHERE cid >= 11"),
              "origin_request_id");
    // The times are part of the snapshot, so a second open that wrote a migration row again with a
    // new time would show, not just one that added a row.
    std::string first = column("SELECT group_concat(version || ':' || applied_at) FROM tovik_schema_migrations");
    { MUST(open_database_with_foreign_keys()); }
    EXPECT_EQ(column("SELECT group_concat(version || ':' || applied_at) FROM tovik_schema_migrations"), first);
    // With no workers or profiles in the store, the back-fill has nothing to make a campaign for.
    EXPECT_EQ(column("SELECT count(*) || '' FROM marketing_campaigns"), "0");
}

// The open of a current store and the hand-off list on it only read: they draw no writers'
// turn, so they never wait behind another process's write. An open that finds a table or
// an index missing still makes it.
TEST_F(MarketingStoreTest, AnOpenOfACurrentStoreAndTheHandoffListTakeNoWritersTurn) {
    { MUST(open_database_with_foreign_keys()); }
    // Taken after the first open, which may still have something to write. The comparison covers
    // the second open and the hand-off list.
    const std::uint64_t drawn = writer_turns_drawn();
    { MUST(open_database_with_foreign_keys()); }
    MUST(list_marketing_handoffs());
    EXPECT_EQ(writer_turns_drawn(), drawn);
    // Both names are indexes. Each is dropped from a store that is otherwise current, so the
    // opener has to notice the single missing object and cannot rely on the migration rows, which
    // are all still there.
    for (const char* missing : {"marketing_handoffs_due", "idx_marketing_draft_versions_origin"}) {
        SCOPED_TRACE(missing);
        run(std::string("DROP INDEX ") + missing);
        { MUST(open_database_with_foreign_keys()); }
        EXPECT_EQ(column(std::string("SELECT count(*) || '' FROM sqlite_schema WHERE name='") + missing + "'"), "1");
    }
}

TEST_F(MarketingStoreTest, AnOlderStoreGainsOnlyTheColumnsItLacks) {
    // Dropping the column imitates a store from before it existed. The profile is inserted while
    // the column is missing, so the value read below is the default that the added column gives to
    // an existing row.
    run("ALTER TABLE marketing_profiles DROP COLUMN brand_context_json;"
        "INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, created_at, updated_at) "
        "VALUES ('w1', 'Bakery', '', 'active', 'manual', '{}', 1, 1);"
        "INSERT INTO marketing_profiles (worker_id, goal, audience, created_at, updated_at) "
        "VALUES ('w1', 'g', 'a', 1, 1);");
    { MUST(open_database_with_foreign_keys()); }
    EXPECT_EQ(column("SELECT brand_context_json FROM marketing_profiles"), "{}");
}

TEST_F(MarketingStoreTest, TheBackfillNumbersEachWorkersExecutionsInStartOrder) {
    // Without row 27 the opener takes the back-fill as not yet done. The data covers both ways to
    // a campaign: w1 has none and gets "Ongoing campaign", while w2 has a paused and an active one
    // and its execution joins the active "Spring".
    run("DELETE FROM tovik_schema_migrations WHERE version = 27;"
        "INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, created_at, updated_at) "
        "VALUES ('w1', 'Bakery', '', 'active', 'manual', '{}', 1, 1), ('w2', 'Florist', '', 'active', 'manual', '{}', 1, 1);"
        "INSERT INTO marketing_profiles (worker_id, goal, audience, created_at, updated_at) "
        "VALUES ('w1', 'g', 'a', 1, 1), ('w2', 'g', 'a', 2, 2);"
        "INSERT INTO marketing_campaigns (id, worker_id, name, status, created_at, updated_at) "
        "VALUES ('c-paused', 'w2', 'Old', 'paused', 1, 1), ('c2', 'w2', 'Spring', 'active', 5, 5);"
        "INSERT INTO marketing_workflow_executions (id, worker_id, trigger_type, status, current_stage, "
        "scheduled_for, started_at, created_at, updated_at) VALUES "
        "('e2', 'w1', 'manual', 'completed', 'marketing_drafts', 7, 100, 100, 100),"
        "('e1', 'w1', 'manual', 'failed', 'brand_brief', NULL, 50, 50, 50),"
        "('e3', 'w2', 'manual', 'running', 'brand_brief', NULL, 10, 10, 10);");
    { MUST(open_database_with_foreign_keys()); }
    // Execution e2 is inserted before e1 but started later, 100 against 50, so e1 gets number 1
    // and e2 number 2. The numbering starts again for w2, where e3 is 1. The ifnull is needed
    // because one NULL would turn the whole joined string into NULL.
    EXPECT_EQ(column("SELECT o.id || '|' || c.name || '|' || o.sequence_number || '|' || o.status || '|' || "
                     "ifnull(o.scheduled_for, 'null') || '|' || o.brief_json || '|' || o.created_at "
                     "FROM marketing_campaign_occurrences o JOIN marketing_campaigns c ON c.id = o.campaign_id "
                     "ORDER BY o.id"),
              "campaign-occurrence-e1|Ongoing campaign|1|failed|null|{\"migrated\":true}|50,"
              "campaign-occurrence-e2|Ongoing campaign|2|completed|7|{\"migrated\":true}|100,"
              "campaign-occurrence-e3|Spring|1|running|null|{\"migrated\":true}|10");
}

TEST_F(MarketingStoreTest, OnlyRunsThatRepeatedAnEarlierPostAreReclassified) {
    // The text carries its SQL quotes, so it can be pasted as a value. The reclassification
    // recognises a run by this message, so the wording has to agree with what it looks for.
    const std::string duplicate =
        "'Tovik produced the same campaign copy as an earlier post. Nothing was saved; try again for a new variation.'";
    // Removing row 40 makes the one-time change run again. Each of the other two runs misses one
    // condition: "other" failed with a different message, and "plain" has the message but belongs
    // to no campaign occurrence.
    run("DELETE FROM tovik_schema_migrations WHERE version = 40;"
        "INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, created_at, updated_at) "
        "VALUES ('w1', 'Bakery', '', 'active', 'manual', '{}', 1, 1);"
        "INSERT INTO worker_runs (id, worker_id, trigger_type, status, started_at, created_at, error_summary, "
        "campaign_occurrence_id) VALUES "
        "('dup', 'w1', 'schedule', 'failed', 1, 1, " + duplicate + ", 'occ'),"
        "('other', 'w1', 'schedule', 'failed', 1, 1, 'Provider down', 'occ'),"
        "('plain', 'w1', 'manual', 'failed', 1, 1, " + duplicate + ", NULL);"
        "INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, step_type_snapshot, status, "
        "started_at, error_message) VALUES ('s1', 'dup', 'p1', 0, 'marketing_drafts', 'failed', 5, " + duplicate + "),"
        "('s2', 'dup', 'p2', 1, 'campaign_image', 'queued', 0, NULL);");
    { MUST(open_database_with_foreign_keys()); }
    // The last part is 1 when a completion time is set. The reclassified run gains one, while the
    // two runs left alone still have none.
    EXPECT_EQ(column("SELECT id || ':' || status || ':' || (completed_at IS NOT NULL) FROM worker_runs ORDER BY id"),
              "dup:completed:1,other:failed:0,plain:failed:0");
    // The failed drafts step and the image step still queued behind it are both completed, but
    // with different outcomes, so the run is left without an open step.
    EXPECT_EQ(column("SELECT id || ':' || status || ':' || json_extract(output_json, '$.outcome') "
                     "FROM worker_step_runs ORDER BY id"),
              "s1:completed:no_new_variation,s2:completed:not_needed");
}

TEST_F(MarketingStoreTest, AStoreWithoutTheMigrationTableFailsWithTheStoresText) {
    run("DROP TABLE tovik_schema_migrations");
    // Not wrapped in MUST, because here the failure is the expected result.
    auto opened = open_database_with_foreign_keys();
    // Must stop the test when the open succeeds, since there would be no error to read on the next
    // line.
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "no such table: tovik_schema_migrations");
}

}  // namespace
}  // namespace tovik::marketing::tables
