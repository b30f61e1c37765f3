#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include <sqlite3.h>

#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/temp_folder.h"
#include "upgrade/store_stamp.h"
#include "upgrade/upgrade_list.h"

namespace tovik::upgrade {
namespace {

using store::Database;
using store::OpenMode;

// The file change counter: bytes 24 to 27 of the database header, big-endian. Every
// transaction that writes the file moves it on.
std::uint32_t file_change_counter(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char header[28] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    return (std::uint32_t(header[24]) << 24) | (std::uint32_t(header[25]) << 16) | (std::uint32_t(header[26]) << 8) |
           std::uint32_t(header[27]);
}

std::int64_t schema_version(Database& db) { return MUST(store::query_integer(db, "PRAGMA schema_version")); }

// Counts the statements a connection starts, leaving out those that triggers run.
class StatementCounter {
public:
    explicit StatementCounter(Database& db) : m_db(db) {
        sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, &StatementCounter::on_statement, this);
    }
    ~StatementCounter() { sqlite3_trace_v2(m_db.handle(), 0, nullptr, nullptr); }
    int count() const { return m_count; }

private:
    static int on_statement(unsigned, void* self, void*, void* text) {
        if (std::string_view(static_cast<const char*>(text)).starts_with("--") == false)
            ++static_cast<StatementCounter*>(self)->m_count;
        return 0;
    }
    Database& m_db;
    int m_count = 0;
};

class StoreStampTest : public ::testing::Test {
protected:
    testing::TempFolder folder;
    std::filesystem::path path = folder / "tovik.sqlite";

    void SetUp() override {
        Database db = MUST(store::open_database_at(path, OpenMode::ReadWriteCreate));
        MUST(migrate_database(db));
    }
    Database open() { return MUST(store::open_database_at(path, OpenMode::ReadWrite)); }
};

TEST_F(StoreStampTest, AStartOnACurrentStoreWritesNothingAndRunsFewStatements) {
    Database db = open();
    const std::int64_t version_before = schema_version(db);
    const std::uint32_t counter_before = file_change_counter(path);
    {
        StatementCounter counter(db);
        ASSERT_TRUE(MUST(has_current_stamp(db)));
        MUST(run_start_repairs(db));
        // The stamp's three reads, the repairs' transaction, their reads and one insert
        // for each built-in template that is already there.
        EXPECT_LE(counter.count(), 40);
    }
    EXPECT_EQ(schema_version(db), version_before);
    EXPECT_EQ(file_change_counter(path), counter_before);

    // A whole second run of the list replaces no trigger either.
    MUST(migrate_database(db));
    EXPECT_EQ(schema_version(db), version_before);
    EXPECT_TRUE(MUST(has_current_stamp(db)));
}

TEST_F(StoreStampTest, AnyChangeOfSchemaOrVersionsTakesTheStampAway) {
    struct Case {
        const char* name;
        const char* change;
    };
    const Case cases[] = {
        {"a table added", "CREATE TABLE added_later(id INTEGER)"},
        {"a column added", "ALTER TABLE workers ADD COLUMN added_later TEXT"},
        {"an index dropped", "DROP INDEX idx_workers_scheduler_due"},
        {"a trigger rewritten",
         "DROP TRIGGER trg_worker_step_attempt_retry; CREATE TRIGGER trg_worker_step_attempt_retry AFTER UPDATE "
         "OF status ON worker_step_runs BEGIN SELECT 1; END"},
        {"a version forgotten", "DELETE FROM tovik_schema_migrations WHERE version = 54"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Database db = open();
        MUST(db.execute_batch(c.change));
        EXPECT_FALSE(MUST(has_current_stamp(db)));
        // The whole list puts back what it owns and stamps the store again.
        MUST(migrate_database(db));
        EXPECT_TRUE(MUST(has_current_stamp(db)));
    }
    Database db = open();
    EXPECT_EQ(MUST(store::query_integer(db, "SELECT count(*) FROM tovik_schema_migrations WHERE version = 54")), 1);
    EXPECT_EQ(MUST(store::query_integer(db, "SELECT count(*) FROM sqlite_master WHERE name = "
                                            "'idx_workers_scheduler_due'")),
              1);
}

// The header's cheap key only spares the start reading the schema: a store whose key is gone
// or stale (a copy whose schema cookie moved, a store stamped before the key) is still found
// current by its full stamp, and stamping it again writes nothing.
TEST_F(StoreStampTest, AStoreWithoutItsKeyIsStillCurrentAndIsNotWrittenAgain) {
    for (const char* key : {"0", "12345"}) {
        SCOPED_TRACE(key);
        Database db = open();
        MUST(db.execute_batch(std::string("PRAGMA application_id = ") + key));
        const std::uint32_t counter_before = file_change_counter(path);
        EXPECT_TRUE(MUST(has_current_stamp(db)));
        MUST(stamp_as_current(db));
        EXPECT_EQ(file_change_counter(path), counter_before);
        // A change of the schema still takes the stamp away, and the list stamps it again
        // with its key.
        MUST(db.execute_batch("CREATE TABLE added_later(id INTEGER)"));
        EXPECT_FALSE(MUST(has_current_stamp(db)));
        MUST(migrate_database(db));
        EXPECT_TRUE(MUST(has_current_stamp(db)));
        EXPECT_NE(MUST(store::query_integer(db, "PRAGMA application_id")), std::stoll(key));
        MUST(db.execute_batch("DROP TABLE added_later"));
        MUST(migrate_database(db));
    }
}

TEST_F(StoreStampTest, RepairsStillRunOnACurrentStore) {
    Database db = open();
    MUST(db.execute_batch(
        "INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w','n','p',1,1);"
        "INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at) "
        "VALUES ('r','w','completed',1,'manual',1);"
        "INSERT INTO worker_results(id,worker_id,worker_run_id,title,created_at) VALUES ('res','w','r',"
        "'SPONSORED | A listing',1);"
        "UPDATE worker_results SET raw_title = NULL;"));
    ASSERT_TRUE(MUST(has_current_stamp(db)));
    MUST(run_start_repairs(db));
    EXPECT_EQ(MUST(store::query_integer(db, "SELECT count(*) FROM worker_results WHERE "
                                            "raw_title = 'SPONSORED | A listing' AND title = 'A listing'")),
              1);
}

}  // namespace
}  // namespace tovik::upgrade
