#include <gtest/gtest.h>

#include <filesystem>

#include "store/connection.h"
#include "store/kept_connection.h"
#include "store/statement.h"
#include "store/temp_folder.h"

namespace tovik::store {
namespace {

std::int64_t pragma_value(Database& db, const char* pragma) {
    Statement statement = MUST(db.prepare(std::string("PRAGMA ") + pragma));
    EXPECT_TRUE(MUST(statement.step()));
    return MUST(statement.row().integer(0));
}

TEST(OpenDatabaseAt, OrdinaryConnectionsNeverCreateTheFile) {
    testing::TempFolder folder;
    auto path = folder / "tovik.sqlite";
    auto opened = open_database_at(path, OpenMode::ReadWrite);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "unable to open database file: " + path.string());
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(OpenDatabaseAt, StartUpConnectionCreatesTheFileAndEveryConnectionIsConfigured) {
    testing::TempFolder folder;
    auto path = folder / "tovik.sqlite";
    {
        Database created = MUST(open_database_at(path, OpenMode::ReadWriteCreate));
        EXPECT_TRUE(std::filesystem::exists(path));
        EXPECT_EQ(pragma_value(created, "foreign_keys"), 1);
        EXPECT_EQ(pragma_value(created, "busy_timeout"), 5000);
        MUST(created.execute_batch(
            "CREATE TABLE parent(id TEXT PRIMARY KEY);"
            "CREATE TABLE child(parent_id TEXT REFERENCES parent(id));"));
    }
    Database later = MUST(open_database_at(path, OpenMode::ReadWrite));
    EXPECT_EQ(pragma_value(later, "foreign_keys"), 1);
    EXPECT_EQ(pragma_value(later, "busy_timeout"), 5000);
    EXPECT_EQ(later.execute("INSERT INTO child VALUES ('missing')").error(),
              "FOREIGN KEY constraint failed");
}

TEST(OpenDatabaseAt, PathWithNulByteFailsBeforeOpening) {
    std::string text = "/tmp/tovik";
    text += '\0';
    text += "x.sqlite";
    EXPECT_EQ(open_database_at(std::filesystem::path(text), OpenMode::ReadWriteCreate).error(),
              "nul byte found in provided data at position: 10");
}

TEST(OpenDatabase, UsesTheFileInTheDataDirectory) {
    testing::TempFolder folder;
    testing::ScopedEnvironment data_home("XDG_DATA_HOME", folder.path().string());
    auto expected = folder.path() / "app.tovik.desktop" / "tovik.sqlite";
    EXPECT_EQ(MUST(database_file_path()), expected);

    EXPECT_EQ(open_database().error(), "unable to open database file: " + expected.string());

    std::filesystem::create_directories(expected.parent_path());
    MUST(open_database_at(expected, OpenMode::ReadWriteCreate));
    Database db = MUST(open_database());
    EXPECT_EQ(pragma_value(db, "foreign_keys"), 1);
}

TEST(OpenDatabase, WithoutADataDirectoryFailsWithItsText) {
    testing::ScopedEnvironment data_home("XDG_DATA_HOME", std::nullopt);
    testing::ScopedEnvironment home("HOME", std::nullopt);
    EXPECT_EQ(open_database().error(), "Could not locate the application data directory");
}

}  // namespace
}  // namespace tovik::store

namespace tovik::store {
namespace {

// A temporary table lives only as long as the connection that made it: the tests below
// tell by it whether a later call got the same connection.
TEST(KeptConnection, KeepsOneConnectionUntilTheFileIsReplacedOrATransactionWasLeftOpen) {
    testing::TempFolder home;
    testing::ScopedEnvironment data_home("XDG_DATA_HOME", home.path().string());
    const auto path = MUST(database_file_path());
    std::filesystem::create_directories(path.parent_path());
    MUST(MUST(open_database_at(path, OpenMode::ReadWriteCreate)).execute_batch("CREATE TABLE t(v TEXT)"));

    KeptConnection kept;
    Database* first = MUST(kept.connection());
    MUST(first->execute_batch("CREATE TEMP TABLE kept_marker(x); INSERT INTO t VALUES('before')"));
    {
        // What another connection commits meanwhile is seen by the kept one.
        Database other = MUST(open_database());
        MUST(other.execute_batch("INSERT INTO t VALUES('other')"));
    }
    Database* again = MUST(kept.connection());
    EXPECT_TRUE(again->execute_batch("SELECT 1 FROM temp.kept_marker"));
    {
        auto count = MUST(again->prepare("SELECT COUNT(*) FROM t"));
        ASSERT_TRUE(MUST(count.step()));
        EXPECT_EQ(MUST(count.row().integer(0)), 2);
    }

    // A restore puts another file in the store's place: the next call opens that one.
    const auto replacement = path.parent_path() / "replacement.sqlite";
    MUST(MUST(open_database_at(replacement, OpenMode::ReadWriteCreate)).execute_batch("CREATE TABLE restored(v)"));
    std::filesystem::rename(replacement, path);
    Database* reopened = MUST(kept.connection());
    EXPECT_FALSE(reopened->execute_batch("SELECT 1 FROM temp.kept_marker"));
    EXPECT_TRUE(reopened->execute_batch("SELECT * FROM restored"));

    // A transaction left open is rolled back by closing the connection, never carried on.
    MUST(reopened->execute_batch("CREATE TEMP TABLE kept_marker(x); BEGIN IMMEDIATE; INSERT INTO restored VALUES(1)"));
    Database* after_open_transaction = MUST(kept.connection());
    EXPECT_TRUE(after_open_transaction->is_autocommit());
    EXPECT_FALSE(after_open_transaction->execute_batch("SELECT 1 FROM temp.kept_marker"));
    {
        auto rows = MUST(after_open_transaction->prepare("SELECT COUNT(*) FROM restored"));
        ASSERT_TRUE(MUST(rows.step()));
        EXPECT_EQ(MUST(rows.row().integer(0)), 0);
    }

    // After drop(), and when the store file is gone, the next call opens anew and fails.
    kept.drop();
    std::filesystem::remove(path);
    auto missing = kept.connection();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "unable to open database file: " + path.string());
}

}  // namespace
}  // namespace tovik::store
