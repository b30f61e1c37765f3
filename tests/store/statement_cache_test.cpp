#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "store/temp_folder.h"
#include "store/test_database.h"

namespace tovik::store {
namespace {

// A connection compiles a statement text once and hands the compiled statement out again
// when the same text is prepared after the first has been dropped; each use must behave as
// a newly prepared statement would.
class StatementReuseTest : public ::testing::Test {
protected:
    testing::TempFolder folder;
    std::filesystem::path path = folder / "t.sqlite";
    Database db = testing::create_database(path);

    void SetUp() override {
        MUST(db.execute_batch("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE);"
                              "INSERT INTO t (name) VALUES ('a'), ('b'), ('c');"));
    }

    std::vector<std::string> names(Statement& statement) {
        std::vector<std::string> found;
        while (MUST(statement.step()))
            found.push_back(MUST(statement.row().text(0)));
        return found;
    }
};

constexpr const char* k_names = "SELECT name FROM t ORDER BY id";

TEST_F(StatementReuseTest, AStatementPreparedAgainStartsAtItsFirstRowWithNothingBound) {
    {
        auto first = MUST(db.prepare("SELECT ?1, name FROM t ORDER BY id"));
        MUST(first.bind_all("kept?"));
        ASSERT_TRUE(MUST(first.step()));
        EXPECT_EQ(MUST(first.row().text(1)), "a");
    }
    auto again = MUST(db.prepare("SELECT ?1, name FROM t ORDER BY id"));
    ASSERT_TRUE(MUST(again.step()));
    EXPECT_EQ(MUST(again.row().optional_text(0)), std::nullopt);
    EXPECT_EQ(MUST(again.row().text(1)), "a");
}

TEST_F(StatementReuseTest, TwoStatementsOfOneTextAtOnceKeepTheirOwnPlaces) {
    std::vector<std::string> pairs;
    auto outer = MUST(db.prepare(k_names));
    while (MUST(outer.step())) {
        auto inner = MUST(db.prepare(k_names));
        for (const auto& name : names(inner))
            pairs.push_back(MUST(outer.row().text(0)) + name);
    }
    EXPECT_EQ(pairs, (std::vector<std::string>{"aa", "ab", "ac", "ba", "bb", "bc", "ca", "cb", "cc"}));
}

TEST_F(StatementReuseTest, AKeptStatementFollowsAChangeOfTheSchema) {
    { MUST(db.prepare("SELECT * FROM t")); }
    MUST(db.execute("ALTER TABLE t ADD COLUMN note TEXT DEFAULT 'n'"));
    auto all = MUST(db.prepare("SELECT * FROM t"));
    ASSERT_TRUE(MUST(all.step()));
    EXPECT_EQ(all.row().column_count(), 3);
    EXPECT_EQ(MUST(all.row().text(2)), "n");
}

TEST_F(StatementReuseTest, AFailedStepDoesNotSpoilTheNextUse) {
    constexpr const char* insert = "INSERT INTO t (name) VALUES (?1)";
    {
        auto duplicate = MUST(db.prepare(insert));
        MUST(duplicate.bind_all("a"));
        EXPECT_EQ(duplicate.run().error(), "UNIQUE constraint failed: t.name");
    }
    auto fresh = MUST(db.prepare(insert));
    MUST(fresh.bind_all("d"));
    MUST(fresh.run());
    auto all = MUST(db.prepare(k_names));
    EXPECT_EQ(names(all), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(StatementReuseTest, AStatementDroppedHalfReadEndsItsRead) {
    {
        auto half = MUST(db.prepare(k_names));
        ASSERT_TRUE(MUST(half.step()));
    }
    // Another connection that will not wait gets the whole file at once.
    auto other = MUST(open_database_at(path, OpenMode::ReadWrite));
    MUST(set_busy_timeout(other, std::chrono::milliseconds(0)));
    MUST(other.execute_batch("BEGIN EXCLUSIVE; DELETE FROM t WHERE name='a'; COMMIT;"));
    auto all = MUST(db.prepare(k_names));
    EXPECT_EQ(names(all), (std::vector<std::string>{"b", "c"}));
}

// How many times the statement compiled on `db` from exactly `sql` has been run and reset,
// or -1 when none is compiled from it.
int runs_of_kept_statement(const Database& db, const std::string& sql) {
    for (sqlite3_stmt* statement = sqlite3_next_stmt(db.handle(), nullptr); statement != nullptr;
         statement = sqlite3_next_stmt(db.handle(), statement))
        if (sql == sqlite3_sql(statement))
            return sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_RUN, 0);
    return -1;
}

// A connection that has run more distinct texts than it keeps (an upgrade runs hundreds)
// keeps the statements used latest: the next operations on it, taken from the pool, compile
// their statements once and run them again.
TEST_F(StatementReuseTest, TheStatementsUsedLatestAreKeptAfterMoreThanTheConnectionKeeps) {
    for (int i = 0; i < 100; ++i)
        MUST(db.prepare("SELECT name FROM t WHERE id=" + std::to_string(i)));
    for (int use = 0; use < 2; ++use) {
        auto all = MUST(db.prepare(k_names));
        EXPECT_EQ(names(all).size(), 3u);
    }
    EXPECT_EQ(runs_of_kept_statement(db, k_names), 2);
}

std::size_t open_file_count() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}

TEST_F(StatementReuseTest, ClosingAConnectionWithKeptStatementsReleasesItsFile) {
    close_idle_connections();
    std::size_t before = open_file_count();
    {
        auto connection = MUST(open_database_at(path, OpenMode::ReadWrite));
        // More distinct texts than the connection keeps, each used twice.
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < 100; ++i)
                MUST(connection.prepare("SELECT name FROM t WHERE id=" + std::to_string(i)));
        // A connection replaced by another closes with its kept statements too.
        connection = MUST(open_database_at(path, OpenMode::ReadWrite));
        MUST(connection.prepare(k_names));
    }
    // Dropped connections wait in the pool for the next operation; closing them must let
    // go of the file whatever statements they kept.
    close_idle_connections();
    EXPECT_EQ(open_file_count(), before);
}

}  // namespace
}  // namespace tovik::store
