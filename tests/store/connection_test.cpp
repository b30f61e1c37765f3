/*
 * Opens real SQLite files under temporary folders and checks what a caller gets back, whether a
 * configured connection or an exact error text. The lower-level open takes a path and a mode, and
 * in these tests the create mode alone may bring a file into being. The other open finds its path
 * through the environment, so those tests set the variables first and keep them set until the test
 * ends.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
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
    // The block above has ended, so the creating connection is gone and this one finds just what
    // is on disk.
    Database later = MUST(open_database_at(path, OpenMode::ReadWrite));
    EXPECT_EQ(pragma_value(later, "foreign_keys"), 1);
    EXPECT_EQ(pragma_value(later, "busy_timeout"), 5000);
    // SQLite keeps foreign_keys per connection and not in the file, so this insert proves that the
    // second connection set it too. The parent table is empty, so any parent_id but NULL is
    // refused.
    EXPECT_EQ(later.execute("INSERT INTO child VALUES ('missing')").error(),
              "FOREIGN KEY constraint failed");
}

TEST(OpenDatabaseAt, PathWithNulByteFailsBeforeOpening) {
    std::string text = "/tmp/tovik";
    // Appended as a char, because a literal with the byte inside would be cut there when turned
    // into a string. The text before it has 10 bytes, hence position 10 in the error.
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

    // SQLite creates a missing file but not its missing folders, so the folder has to be there
    // before the create mode can work.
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
