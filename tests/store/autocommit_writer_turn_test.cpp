// Which statements run outside a transaction take the writers' turn, and for how long: the
// turns drawn are counted in the queue's `next` file beside the store, and a turn held is
// the lock its holder keeps on its byte of the `turns` file there.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/queued_turn_probe.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "store/sqlite/writer_turn.h"
#include "store/temp_folder.h"
#include "store/test_database.h"

namespace tovik::store {
namespace {

class AutocommitWriterTurn : public ::testing::Test {
protected:
    void SetUp() override {
        MUST(db.execute_batch("CREATE TABLE marks(id INTEGER PRIMARY KEY, who TEXT, n INTEGER)"));
        MUST(use_write_ahead_log(db));
    }
    void TearDown() override { close_idle_connections(); }

    // The number of turns drawn so far.
    std::uint64_t turns_drawn() const {
        std::ifstream next(turns / "next", std::ios::binary);
        std::uint64_t last = 0;
        char bytes[sizeof last] = {};
        if (next.read(bytes, sizeof bytes))
            std::memcpy(&last, bytes, sizeof last);
        return last;
    }
    // Whether the turn numbered `number` is held: the lock of its byte in the queue's
    // `turns` file cannot be had.
    bool turn_held(std::uint64_t number) const { return testing::queued_turn_held(turns, number); }

    testing::TempFolder folder;
    std::filesystem::path path = folder / "tovik.sqlite";
    std::filesystem::path turns = folder / ".tovik.sqlite.writer-turns";
    Database db = testing::create_database(path);
};

TEST_F(AutocommitWriterTurn, AStatementThatMayWriteTakesOneTurnAndReadsAndSettingsTakeNone) {
    struct Case {
        std::string sql;
        bool batch;
        std::uint64_t turns;
    };
    const Case cases[] = {
        {"SELECT count(*) FROM marks", false, 0},
        {"PRAGMA journal_mode", false, 0},
        {"PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL; PRAGMA cache_size = -32768;", true, 0},
        {"PRAGMA wal_checkpoint(PASSIVE)", false, 0},
        {"VACUUM INTO '" + (folder / "copy.sqlite").string() + "'", false, 0},
        {"INSERT INTO marks(who) VALUES('one')", false, 1},
        {"UPDATE marks SET n = 1 WHERE who = 'nobody'", false, 1},
        {"  -- a comment first\n DELETE FROM marks WHERE who = 'nobody'", false, 1},
        {"INSERT INTO marks(who) VALUES('two'); UPDATE marks SET n = 2; DELETE FROM marks WHERE n = 3", true, 1},
        {"SELECT 1; INSERT INTO marks(who) VALUES('three')", true, 1},
        {"BEGIN IMMEDIATE; INSERT INTO marks(who) VALUES('four'); COMMIT", true, 1},
        {"BEGIN; UPDATE marks SET n = 4; INSERT INTO marks(who) VALUES('five'); COMMIT", true, 1},
        {"BEGIN; SELECT count(*) FROM marks; COMMIT", true, 0},
    };
    for (const Case& each : cases) {
        const std::uint64_t before = turns_drawn();
        if (each.batch)
            MUST(db.execute_batch(each.sql));
        else
            MUST(db.execute(each.sql));
        EXPECT_EQ(turns_drawn() - before, each.turns) << each.sql;
        EXPECT_FALSE(turn_held(turns_drawn())) << each.sql;
    }
}

TEST_F(AutocommitWriterTurn, WritesInsideATransactionShareTheTurnOfItsBeginning) {
    const std::uint64_t before = turns_drawn();
    Transaction transaction = MUST(Transaction::begin(db, TransactionKind::Immediate));
    MUST(db.execute("INSERT INTO marks(who) VALUES('one')"));
    MUST(db.execute_batch("INSERT INTO marks(who) VALUES('two'); UPDATE marks SET n = 2"));
    MUST(transaction.commit());
    EXPECT_EQ(turns_drawn() - before, 1u);
}

// A thread that holds the turn of one store is not queued again there, but a write it
// begins on another store queues for that store's turn as any writer's does.
TEST_F(AutocommitWriterTurn, AThreadHoldingOneStoresTurnTakesAnotherStoresTurnToWriteThere) {
    const std::filesystem::path other_path = folder / "other.sqlite";
    Database other = testing::create_database(other_path);
    MUST(other.execute_batch("CREATE TABLE marks(id INTEGER PRIMARY KEY, who TEXT, n INTEGER)"));
    Transaction held = MUST(Transaction::begin(other, TransactionKind::Immediate));
    const std::uint64_t before = turns_drawn();
    {
        Database second = MUST(open_database_at(path, OpenMode::ReadWrite));
        Transaction transaction = MUST(Transaction::begin(second, TransactionKind::Immediate));
        MUST(second.execute("INSERT INTO marks(who) VALUES('beside')"));
        MUST(transaction.commit());
    }
    EXPECT_EQ(turns_drawn() - before, 1u);
    MUST(held.commit());
}

// A write that answers rows holds its turn while its rows are read and lets go when it is
// done, reset or released, never later.
TEST_F(AutocommitWriterTurn, AWriteThatAnswersRowsHoldsItsTurnUntilItIsDoneOrReset) {
    MUST(db.execute("INSERT INTO marks(who) VALUES('a'), ('b')"));
    Statement returning = MUST(db.prepare("UPDATE marks SET n = 1 RETURNING id"));

    ASSERT_TRUE(MUST(returning.step()));
    EXPECT_TRUE(turn_held(turns_drawn()));
    returning.reset();
    EXPECT_FALSE(turn_held(turns_drawn()));

    ASSERT_TRUE(MUST(returning.step()));
    ASSERT_TRUE(MUST(returning.step()));
    EXPECT_TRUE(turn_held(turns_drawn()));
    EXPECT_FALSE(MUST(returning.step()));
    EXPECT_FALSE(turn_held(turns_drawn()));

    returning.reset();
    ASSERT_TRUE(MUST(returning.step()));
    {
        Statement moved = std::move(returning);
        EXPECT_TRUE(turn_held(turns_drawn()));
    }
    EXPECT_FALSE(turn_held(turns_drawn()));

    // A failed write ends its turn with it.
    Statement failing = MUST(db.prepare("INSERT INTO marks(id, who) VALUES(1, 'again')"));
    EXPECT_FALSE(failing.step());
    EXPECT_FALSE(turn_held(turns_drawn()));
}

// A store reached through a link to its file queues beside the file it really is, with the
// writers that open it by its own name: two folders would be two queues that order nothing
// between them.
TEST_F(AutocommitWriterTurn, AStoreReachedThroughALinkQueuesBesideTheFileItReallyIs) {
    const std::filesystem::path elsewhere = folder / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    const std::filesystem::path linked = elsewhere / "linked.sqlite";
    std::filesystem::create_symlink(path, linked);
    Database through_link = MUST(open_database_at(linked, OpenMode::ReadWrite));

    const std::uint64_t before = turns_drawn();
    MUST(through_link.execute("INSERT INTO marks(who) VALUES('through the link')"));
    Transaction transaction = MUST(Transaction::begin(through_link, TransactionKind::Immediate));
    MUST(through_link.execute("INSERT INTO marks(who) VALUES('in a transaction through the link')"));
    MUST(transaction.commit());
    MUST(db.execute("INSERT INTO marks(who) VALUES('by its name')"));
    EXPECT_EQ(turns_drawn() - before, 3u);
    EXPECT_FALSE(std::filesystem::exists(elsewhere / ".linked.sqlite.writer-turns"));
}

// A write waits for a turn held elsewhere for the busy timeout its connection has now,
// however that was last set: through set_busy_timeout, for a while (BriefBusyTimeout), or by
// a "PRAGMA busy_timeout" run on the connection. Another thread holds the store's turn until
// the write has ended (or, should the write wait for it, until 30 s have passed), or lets go
// after a moment: a write with a short timeout ends while the turn is still held, and one
// whose timeout was lengthened after a short one ends only once the holder let go.
TEST_F(AutocommitWriterTurn, AWriteWaitsForAHeldTurnByTheBusyTimeoutLastSetOnItsConnection) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        std::function<void(Database&, std::optional<BriefBusyTimeout>&)> set;
        bool waits_for_the_holder;
    };
    const Case cases[] = {
        {"shortened through set_busy_timeout",
         [](Database& db, auto&) { MUST(set_busy_timeout(db, 50ms)); }, false},
        {"shortened for a while", [](Database& db, auto& brief) { brief.emplace(db, 50ms); }, false},
        {"shortened by the pragma", [](Database& db, auto&) { MUST(db.execute("PRAGMA busy_timeout = 50")); }, false},
        {"lengthened through set_busy_timeout after the pragma shortened it",
         [](Database& db, auto&) {
             MUST(db.execute("PRAGMA busy_timeout = 50"));
             MUST(set_busy_timeout(db, 10min));
         },
         true},
        {"lengthened by the pragma after set_busy_timeout shortened it",
         [](Database& db, auto&) {
             MUST(set_busy_timeout(db, 50ms));
             MUST(db.execute("PRAGMA busy_timeout = 600000"));
         },
         true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // A connection of its own, so that no row sees what an earlier one compiled.
        Database writer = MUST(Database::open_with_flags(path, SQLITE_OPEN_READWRITE));
        MUST(apply_connection_settings(writer, busy_timeout()));
        std::optional<BriefBusyTimeout> brief;
        each.set(writer, brief);

        std::mutex mutex;
        std::condition_variable changed;
        bool holds = false;
        bool write_ended = false;
        std::atomic<bool> held = true;
        std::thread holder([&] {
            WriterTurn turn = wait_for_writer_turn(path);
            std::unique_lock lock(mutex);
            holds = true;
            changed.notify_all();
            const auto let_go_after = each.waits_for_the_holder ? 300ms : 30s;
            changed.wait_for(lock, let_go_after, [&] { return write_ended; });
            held = false;
            turn.end();
        });
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return holds; });
        }
        MUST(writer.execute("INSERT INTO marks(who) VALUES('beside a held turn')"));
        const bool ended_while_held = held.load();
        {
            std::lock_guard lock(mutex);
            write_ended = true;
        }
        changed.notify_all();
        holder.join();
        EXPECT_EQ(ended_while_held, !each.waits_for_the_holder);
    }
}

}  // namespace
}  // namespace tovik::store
