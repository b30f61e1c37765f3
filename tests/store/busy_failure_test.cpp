// A store failure is of kind busy exactly when another connection held the store, whatever
// its sentence says, and that kind reaches a caller through TRY and through the ways
// failures are passed on.

#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "store/temp_folder.h"
#include "store/test_database.h"

namespace tovik::store {
namespace {

class BusyFailure : public ::testing::Test {
protected:
    testing::TempFolder folder;
    std::filesystem::path path = folder / "t.sqlite";
    Database db = testing::create_database(path);
    std::optional<Database> other;

    void SetUp() override {
        other.emplace(MUST(open_database_at(path, OpenMode::ReadWrite)));
        MUST(db.execute_batch(
            "CREATE TABLE parent(id TEXT PRIMARY KEY);"
            "CREATE TABLE guarded(id TEXT);"
            // A failure of the store's own making that merely reads like a busy store.
            "CREATE TRIGGER guarded_refusal BEFORE INSERT ON guarded BEGIN "
            "SELECT RAISE(ABORT, 'database is locked'); END;"
            "INSERT INTO parent VALUES ('taken');"));
        MUST(other->execute_batch("PRAGMA busy_timeout = 0;"));
    }
};

// The ways a caller passes a failure on: as it is, through TRY, as a new Result of another
// type, and under a new sentence that keeps its cause's kind.
Result<int> through_try(const std::function<Result<>()>& source) {
    TRY(source());
    return 1;
}

Result<std::string> through_fail(const std::function<Result<>()>& source) {
    if (auto done = source(); !done)
        return fail(done.error());
    return std::string("done");
}

Result<> under_a_new_sentence(const std::function<Result<>()>& source) {
    if (auto done = source(); !done)
        return fail(done.error().kind(), "Could not save the parent: " + done.error());
    return {};
}

TEST_F(BusyFailure, OnlyAStoreHeldByAnotherConnectionGivesABusyFailureAndTheKindIsPassedOn) {
    struct Case {
        const char* name;
        std::function<Result<>()> source;
        std::string sentence;
        ErrorKind kind;
    };
    std::optional<Transaction> holding;
    const Case cases[] = {
        {"an immediate transaction while another holds the write lock",
         [&]() -> Result<> {
             holding.emplace(MUST(Transaction::begin(db, TransactionKind::Immediate)));
             TRY(Transaction::begin(*other, TransactionKind::Immediate));
             return Result<>();
         },
         "database is locked", ErrorKind::busy},
        {"a write while another holds the write lock",
         [&]() -> Result<> {
             holding.emplace(MUST(Transaction::begin(db, TransactionKind::Immediate)));
             return other->execute("INSERT INTO parent VALUES ('new')");
         },
         "database is locked", ErrorKind::busy},
        {"a constraint", [&]() -> Result<> { return other->execute("INSERT INTO parent VALUES ('taken')"); },
         "UNIQUE constraint failed: parent.id", ErrorKind::unspecified},
        {"a trigger's refusal in a busy store's words",
         [&]() -> Result<> { return other->execute("INSERT INTO guarded VALUES ('x')"); },
         "database is locked", ErrorKind::unspecified},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each way meets the failure afresh, with nothing held from the one before.
        std::function<Result<>()> source = [&] {
            holding.reset();
            return c.source();
        };
        Result<> direct = source();
        ASSERT_FALSE(direct);
        EXPECT_EQ(direct.error(), c.sentence);
        EXPECT_EQ(direct.error().kind(), c.kind);

        Result<int> tried = through_try(source);
        ASSERT_FALSE(tried);
        EXPECT_EQ(tried.error(), c.sentence);
        EXPECT_EQ(tried.error().kind(), c.kind);

        Result<std::string> passed = through_fail(source);
        ASSERT_FALSE(passed);
        EXPECT_EQ(passed.error(), c.sentence);
        EXPECT_EQ(passed.error().kind(), c.kind);

        Result<> reworded = under_a_new_sentence(source);
        ASSERT_FALSE(reworded);
        EXPECT_EQ(reworded.error(), "Could not save the parent: " + c.sentence);
        EXPECT_EQ(reworded.error().kind(), c.kind);
    }
    holding.reset();
    // Nothing any of them tried was written.
    Statement parents = MUST(db.prepare("SELECT group_concat(id) FROM parent"));
    ASSERT_TRUE(MUST(parents.step()));
    EXPECT_EQ(MUST(parents.row().text(0)), "taken");
}

}  // namespace
}  // namespace tovik::store
