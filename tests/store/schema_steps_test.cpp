#include <gtest/gtest.h>

#include "store/sqlite/connection.h"
#include "store/row_readers/row_readers.h"
#include "store/schema.h"
#include "store/sqlite/schema_steps.h"
#include "store/temp_folder.h"
#include "store/test_database.h"

namespace tovik::store {
namespace {

class SchemaStepsTest : public ::testing::Test {
protected:
    testing::TempFolder folder;
    Database db = testing::create_database(folder / "t.sqlite");

    std::vector<std::pair<std::string, std::string>> columns(const char* table) {
        Statement statement = MUST(db.prepare(
            std::string("SELECT name, type || coalesce(' DEFAULT ' || dflt_value, '') FROM "
                         "pragma_table_info('") + table + "')"));
        return MUST(list_rows(statement, read_text_pair_row));
    }
};

TEST_F(SchemaStepsTest, AddsAMissingColumnOnceAndKeepsAnExistingDefinition) {
    MUST(db.execute_batch("CREATE TABLE t(id TEXT, kept INTEGER DEFAULT 7);"
                          "INSERT INTO t(id) VALUES ('old');"));
    MUST(add_column_if_missing(db, "t", "state", "TEXT NOT NULL DEFAULT 'ready'"));
    MUST(add_column_if_missing(db, "t", "state", "TEXT NOT NULL DEFAULT 'ready'"));
    MUST(add_column_if_missing(db, "t", "kept", "TEXT NOT NULL DEFAULT 'other'"));
    EXPECT_EQ(columns("t"), (std::vector<std::pair<std::string, std::string>>{
                                {"id", "TEXT"}, {"kept", "INTEGER DEFAULT 7"},
                                {"state", "TEXT DEFAULT 'ready'"}}));
    Statement old = MUST(db.prepare("SELECT state FROM t"));
    EXPECT_EQ(MUST(list_rows(old, read_text_row)), std::vector<std::string>{"ready"});
    // Column names compare byte for byte.
    MUST(add_column_if_missing(db, "t", "State2", "TEXT"));
    EXPECT_EQ(columns("t").back().first, "State2");
}

TEST_F(SchemaStepsTest, MissingTableFailsWithTheStoresText) {
    EXPECT_EQ(add_column_if_missing(db, "nowhere", "c", "TEXT").error(), "no such table: nowhere");
}

TEST_F(SchemaStepsTest, RecordsAndProbesMigrations) {
    MUST(db.execute_batch(schema_migrations_ddl()));
    EXPECT_FALSE(MUST(migration_applied(db, 4)));
    MUST(record_migration(db, 4, "scheduled_step_tests_and_reddit_worker"));
    EXPECT_TRUE(MUST(migration_applied(db, 4)));
    EXPECT_EQ(record_migration(db, 4, "again").error(),
              "UNIQUE constraint failed: tovik_schema_migrations.version");
    MUST(record_migration_if_missing(db, 4, "ignored"));
    MUST(record_migration_if_missing(db, 1, "initial_worker_foundation"));
    Statement names = MUST(db.prepare("SELECT name FROM tovik_schema_migrations ORDER BY version"));
    EXPECT_EQ(MUST(list_rows(names, read_text_row)),
              (std::vector<std::string>{"initial_worker_foundation",
                                        "scheduled_step_tests_and_reddit_worker"}));
}

}  // namespace
}  // namespace tovik::store
