/*
 * Checks that a store created directly from the final schema table ends up the same as one
 * upgraded from empty through the migration list. Both tests build the two stores in a temporary
 * folder, flatten each into a list of text lines with schema_of, and compare the lists. The first
 * also counts the ALTER statements that migration still runs on the created store; the second
 * reads the file's change counter and checks what failed creations leave behind.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "app/file_change_counter.h"
#include "app/final_schema_table.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "platform/test_environment.h"
#include "upgrade/final_schema.h"
#include "upgrade/store_stamp.h"
#include "upgrade/upgrade_list.h"

namespace tovik::app {
namespace {

using store::Database;

// Each row of the query, which answers one text column.
std::vector<std::string> rows_of(Database& db, const std::string& sql) {
    store::Statement statement = MUST(db.prepare(sql));
    std::vector<std::string> rows;
    while (MUST(statement.step()))
        rows.push_back(MUST(statement.row().text(0)));
    return rows;
}

// Every object in creation order with its SQL, every column of every table in its order,
// and the recorded versions.
std::vector<std::string> schema_of(Database& db) {
    // Rowid order makes the order of creation part of the comparison. An automatic index has NULL
    // as its SQL, and NULL joined with || would make the whole line NULL, hence the coalesce.
    std::vector<std::string> schema = rows_of(
        db, "SELECT type || ' ' || name || ' ' || tbl_name || ' ' || coalesce(sql, 'NULL') FROM sqlite_master "
            "ORDER BY rowid");
    for (const std::string& table : rows_of(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid")) {
        schema.push_back("columns of " + table);
        for (std::string& column :
             rows_of(db, "SELECT cid || ' ' || name || ' ' || type || ' ' || \"notnull\" || ' ' || "
                         "coalesce(dflt_value, 'NULL') || ' ' || pk FROM pragma_table_info('" + table + "')"))
            schema.push_back(std::move(column));
    }
    for (std::string& version :
         rows_of(db, "SELECT version || ' ' || name FROM tovik_schema_migrations ORDER BY version"))
        schema.push_back(std::move(version));
    return schema;
}

// For SQLITE_TRACE_STMT the last argument is the statement's SQL text. The match is case-sensitive
// and at the very start, so "alter" or a leading space would not count.
int count_alters(unsigned, void* count, void*, void* text) {
    if (std::string_view(static_cast<const char*>(text)).starts_with("ALTER"))
        ++*static_cast<int*>(count);
    return 0;
}

TEST(FinalSchemaTable, ANewStoreCreatedAtItMatchesOneUpgradedFromEmpty) {
    testing::TemporaryDirectory folder;
    Database upgraded =
        MUST(store::open_database_at(folder.path() / "upgraded.sqlite", store::OpenMode::ReadWriteCreate));
    MUST(upgrade::migrate_database(upgraded));

    Database created = MUST(store::open_database_at(folder.path() / "created.sqlite", store::OpenMode::ReadWriteCreate));
    MUST(upgrade::create_schema_objects(created, final_schema_table()));
    int alters = 0;
    // Set only after the objects exist, so the count covers migrate_database alone.
    sqlite3_trace_v2(created.handle(), SQLITE_TRACE_STMT, count_alters, &alters);
    MUST(upgrade::migrate_database(created));
    sqlite3_trace_v2(created.handle(), 0, nullptr, nullptr);

    EXPECT_EQ(alters, 0);
    EXPECT_EQ(schema_of(created), schema_of(upgraded));
}

TEST(FinalSchemaTable, ANewStoreIsWrittenInOneCommit) {
    testing::TemporaryDirectory folder;
    Database upgraded =
        MUST(store::open_database_at(folder.path() / "upgraded.sqlite", store::OpenMode::ReadWriteCreate));
    MUST(upgrade::migrate_database(upgraded));

    const std::filesystem::path path = folder.path() / "created.sqlite";
    {
        // The inner scope ends this connection before the file is read directly below.
        Database created = MUST(store::open_database_at(path, store::OpenMode::ReadWriteCreate));
        MUST(upgrade::create_store_at_final_schema(created, final_schema_table()));
        EXPECT_TRUE(created.is_autocommit());
        EXPECT_EQ(schema_of(created), schema_of(upgraded));
        EXPECT_EQ(MUST(upgrade::has_current_stamp(created)), MUST(upgrade::has_current_stamp(upgraded)));
        // Cast to text because rows_of reads its column as text.
        EXPECT_EQ(rows_of(created, "SELECT CAST(COUNT(*) AS TEXT) FROM responsibility_template_definitions"),
                  rows_of(upgraded, "SELECT CAST(COUNT(*) AS TEXT) FROM responsibility_template_definitions"));
    }
    // A new database file counts from 0, so a second writing commit would give 2.
    EXPECT_EQ(testing::file_change_counter(path), 1u);

    // A failure part way leaves the file as empty as it was, the list's own commits included.
    const std::filesystem::path failed_path = folder.path() / "failed.sqlite";
    Database failed = MUST(store::open_database_at(failed_path, store::OpenMode::ReadWriteCreate));
    // The first statement succeeds and the second is a syntax error, so without a rollback the
    // count below would be 1.
    const std::string_view broken[] = {"CREATE TABLE workers(id TEXT PRIMARY KEY)", "CREATE TABLE broken("};
    EXPECT_FALSE(upgrade::create_store_at_final_schema(failed, broken));
    EXPECT_TRUE(failed.is_autocommit());
    EXPECT_EQ(rows_of(failed, "SELECT CAST(COUNT(*) AS TEXT) FROM sqlite_master"), std::vector<std::string>{"0"});
    // This SQL is valid, so the refusal must come after the table is made, and that table must go
    // too. It runs on the connection that has just failed once.
    const std::string_view incomplete[] = {"CREATE TABLE workers(id TEXT PRIMARY KEY)"};
    EXPECT_FALSE(upgrade::create_store_at_final_schema(failed, incomplete));
    EXPECT_EQ(rows_of(failed, "SELECT CAST(COUNT(*) AS TEXT) FROM sqlite_master"), std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace tovik::app
