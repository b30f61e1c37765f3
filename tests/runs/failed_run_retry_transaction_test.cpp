// The transaction around the retry of a failed run: all of it or nothing.

#include "runs/recovery/failed_run_retry_transaction.h"

#include "store/sqlite/connection.h"
#include "workers/worker_test_support.h"

namespace tovik::runs {
namespace {

// Each of the four tables a retry writes holds a single row, which lets rows() read them without
// naming an id; a second run or worker would make its answer ambiguous.
class FailedRunRetryTransaction : public workers::testing::WorkerStore {
protected:
    void SetUp() override {
        add_worker({.id = "w1", .status = "needs_attention"});
        add_profile("p1");
        add_run({.id = "r1", .worker_id = "w1", .status = "failed"});
        add_runtime("p1", "w1", "r1", "needs_attention");
        add_step_run("sr-1", "r1", "st-1", 0, "failed");
    }

    // Read on a connection of its own, so only committed rows are seen.
    std::string committed(std::string_view query) {
        auto other = MUST(store::open_database_at(path, store::OpenMode::ReadWrite));
        auto statement = MUST(other.prepare(query));
        // EXPECT and not ASSERT, because a GoogleTest ASSERT returns void and this function
        // returns a string.
        EXPECT_TRUE(MUST(statement.step()));
        return MUST(statement.row().text(0));
    }

    std::string rows() {
        return committed("SELECT (SELECT status FROM worker_runs)||' '||(SELECT status FROM worker_step_runs)||' '||"
                         "(SELECT status FROM workers)||' '||(SELECT control_state FROM browser_runtime_state)");
    }
};

TEST_F(FailedRunRetryTransaction, ASuccessIsCommitted) {
    EXPECT_TRUE(retry_failed_run_in_transaction(db, "p1", "r1"));
    EXPECT_TRUE(db.is_autocommit());
    EXPECT_EQ(rows(), "running queued running running");
}

// RAISE(ABORT) undoes the statement that failed and leaves the transaction open, so the requeued
// step run goes back to failed just by the rollback of the function under test. The TEMP trigger
// belongs to this connection.
TEST_F(FailedRunRetryTransaction, ARefusalAfterTheRequeueIsRolledBack) {
    // Fails the retry's last writes, after its failed step runs were queued again.
    sql("CREATE TEMP TRIGGER refuse_worker_status BEFORE UPDATE OF status ON workers "
        "BEGIN SELECT RAISE(ABORT, 'The worker cannot change now.'); END");
    auto refused = retry_failed_run_in_transaction(db, "p1", "r1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The worker cannot change now.");
    // Autocommit is back on when no transaction is open, so a missed rollback would show here.
    EXPECT_TRUE(db.is_autocommit());
    EXPECT_EQ(rows(), "failed failed needs_attention needs_attention");
}

TEST_F(FailedRunRetryTransaction, ARefusedRetryAnswersItsSentence) {
    auto refused = retry_failed_run_in_transaction(db, "p2", "r1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "This failed run is no longer current. Reopen it before retrying.");
    EXPECT_TRUE(db.is_autocommit());
}

// SQLite does not nest BEGIN, so the function's own begin fails before any row is touched, and it
// must leave alone a transaction it did not open.
TEST_F(FailedRunRetryTransaction, ATransactionThatCannotBeginIsAnsweredWithTheStoresText) {
    MUST(db.execute("BEGIN"));
    auto refused = retry_failed_run_in_transaction(db, "p1", "r1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "cannot start a transaction within a transaction");
    EXPECT_FALSE(db.is_autocommit()) << "the caller's own transaction is not ended";
    MUST(db.execute("ROLLBACK"));
    EXPECT_EQ(rows(), "failed failed needs_attention needs_attention");
}

}  // namespace
}  // namespace tovik::runs
