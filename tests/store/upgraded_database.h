#pragma once
// A fresh database file brought to the current schema by the upgrade list, for the row
// reader tests: they read rows of the real tables through the queries that feed them.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "store/sqlite/statement.h"
#include "store/temp_folder.h"
#include "store/test_database.h"
#include "upgrade/upgrade_list.h"

namespace tovik::testing {

class UpgradedDatabaseTest : public ::testing::Test {
protected:
    TempFolder folder;
    store::Database db = create_upgraded(folder / "tovik.sqlite");

    static store::Database create_upgraded(const std::filesystem::path& path) {
        store::Database connection = create_database(path);
        MUST(upgrade::migrate_database(connection));
        return connection;
    }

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
