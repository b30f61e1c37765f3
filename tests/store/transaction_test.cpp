/*
 * Exercises transactions on a real database file: what a commit keeps, what leaving a scope drops,
 * which locks are taken, and what else hangs on a commit. A transaction object rolls back at the
 * end of its scope unless its commit succeeded, so the inner braces in these tests are part of
 * what is tested. Inside an enclosing transaction the ones begun later act as savepoints, and
 * their work reaches the file with the outer commit. Further tests follow commit notices, the
 * count of durable work and schema changes through the same scopes. A second connection to the
 * file shows what others can see or lock.
 */
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "store/sqlite/commit_notices.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/enclosing_transaction.h"
#include "store/sqlite/schema_steps.h"
#include "store/sqlite/statement.h"
#include "store/temp_folder.h"
#include "store/test_database.h"
#include "store/sqlite/transaction.h"
#include "support/committed_work.h"
#include "support/out_of_memory.h"

namespace tovik::store {
namespace {

// Member order matters: the path is built from the folder and the connection from the path.
// Destruction runs the other way, so the connection closes before the folder is removed.
class TransactionTest : public ::testing::Test {
protected:
    testing::TempFolder folder;
    std::filesystem::path path = folder / "t.sqlite";
    Database db = testing::create_database(path);

    // The foreign key is deferred, so a note without its parent is accepted by the insert and
    // refused at the commit. That gives the tests a commit that fails on demand.
    void SetUp() override {
        MUST(db.execute_batch(
            "CREATE TABLE parent(id TEXT PRIMARY KEY);"
            "CREATE TABLE note(id TEXT PRIMARY KEY, parent_id TEXT REFERENCES parent(id) "
            "DEFERRABLE INITIALLY DEFERRED);"));
    }

    // A table name cannot be bound as a parameter, so it is joined into the text; callers pass
    // literals. The count runs on the fixture's connection and therefore includes rows of its
    // still open transaction. The statement ends on return, leaving no read open behind it.
    std::int64_t count(const char* table) {
        Statement statement = MUST(db.prepare(std::string("SELECT count(*) FROM ") + table));
        EXPECT_TRUE(MUST(statement.step()));
        return MUST(statement.row().integer(0));
    }
};

TEST_F(TransactionTest, RollsBackUnlessCommitted) {
    for (auto kind : {TransactionKind::Deferred, TransactionKind::Immediate, TransactionKind::Exclusive}) {
        {
            Transaction transaction = MUST(Transaction::begin(db, kind));
            MUST(db.execute("INSERT INTO parent VALUES ('dropped')"));
        }
        // Autocommit is on exactly when the connection has no open transaction, so this shows that
        // the scope's end closed it and did not merely hide the row.
        EXPECT_TRUE(db.is_autocommit());
        EXPECT_EQ(count("parent"), 0);
    }
    {
        Transaction transaction = MUST(Transaction::begin(db, TransactionKind::Immediate));
        MUST(db.execute("INSERT INTO parent VALUES ('kept')"));
        MUST(transaction.commit());
    }
    EXPECT_EQ(count("parent"), 1);
}

TEST_F(TransactionTest, FailedCommitIsRolledBackAtScopeEnd) {
    {
        Transaction transaction = MUST(Transaction::begin(db, TransactionKind::Immediate));
        MUST(db.execute("INSERT INTO note VALUES ('n1', 'no such parent')"));
        // The insert succeeded; the missing parent is found here. SQLite keeps the transaction
        // open after such a failure, which the next check confirms, and the rollback is left to
        // the end of the scope.
        EXPECT_EQ(transaction.commit().error(), "FOREIGN KEY constraint failed");
        EXPECT_FALSE(db.is_autocommit());
    }
    EXPECT_TRUE(db.is_autocommit());
    EXPECT_EQ(count("note"), 0);
}

// Work that goes on after one of its statements failed for memory (a read whose failure it
// can do without) finds its transaction rolled back by SQLite itself: its commit answers the
// failure that ended the transaction, the memory sentence, never "cannot commit - no
// transaction is active", and nothing of the work stands.
TEST_F(TransactionTest, ACommitAfterSQLiteRolledBackForMemoryAnswersTheMemorySentence) {
    // The function begins a transaction of its kind, calls the work inside it and returns the
    // commit's result, so one body of checks serves both kinds.
    struct Case {
        const char* name;
        std::function<Result<>(Database&, const std::function<void()>&)> within;
    };
    const Case cases[] = {
        {"transaction",
         [](Database& database, const std::function<void()>& work) -> Result<> {
             Transaction transaction = TRY(Transaction::begin(database, TransactionKind::Immediate));
             work();
             return transaction.commit();
         }},
        {"enclosing transaction",
         [](Database& database, const std::function<void()>& work) -> Result<> {
             EnclosingTransaction whole = TRY(EnclosingTransaction::begin(database));
             work();
             return whole.commit();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<> committed = c.within(db, [&] {
            // This row has to vanish later, and it also gives the next SELECT one row, without
            // which the large blob would not be computed.
            MUST(db.execute("INSERT INTO parent VALUES ('lost')"));
            // SQLite's own allocations fail beyond a bound just above what it holds now.
            sqlite3_hard_heap_limit64(sqlite3_memory_used() + 256 * 1024);
            // The blob needs 16,000,000 bytes while the limit leaves room for 262,144 more, so the
            // allocation must fail. The limit covers the whole process and is lifted before the
            // checks, which could otherwise run short themselves.
            const Result<> large = db.execute("SELECT length(randomblob(16000000)) FROM parent");
            sqlite3_hard_heap_limit64(0);
            // A failed ASSERT in this lambda leaves only the lambda; the surrounding function
            // still goes on to its commit.
            ASSERT_FALSE(large);
            ASSERT_TRUE(large.error().is(ErrorKind::out_of_memory)) << large.error();
            // The transaction is already gone at this point, before the commit is called, which is
            // the state the commit has to explain.
            EXPECT_TRUE(db.is_autocommit());
        });
        ASSERT_FALSE(committed);
        EXPECT_TRUE(committed.error().is(ErrorKind::out_of_memory)) << committed.error();
        EXPECT_EQ(committed.error(), k_out_of_memory_text);
        EXPECT_EQ(count("parent"), 0);
        // The connection must not stay marked as enclosed, or the next transaction begun on it
        // would be taken for an inner one.
        EXPECT_FALSE(is_enclosed(db));
        // The next transaction on the connection commits as ever.
        MUST(c.within(db, [&] { MUST(db.execute("INSERT INTO parent VALUES ('kept')")); }));
        EXPECT_EQ(count("parent"), 1);
        // Empties the table so that the next case's counts start from zero again.
        MUST(db.execute("DELETE FROM parent"));
    }
}

TEST_F(TransactionTest, ImmediateTakesTheWriteLockAtOnce) {
    Database other = MUST(open_database_at(path, OpenMode::ReadWrite));
    // Without a busy timeout a refused lock is reported at once; with one, each refusal below
    // would first wait it out.
    MUST(other.execute_batch("PRAGMA busy_timeout = 0;"));
    // Declared after the second connection, so it rolls back before that connection closes.
    Transaction holding = MUST(Transaction::begin(db, TransactionKind::Immediate));
    EXPECT_EQ(Transaction::begin(other, TransactionKind::Immediate).error(), "database is locked");
    // A deferred transaction starts, since it takes no lock until it writes.
    Transaction reading = MUST(Transaction::begin(other, TransactionKind::Deferred));
    EXPECT_EQ(other.execute("INSERT INTO parent VALUES ('x')").error(), "database is locked");
}

TEST_F(TransactionTest, AnEnclosingTransactionHoldsTheTransactionsBegunInsideIt) {
    {
        // The inner scopes add three rows: kept and inner are committed, dropped is not, which
        // leaves the two counted below. The row named inner is committed into the transaction
        // around it and stands only because that one commits too.
        EnclosingTransaction whole = MUST(EnclosingTransaction::begin(db));
        {
            Transaction kept = MUST(Transaction::begin(db, TransactionKind::Immediate));
            MUST(db.execute("INSERT INTO parent VALUES ('kept')"));
            {
                Transaction inner = MUST(Transaction::begin(db, TransactionKind::Deferred));
                MUST(db.execute("INSERT INTO parent VALUES ('inner')"));
                MUST(inner.commit());
            }
            MUST(kept.commit());
        }
        {
            Transaction dropped = MUST(Transaction::begin(db, TransactionKind::Immediate));
            MUST(db.execute("INSERT INTO parent VALUES ('dropped')"));
        }
        // The inner commits and the inner rollback have ended savepoints alone; the real
        // transaction is still open.
        EXPECT_FALSE(db.is_autocommit());
        EXPECT_EQ(count("parent"), 2);
        // Nothing reaches the file before the enclosing commit.
        Database other = MUST(open_database_at(path, OpenMode::ReadWrite));
        Statement seen = MUST(other.prepare("SELECT count(*) FROM parent"));
        EXPECT_TRUE(MUST(seen.step()));
        EXPECT_EQ(MUST(seen.row().integer(0)), 0);
        // Ends the second connection's read before the commit. Under a rollback journal, a
        // reader's shared lock would keep the commit from finishing.
        seen.reset();
        MUST(whole.commit());
    }
    EXPECT_TRUE(db.is_autocommit());
    EXPECT_FALSE(is_enclosed(db));
    EXPECT_EQ(count("parent"), 2);

    // Without a commit everything inside is rolled back, committed inner parts included.
    {
        // The inner object is destroyed first and has nothing left to undo. The outer one then
        // rolls back, taking the committed row with it, so the count stays at two.
        EnclosingTransaction whole = MUST(EnclosingTransaction::begin(db));
        Transaction inner = MUST(Transaction::begin(db, TransactionKind::Immediate));
        MUST(db.execute("INSERT INTO parent VALUES ('gone')"));
        MUST(inner.commit());
    }
    EXPECT_TRUE(db.is_autocommit());
    EXPECT_EQ(count("parent"), 2);
    // Outside one, a transaction inside another is refused as before.
    Transaction outer = MUST(Transaction::begin(db, TransactionKind::Immediate));
    EXPECT_EQ(Transaction::begin(db, TransactionKind::Immediate).error(),
              "cannot start a transaction within a transaction");
}

// A notice registered while a transaction is open follows its commit and nothing else: a
// rollback, a failed commit and a savepoint rolled back inside an enclosing transaction drop
// what they registered, a savepoint passes its notices on to the enclosing commit, and a
// notice registered outside any transaction runs at once.
TEST_F(TransactionTest, CommitNoticesFollowOnlyACommit) {
    // The log records the order of events as text, so a notice that comes too early, too late or
    // twice changes the string as surely as a missing one.
    struct Case {
        const char* name;
        std::function<void(Database& db, std::string& log)> work;
        const char* log;
    };
    auto notice = [](Database& db, std::string& log, const char* name) {
        // The notice keeps a reference to the log and a pointer to the name, so both must outlive
        // the commit. The log belongs to the loop below and the names are literals.
        after_commit(db, [&log, name] { log.append("told ").append(name).append(";"); });
    };
    const Case cases[] = {
        {"a commit",
         [&](Database& db, std::string& log) {
             Transaction transaction = MUST(Transaction::begin(db, TransactionKind::Immediate));
             notice(db, log, "a");
             // The marks on both sides of the commit show that the notice runs inside the call,
             // not when the scope ends.
             log += "commit;";
             MUST(transaction.commit());
             log += "committed;";
         },
         "commit;told a;committed;"},
        {"a rollback",
         [&](Database& db, std::string& log) {
             Transaction transaction = MUST(Transaction::begin(db, TransactionKind::Immediate));
             notice(db, log, "a");
         },
         ""},
        {"a failed commit",
         [&](Database& db, std::string& log) {
             Transaction transaction = MUST(Transaction::begin(db, TransactionKind::Immediate));
             MUST(db.execute("INSERT INTO note VALUES ('n1', 'no such parent')"));
             // The insert before it has already doomed the commit, yet the notice is accepted; the
             // failed commit must not run it, nor may the rollback that follows.
             notice(db, log, "a");
             EXPECT_FALSE(transaction.commit());
         },
         ""},
        {"no transaction", [&](Database& db, std::string& log) { notice(db, log, "a"); }, "told a;"},
        {"a savepoint inside an enclosing transaction",
         [&](Database& db, std::string& log) {
             EnclosingTransaction whole = MUST(EnclosingTransaction::begin(db));
             {
                 Transaction inner = MUST(Transaction::begin(db, TransactionKind::Immediate));
                 notice(db, log, "kept");
                 MUST(inner.commit());
             }
             {
                 Transaction inner = MUST(Transaction::begin(db, TransactionKind::Immediate));
                 // Dropped with its savepoint at the closing brace, while the notice named kept
                 // waits for the outer commit.
                 notice(db, log, "dropped");
             }
             log += "commit;";
             MUST(whole.commit());
         },
         "commit;told kept;"},
        {"an enclosing transaction rolled back",
         [&](Database& db, std::string& log) {
             EnclosingTransaction whole = MUST(EnclosingTransaction::begin(db));
             Transaction inner = MUST(Transaction::begin(db, TransactionKind::Immediate));
             notice(db, log, "a");
             MUST(inner.commit());
         },
         ""},
        {"a second transaction after a rollback",
         [&](Database& db, std::string& log) {
             {
                 // Both transactions use one connection, so a notice left over from the first
                 // would be told by the second one's commit.
                 Transaction first = MUST(Transaction::begin(db, TransactionKind::Immediate));
                 notice(db, log, "first");
             }
             Transaction second = MUST(Transaction::begin(db, TransactionKind::Immediate));
             notice(db, log, "second");
             MUST(second.commit());
         },
         "told second;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        c.work(db, log);
        EXPECT_EQ(log, c.log);
        EXPECT_TRUE(db.is_autocommit());
    }
}

// Only a commit that changed rows is durable work of the thread: a call whose memory runs out
// after it answers that it was saved, and a read's snapshot never makes it so. An enclosing
// transaction counts as a plain one does.
TEST_F(TransactionTest, OnlyCommitsThatWroteCountAsDurableWork) {
    // The last field is how far the thread's counter must move during the work, not its value.
    struct Case {
        const char* name;
        std::function<void()> work;
        std::uint64_t counted;
    };
    // The cases share one database and run in order, so rows stay behind and each insert needs an
    // id of its own, from p1 to p4.
    const Case cases[] = {
        {"deferred read", [&] {
             auto read = MUST(Transaction::begin(db, TransactionKind::Deferred));
             (void)count("parent");
             MUST(read.commit());
         }, 0},
        {"immediate that found nothing to change", [&] {
             // Takes the write lock but matches no row. Holding the lock is therefore not enough
             // to count; a changed row is needed.
             auto write = MUST(Transaction::begin(db, TransactionKind::Immediate));
             MUST(db.execute("DELETE FROM parent WHERE id='none'"));
             MUST(write.commit());
         }, 0},
        {"immediate that wrote", [&] {
             auto write = MUST(Transaction::begin(db, TransactionKind::Immediate));
             MUST(db.execute("INSERT INTO parent VALUES('p1')"));
             MUST(write.commit());
         }, 1},
        {"deferred that wrote", [&] {
             auto write = MUST(Transaction::begin(db, TransactionKind::Deferred));
             MUST(db.execute("INSERT INTO parent VALUES('p2')"));
             MUST(write.commit());
         }, 1},
        {"enclosing with savepoints that wrote", [&] {
             EnclosingTransaction whole = MUST(EnclosingTransaction::begin(db));
             // Two savepoints write two rows, but one real commit follows, so the counter moves by
             // one and not by two or three.
             for (const char* id : {"p3", "p4"}) {
                 auto inner = MUST(Transaction::begin(db, TransactionKind::Immediate));
                 MUST(db.execute(std::string("INSERT INTO parent VALUES('") + id + "')"));
                 MUST(inner.commit());
             }
             MUST(whole.commit());
         }, 1},
        {"enclosing that read", [&] {
             EnclosingTransaction whole = MUST(EnclosingTransaction::begin(db));
             (void)count("parent");
             MUST(whole.commit());
         }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter keeps growing over the thread's life and may already hold the fixture's own
        // work, so the difference is what is compared.
        const std::uint64_t before = support::committed_work_of_this_thread();
        c.work();
        EXPECT_EQ(support::committed_work_of_this_thread() - before, c.counted);
        EXPECT_TRUE(db.is_autocommit());
    }
}

// A schema opener inside a caller's read snapshot looked without the write lock: it changes
// nothing and says why, leaving the snapshot as it was; inside a transaction that writes it
// adds the column there.
TEST_F(TransactionTest, SchemaOpenersChangeOnlyUnderTheCallersWriteLock) {
    {
        // A deferred transaction holds no snapshot until its first read, which is why the count
        // comes next.
        auto read = MUST(Transaction::begin(db, TransactionKind::Deferred));
        (void)count("parent");
        auto added = add_column_if_missing(db, "parent", "label", "TEXT");
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error(), "The store's tables can only be changed inside a transaction that holds the write lock.");
        // The check reports the schema as missing and the change itself would succeed, so a
        // failure here can come only from the refusal.
        auto changed = change_schema_when_missing(
            db, [] { return Result<bool>(false); }, [] { return Result<>(); });
        ASSERT_FALSE(changed);
        // Succeeds after both refusals, so neither of them ended the caller's transaction.
        MUST(read.commit());
    }
    EXPECT_FALSE(MUST(columns_present(db, std::array{ColumnAddition{"parent", "label", "TEXT"}})));
    {
        // The same call as before, now under the write lock from the start; the new column is
        // there once this commits.
        auto write = MUST(Transaction::begin(db, TransactionKind::Immediate));
        MUST(add_column_if_missing(db, "parent", "label", "TEXT"));
        MUST(write.commit());
    }
    EXPECT_TRUE(MUST(columns_present(db, std::array{ColumnAddition{"parent", "label", "TEXT"}})));
}

}  // namespace
}  // namespace tovik::store
