// The import of a store from the older location: the copy is verified and moved into
// place whole, the older file is only read, and nothing partial stays behind.

#include <filesystem>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "data_safety/previous_database_import.h"
#include "data_safety/workspace_fixture.h"
#include "store/sqlite/statement.h"

namespace tovik::data_safety::testing {
namespace {

class PreviousDatabaseImportTest : public ::testing::Test {
protected:
    tovik::testing::TemporaryDirectory home;
    std::filesystem::path previous = home.path() / "Documents/Tovik/build/tovik.sqlite";
    std::filesystem::path data_dir = home.path() / "data/app.tovik.desktop";
    std::filesystem::path database = data_dir / "tovik.sqlite";

    void make_previous(std::string_view journal_mode = "wal") {
        std::filesystem::create_directories(previous.parent_path());
        for (const char* companion : {"", "-journal", "-wal", "-shm"})
            std::filesystem::remove(previous.string() + companion);
        auto db = MUST(store::Database::open_with_flags(previous, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
        MUST(db.execute_batch(std::string("PRAGMA journal_mode=") + std::string(journal_mode) +
                              ";CREATE TABLE workers(id TEXT PRIMARY KEY, name TEXT);"
                              "INSERT INTO workers VALUES('w1','Bikes'),('w2','Flats');"));
    }

    std::string names_and_journal_mode() {
        auto db = MUST(store::Database::open_with_flags(database, SQLITE_OPEN_READONLY));
        auto names = MUST(db.prepare("SELECT group_concat(name, ',') FROM (SELECT name FROM workers ORDER BY id)"));
        EXPECT_TRUE(MUST(names.step()));
        std::string text = MUST(names.row().text(0));
        auto mode = MUST(db.prepare("PRAGMA journal_mode"));
        EXPECT_TRUE(MUST(mode.step()));
        return text + " " + MUST(mode.row().text(0));
    }

    static std::vector<std::string> names_of(const std::map<std::string, std::string>& files) {
        std::vector<std::string> names;
        for (const auto& [name, bytes] : files)
            names.push_back(name);
        return names;
    }

    bool leaves_import_folder() {
        if (!std::filesystem::exists(data_dir))
            return false;
        for (const auto& entry : std::filesystem::directory_iterator(data_dir))
            if (entry.path().filename().string().starts_with(".tmp"))
                return true;
        return false;
    }
};

TEST_F(PreviousDatabaseImportTest, TheOlderStoreIsCopiedVerifiedAndLeftUnchanged) {
    make_previous();
    auto before = read_file(previous);
    ASSERT_TRUE(import_previous_database(previous, database).has_value());
    EXPECT_EQ(names_and_journal_mode(), "Bikes,Flats delete");
    EXPECT_EQ(read_file(previous), before);
    EXPECT_FALSE(leaves_import_folder());
    EXPECT_TRUE(import_previous_database(previous, database).has_value()) << "a store is there now";
}

// An older store left with a hot journal by a writer that died is recovered in a private
// copy: the import holds its last committed state, and the older files stay as they were.
TEST_F(PreviousDatabaseImportTest, AnOlderStoreWithAHotJournalIsRecoveredInAPrivateCopy) {
    make_previous("delete");
    leave_hot_journal(previous);
    const std::filesystem::path journal = previous.string() + "-journal";
    auto before = read_file(previous);
    auto journal_before = read_file(journal);

    auto imported = import_previous_database(previous, database);
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ(names_and_journal_mode(), "Bikes,Flats delete");
    EXPECT_EQ(read_file(previous), before);
    EXPECT_EQ(read_file(journal), journal_before);
    EXPECT_FALSE(leaves_import_folder());
}

// An older store in write-ahead-log mode is read from a private copy with its log: SQLite
// would otherwise make a log and shared memory beside it, which a read-only connection
// cannot remove. The older folder keeps exactly its files; committed rows still in the
// log of a writer that died are imported.
TEST_F(PreviousDatabaseImportTest, AnOlderStoreInWriteAheadLogModeIsReadFromAPrivateCopy) {
    struct Case {
        const char* name;
        bool writer_died;
        const char* imported;
    } cases[] = {
        {"closed cleanly, no log", false, "Bikes,Flats delete"},
        {"a log of a writer that died", true, "Bikes,Flats,Boats delete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(data_dir);
        make_previous("wal");
        if (c.writer_died) {
            pid_t child = ::fork();
            if (child == 0) {
                sqlite3* db = nullptr;
                bool written = sqlite3_open_v2(previous.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                               sqlite3_exec(db, "PRAGMA wal_autocheckpoint=0; INSERT INTO workers VALUES('w3','Boats');",
                                            nullptr, nullptr, nullptr) == SQLITE_OK;
                ::_exit(written ? 0 : 1);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            ASSERT_TRUE(std::filesystem::exists(previous.string() + "-wal"));
        }
        auto before = tree_of(previous.parent_path());
        auto imported = import_previous_database(previous, database);
        ASSERT_TRUE(imported) << imported.error();
        EXPECT_EQ(names_and_journal_mode(), c.imported);
        auto after = tree_of(previous.parent_path());
        EXPECT_EQ(names_of(after), names_of(before));
        EXPECT_TRUE(after == before) << "the older files' bytes changed";
        EXPECT_FALSE(leaves_import_folder());
    }
}

TEST_F(PreviousDatabaseImportTest, NothingHappensWithoutAnOlderStoreOrWithAStoreInPlace) {
    ASSERT_TRUE(import_previous_database(previous, database).has_value());
    EXPECT_FALSE(std::filesystem::exists(data_dir)) << "no folder is created";
    make_previous();
    write_file(database, "");
    ASSERT_TRUE(import_previous_database(previous, database).has_value());
    EXPECT_EQ(std::filesystem::file_size(database), 0u) << "even an empty file counts as the store";
}

TEST_F(PreviousDatabaseImportTest, RefusalsLeaveNoStoreAndNoImportFolder) {
    const std::string occupied = "The workspace database path is occupied by an unexpected file type.";
    const std::string prefix = "Could not import the previous Tovik database: ";
    make_previous();

    std::filesystem::create_directories(data_dir);
    std::filesystem::create_symlink(data_dir / "missing-target", database);
    EXPECT_EQ(import_previous_database(previous, database).error(), occupied);
    std::filesystem::remove(database);
    std::filesystem::create_directory(database);
    EXPECT_EQ(import_previous_database(previous, database).error(), occupied);
    std::filesystem::remove(database);

    // A damaged page in the older store fails the integrity check of the copy.
    make_previous("delete");
    {
        auto db = MUST(store::Database::open_with_flags(previous, SQLITE_OPEN_READWRITE));
        MUST(db.execute_batch("CREATE INDEX workers_name ON workers(name);"
                              "PRAGMA writable_schema=ON;"
                              "UPDATE sqlite_schema SET sql='CREATE INDEX workers_name ON workers(id)' "
                              "WHERE name='workers_name';"));
    }
    EXPECT_EQ(import_previous_database(previous, database).error(),
              prefix + "The imported database could not be verified");
    EXPECT_FALSE(std::filesystem::exists(database));
    EXPECT_FALSE(leaves_import_folder());

    std::filesystem::remove(previous);
    std::filesystem::create_directory(previous);
    // SQLite opens a folder on Linux and fails at its first read, with its own text.
    EXPECT_TRUE(import_previous_database(previous, database).error().starts_with(prefix));
    EXPECT_FALSE(std::filesystem::exists(database));
    EXPECT_FALSE(leaves_import_folder());
}

}  // namespace
}  // namespace tovik::data_safety::testing
