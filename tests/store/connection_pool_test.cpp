#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store/sqlite/connection.h"
#include "store/sqlite/connection_pool.h"
#include "store/sqlite/statement.h"
#include "store/temp_folder.h"

namespace tovik::store {
namespace {

std::int64_t integer_of(Database& db, const std::string& sql) {
    Statement statement = MUST(db.prepare(sql));
    EXPECT_TRUE(MUST(statement.step()));
    return MUST(statement.row().integer(0));
}

// What a statement did, as a line of a transcript: "ok" or the store's error text.
std::string outcome(const Result<>& result) { return result ? "ok" : result.error(); }

// A connection that has run a statement keeps it compiled; one that is new has nothing kept.
bool is_warm(const Database& db) { return db.idle_statement_count() > 0; }

class ConnectionPoolTest : public ::testing::Test {
protected:
    testing::TempFolder folder;
    std::filesystem::path path = folder / "tovik.sqlite";

    void SetUp() override {
        close_idle_connections();
        Database db = MUST(open_database_at(path, OpenMode::ReadWriteCreate));
        MUST(db.execute_batch("CREATE TABLE note(id INTEGER PRIMARY KEY, text TEXT)"));
    }
    void TearDown() override {
        set_busy_timeout_for_tests(std::chrono::milliseconds(5000));
        close_idle_connections();
    }

    Database open() { return MUST(open_database_at(path, OpenMode::ReadWrite)); }
};

TEST_F(ConnectionPoolTest, AKeptConnectionStartsWithTheSettingsOfANewOne) {
    {
        Database db = open();
        EXPECT_EQ(integer_of(db, "SELECT count(*) FROM note"), 0);
        MUST(db.execute_batch("PRAGMA foreign_keys = OFF; PRAGMA busy_timeout = 0;"));
    }
    Database db = open();
    EXPECT_TRUE(is_warm(db));
    EXPECT_EQ(integer_of(db, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(integer_of(db, "PRAGMA busy_timeout"), 5000);
}

// Two operations' transactions meet exactly as they would on new connections: the same
// script gives the same transcript whether both connections are new or both were kept.
TEST_F(ConnectionPoolTest, TransactionsInterleaveAsOnNewConnections) {
    set_busy_timeout_for_tests(std::chrono::milliseconds(0));
    auto script = [&](Database& a, Database& b) {
        std::vector<std::string> lines;
        auto count = [&](Database& db) { return std::to_string(integer_of(db, "SELECT count(*) FROM note")); };
        lines.push_back(outcome(a.execute_batch("BEGIN IMMEDIATE; INSERT INTO note(text) VALUES ('a');")));
        lines.push_back(outcome(b.execute_batch("BEGIN IMMEDIATE")));
        lines.push_back("b reads " + count(b));
        lines.push_back(outcome(a.execute_batch("COMMIT")));
        lines.push_back("b reads " + count(b));
        lines.push_back(outcome(b.execute_batch("BEGIN DEFERRED")));
        lines.push_back("b reads " + count(b));
        lines.push_back(outcome(a.execute_batch("BEGIN IMMEDIATE; INSERT INTO note(text) VALUES ('b');")));
        lines.push_back(outcome(a.execute_batch("COMMIT")));
        lines.push_back(outcome(b.execute_batch("COMMIT")));
        lines.push_back(outcome(a.execute_batch("COMMIT")));
        lines.push_back("b reads " + count(b));
        return lines;
    };
    std::vector<std::string> on_new;
    {
        Database a = open();
        Database b = open();
        EXPECT_FALSE(is_warm(a) || is_warm(b));
        on_new = script(a, b);
    }
    MUST(open().execute("DELETE FROM note"));
    Database a = open();
    Database b = open();
    ASSERT_TRUE(is_warm(a) && is_warm(b));
    ASSERT_NE(a.handle(), b.handle());
    EXPECT_EQ(script(a, b), on_new);
    EXPECT_EQ(on_new[1], "database is locked");
    EXPECT_EQ(on_new[8], "database is locked");
    EXPECT_EQ(on_new.back(), "b reads 2");
}

TEST_F(ConnectionPoolTest, TheNextOperationSeesAReplacedFileAndAChangedSchema) {
    {
        Database db = open();
        MUST(db.execute("INSERT INTO note(text) VALUES ('before')"));
        EXPECT_EQ(integer_of(db, "SELECT count(*) FROM note"), 1);
    }
    // Another connection changes the schema behind the kept one.
    {
        Database other = MUST(Database::open_with_flags(path, SQLITE_OPEN_READWRITE));
        MUST(other.execute_batch("ALTER TABLE note ADD COLUMN added TEXT DEFAULT 'x'; CREATE TABLE later(id)"));
    }
    {
        Database db = open();
        EXPECT_TRUE(is_warm(db));
        EXPECT_EQ(integer_of(db, "SELECT count(*) FROM note WHERE added = 'x'"), 1);
        EXPECT_EQ(integer_of(db, "SELECT count(*) FROM later"), 0);
    }
    // A restore puts another file in the store's place.
    auto restored = folder / "restored.sqlite";
    {
        Database db = MUST(open_database_at(restored, OpenMode::ReadWriteCreate));
        MUST(db.execute_batch("CREATE TABLE note(id INTEGER PRIMARY KEY, text TEXT);"
                              "INSERT INTO note(text) VALUES ('r1'), ('r2'), ('r3');"));
    }
    std::filesystem::rename(restored, path);
    Database db = open();
    EXPECT_FALSE(is_warm(db));
    EXPECT_EQ(integer_of(db, "SELECT count(*) FROM note"), 3);
    EXPECT_EQ(db.execute("SELECT * FROM later").error(), "no such table: later");
}

TEST_F(ConnectionPoolTest, AnOperationThatEndsHalfWayLeavesNoLockAndNothingBehind) {
    set_busy_timeout_for_tests(std::chrono::milliseconds(0));
    struct Case {
        const char* name;
        const char* left_behind;
    };
    const Case cases[] = {
        {"an open write transaction", "BEGIN IMMEDIATE; INSERT INTO note(text) VALUES ('lost');"},
        {"an open read transaction", "BEGIN; SELECT count(*) FROM note;"},
        {"an open savepoint", "SAVEPOINT half; INSERT INTO note(text) VALUES ('lost');"},
        {"a temporary table", "CREATE TEMP TABLE scratch(x); INSERT INTO scratch VALUES (1);"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            Database db = open();
            MUST(db.execute_batch(c.left_behind));
        }
        Database next = open();
        EXPECT_TRUE(next.is_autocommit());
        EXPECT_EQ(outcome(next.execute_batch("BEGIN IMMEDIATE; COMMIT;")), "ok");
        EXPECT_EQ(integer_of(next, "SELECT count(*) FROM note"), 0);
        EXPECT_EQ(integer_of(next, "SELECT count(*) FROM temp.sqlite_master"), 0);
    }
}

// The full-text index keeps statements of its own on a connection that has read or written
// it. Such a connection is kept like any other, and it is as clean as a new one: nothing of
// the index reads on, so another connection may take the store's write lock at once.
TEST_F(ConnectionPoolTest, AConnectionThatUsedTheFullTextIndexIsKeptAndHoldsNoLock) {
    {
        Database db = open();
        MUST(db.execute_batch("CREATE VIRTUAL TABLE note_text USING fts5(text, tokenize='trigram');"
                              "INSERT INTO note_text(text) VALUES ('road bike'), ('bike rack'), ('tyre');"));
    }
    struct Case {
        const char* name;
        std::function<void(Database&)> use;
    };
    const Case cases[] = {
        {"a match read to its end",
         [](Database& db) {
             EXPECT_EQ(integer_of(db, "SELECT count(*) FROM note_text WHERE note_text MATCH '\"bike\"'"), 2);
         }},
        {"a match left after its first row",
         [](Database& db) {
             Statement rows = MUST(db.prepare("SELECT rowid FROM note_text WHERE note_text MATCH '\"bike\"'"));
             EXPECT_TRUE(MUST(rows.step()));
         }},
        {"a write of the index", [](Database& db) { MUST(db.execute("INSERT INTO note_text(text) VALUES ('bike')")); }},
    };
    set_busy_timeout_for_tests(std::chrono::milliseconds(0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        close_idle_connections();
        {
            Database db = open();
            c.use(db);
        }
        Database kept = open();
        EXPECT_TRUE(is_warm(kept));
        Database writer = MUST(Database::open_with_flags(path, SQLITE_OPEN_READWRITE));
        EXPECT_EQ(outcome(writer.execute_batch("BEGIN EXCLUSIVE; INSERT INTO note(text) VALUES ('w'); COMMIT;")),
                  "ok");
    }
}

// SQLite's locks belong to the process that took them, so a child made by fork() must
// open connections of its own rather than take the parent's idle ones.
TEST_F(ConnectionPoolTest, AChildProcessNeverTakesItsParentsConnections) {
    {
        Database db = open();
        (void)integer_of(db, "SELECT count(*) FROM note");
    }
    ASSERT_TRUE(is_warm(open()));
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        auto db = open_database_at(path, OpenMode::ReadWrite);
        const bool own = db && !is_warm(*db) && db->execute("INSERT INTO note(text) VALUES ('child')");
        ::_exit(own ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Database db = open();
    EXPECT_TRUE(is_warm(db));
    EXPECT_EQ(integer_of(db, "SELECT count(*) FROM note"), 1);
}

TEST_F(ConnectionPoolTest, ClosingIdleConnectionsAlsoRetiresThoseInUse) {
    {
        Database in_use = open();
        (void)integer_of(in_use, "SELECT count(*) FROM note");
        {
            Database kept = open();
            (void)integer_of(kept, "SELECT count(*) FROM note");
        }
        close_idle_connections();
    }
    EXPECT_FALSE(is_warm(open()));
}

// A kept connection's page cache, filled by a long read, goes back to the heap when the
// program is idle; the connection stays kept, warm with its statements, and reads on.
TEST_F(ConnectionPoolTest, AnIdleConnectionGivesItsPageCacheBackAndStaysKept) {
    {
        Database db = open();
        MUST(db.execute_batch("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
                              "INSERT INTO note(text) SELECT printf('%.2000c', 'x') FROM n"));
    }
    auto cache_used = [](Database& db) {
        int used = 0, highest = 0;
        sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
        return used;
    };
    {
        Database db = open();
        EXPECT_EQ(integer_of(db, "SELECT sum(length(text)) FROM note"), 4000 * 2000);
        EXPECT_GT(cache_used(db), 4 << 20) << "the read filled the page cache";
    }
    release_idle_connection_memory();
    Database db = open();
    EXPECT_TRUE(is_warm(db)) << "the kept connection is handed out again";
    EXPECT_LT(cache_used(db), 1 << 20);
    EXPECT_EQ(integer_of(db, "SELECT count(*) FROM note"), 4000);
}

}  // namespace
}  // namespace tovik::store
