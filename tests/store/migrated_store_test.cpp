// The copied store that most fixtures start from is the store the upgrade list leaves in a
// new file: the same schema, versions, rows and stamp, and an upgrade of it at the next
// open finds nothing to do.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/file_change_counter.h"
#include "store/migrated_store.h"
#include "store/row_readers/row_readers.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/temp_folder.h"
#include "upgrade/store_stamp.h"

namespace tovik::testing {
namespace {

std::vector<std::string> texts(store::Database& db, const std::string& query) {
    store::Statement statement = MUST(db.prepare(query));
    return MUST(store::list_rows(statement, store::read_text_row));
}

// Every object's SQL, the recorded versions, and each table's name with its row count.
std::vector<std::string> contents(store::Database& db) {
    std::vector<std::string> all = texts(db, "SELECT type || ' ' || name || ' ' || coalesce(sql, '') FROM sqlite_master "
                                             "ORDER BY type, name");
    for (const std::string& version :
         texts(db, "SELECT version || ' ' || name FROM tovik_schema_migrations ORDER BY version"))
        all.push_back(version);
    for (const std::string& table :
         texts(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"))
        all.push_back(table + " " +
                      std::to_string(MUST(store::query_integer(db, "SELECT count(*) FROM \"" + table + "\""))));
    return all;
}

TEST(MigratedStore, ACopyHoldsWhatTheListLeavesInANewFileAndNeedsNoUpgrade) {
    TempFolder folder;
    store::Database upgraded = create_current_database(folder / "upgraded.sqlite", NewStore::upgraded);
    const std::filesystem::path copy_path = folder / "copied.sqlite";
    store::Database copied = create_current_database(copy_path);

    EXPECT_EQ(contents(copied), contents(upgraded));
    EXPECT_EQ(MUST(store::query_integer(copied, "PRAGMA user_version")),
              MUST(store::query_integer(upgraded, "PRAGMA user_version")));
    EXPECT_TRUE(MUST(upgrade::has_current_stamp(copied)));

    // The start's upgrade of the copy only reads it.
    const std::uint32_t before = file_change_counter(copy_path);
    MUST(upgrade::migrate_database_once(copied, copy_path));
    EXPECT_EQ(file_change_counter(copy_path), before);
}

}  // namespace
}  // namespace tovik::testing
