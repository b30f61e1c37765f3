#pragma once
// A fresh database file at the current schema (store/migrated_store.h), for the row reader
// tests: they read rows of the real tables through the queries that feed them.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "store/migrated_store.h"
#include "store/sqlite/statement.h"
#include "store/temp_folder.h"
#include "store/test_database.h"

namespace tovik::testing {

class UpgradedDatabaseTest : public ::testing::Test {
protected:
    // Tests of what the upgrade list leaves in a new file pass NewStore::upgraded.
    explicit UpgradedDatabaseTest(NewStore made = NewStore::copied)
        : db(create_current_database(folder / "tovik.sqlite", made)) {}

    TempFolder folder;
    store::Database db;

    void execute(const std::string& sql) { MUST(db.execute_batch(sql)); }

    // Runs one statement with `args` bound to ?1, ?2, ...
    template <class... Args>
    void sql(std::string_view text, const Args&... args) {
        store::Statement statement = MUST(db.prepare(text));
        MUST(statement.bind_all(args...));
        MUST(statement.run());
    }

    // Runs `sql` with `args` bound to ?1, ?2, ... and reads every row with `reader`.
    template <class Reader, class... Args>
    auto list(const std::string& sql, Reader&& reader, const Args&... args) {
        store::Statement statement = MUST(db.prepare(sql));
        MUST(statement.bind_all(args...));
        return store::list_rows(statement, reader);
    }
};

}  // namespace tovik::testing
