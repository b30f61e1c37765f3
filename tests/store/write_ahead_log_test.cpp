// The store in write-ahead-log mode, used by processes of their own: a store of the
// rollback-journal mode is switched (or left for later while another process holds it),
// reads and writes of different processes do not wait for each other, writers take turns
// however fast one of them commits, and a process killed while it commits or checkpoints
// loses nothing that it was told was committed.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <functional>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/queued_turn_probe.h"
#include "platform/turn_queue.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "store/sqlite/writer_turn.h"
#include "foreign_store_lock.h"
#include "stopped_holder.h"
#include "temp_folder.h"

namespace tovik::store {
namespace {

using Clock = std::chrono::steady_clock;

// A byte through a pipe, so that a parent waits for its child to reach a point.
struct Signal {
    Signal() { EXPECT_EQ(::pipe(fds), 0); }
    ~Signal() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void give() { (void)!::write(fds[1], "x", 1); }
    bool wait() {
        char byte;
        return ::read(fds[0], &byte, 1) == 1;
    }
    int fds[2] = {-1, -1};
};

int exit_code(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The first line of a file a child wrote; empty when it wrote none.
std::string first_line_of(const std::filesystem::path& path) {
    std::string line;
    if (std::FILE* file = std::fopen(path.c_str(), "r")) {
        char text[256] = {};
        line = std::fgets(text, sizeof text, file) ? text : "";
        std::fclose(file);
    }
    return line;
}

class WriteAheadLog : public ::testing::Test {
protected:
    void SetUp() override {
        auto db = open();
        ASSERT_TRUE(db.execute_batch("CREATE TABLE marks(id INTEGER PRIMARY KEY, who TEXT NOT NULL, n INTEGER)"));
    }
    void TearDown() override {
        close_idle_connections();
        set_busy_timeout_for_tests(std::chrono::milliseconds(5000));
    }

    Database open() { return MUST(open_database_at(m_path, OpenMode::ReadWriteCreate)); }
    std::string journal_mode() {
        auto db = open();
        return MUST(query_row(db, "PRAGMA journal_mode", [](const Row& row) { return row.text(0); })).value_or("");
    }
    std::int64_t count(const std::string& where = "1") {
        auto db = open();
        return MUST(query_integer(db, "SELECT count(*) FROM marks WHERE " + where));
    }
    // Whether `written` succeeded; a failure's text is kept in a file for told_failure(), so
    // that a child's failure reaches the parent's message.
    bool written_or_told(const Result<>& written) {
        if (!written) {
            std::FILE* file = std::fopen((m_folder / "failure").c_str(), "w");
            std::fputs(written.error().c_str(), file);
            std::fclose(file);
        }
        return written.has_value();
    }
    std::string told_failure() { return first_line_of(m_folder / "failure"); }
    // A forked child runs `work` on connections of its own: the parent's kept connections
    // are closed first, since a connection must never cross a fork.
    pid_t child(const std::function<bool()>& work) {
        close_idle_connections();
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(work() ? 0 : 1);
        return pid;
    }

    // Commits one 'busy' mark a transaction, each held open for `hold`, for as long as
    // `go_on(n)` says after commit n; gives `started` after the first.
    bool commit_back_to_back(Signal& started, std::chrono::milliseconds hold, const std::function<bool(int)>& go_on) {
        auto db = open();
        for (int n = 0;; ++n) {
            auto transaction = Transaction::begin(db, TransactionKind::Immediate);
            if (!transaction || !db.execute("INSERT INTO marks(who,n) VALUES('busy'," + std::to_string(n) + ")"))
                return false;
            std::this_thread::sleep_for(hold);
            if (!transaction->commit())
                return false;
            if (n == 0)
                started.give();
            if (!go_on(n))
                return true;
        }
    }

    testing::TempFolder m_folder;
    std::filesystem::path m_path = m_folder / "tovik.sqlite";
};

// A store that a previous version left in rollback-journal mode is switched with its rows,
// and every later connection of any process finds it in the new mode. While another process
// reads it in the old mode the switch waits a moment, leaves the file as it is and fails
// nothing; it is made once that process has let go.
TEST_F(WriteAheadLog, AStoreOfTheRollbackModeIsSwitchedOnceNoOtherProcessHoldsIt) {
    ASSERT_TRUE(open().execute_batch("INSERT INTO marks(who,n) VALUES('before',1),('before',2)"));
    ASSERT_EQ(journal_mode(), "delete");

    Signal reading;
    Signal done;
    const pid_t reader = child([&] {
        auto db = open();
        if (!db.execute_batch("BEGIN; SELECT count(*) FROM marks;"))
            return false;
        reading.give();
        return done.wait();
    });
    ASSERT_TRUE(reading.wait());
    {
        auto db = open();
        EXPECT_EQ(MUST(use_write_ahead_log(db)), false);
    }
    EXPECT_EQ(journal_mode(), "delete");
    done.give();
    ASSERT_EQ(exit_code(reader), 0);

    {
        auto db = open();
        EXPECT_EQ(MUST(use_write_ahead_log(db)), true);
        EXPECT_EQ(MUST(use_write_ahead_log(db)), true);
    }
    const pid_t other = child([&] {
        auto db = open();
        auto mode = query_row(db, "PRAGMA journal_mode", [](const Row& row) { return row.text(0); });
        return mode && *mode == "wal" && db.execute_batch("INSERT INTO marks(who,n) VALUES('after',3)");
    });
    ASSERT_EQ(exit_code(other), 0);
    EXPECT_EQ(count("who='before'"), 2);
    EXPECT_EQ(count("who='after'"), 1);
}

// A process that holds a read transaction keeps no writer out, and one that holds the write
// lock keeps no reader out: neither side needs the busy timeout, which is far too short here
// for a wait.
TEST_F(WriteAheadLog, ReadsAndWritesOfOtherProcessesDoNotWaitForEachOther) {
    {
        auto db = open();
        ASSERT_TRUE(MUST(use_write_ahead_log(db)));
    }
    set_busy_timeout_for_tests(std::chrono::milliseconds(20));
    for (const char* held :
         {"BEGIN; SELECT count(*) FROM marks;", "BEGIN IMMEDIATE; INSERT INTO marks(who) VALUES('held');"}) {
        SCOPED_TRACE(held);
        Signal holding;
        Signal done;
        const pid_t holder = child([&] {
            auto db = open();
            if (!db.execute_batch(held))
                return false;
            holding.give();
            return done.wait();
        });
        ASSERT_TRUE(holding.wait());
        auto db = open();
        if (std::string(held).starts_with("BEGIN;")) {
            auto transaction = MUST(Transaction::begin(db, TransactionKind::Immediate));
            EXPECT_TRUE(db.execute("INSERT INTO marks(who) VALUES('beside a reader')"));
            EXPECT_TRUE(transaction.commit());
        } else {
            EXPECT_EQ(MUST(query_integer(db, "SELECT count(*) FROM marks WHERE who='held'")), 0);
        }
        done.give();
        ASSERT_EQ(exit_code(holder), 0);
    }
    EXPECT_EQ(count("who='beside a reader'"), 1);
}

// One process commits back to back, each transaction holding the store for 10 ms, the next
// begun at once after the last commit. Another process's 40 writes each get their turn
// after about one of those transactions: none waits out a busy timeout of one second,
// which a writer that only sleeps and tries again would. (Whether the first process commits
// between them depends on when the machine lets it draw its next turn; the order of turns
// drawn is what WritesOutsideATransactionTakeTheirTurnInTheOrderDrawn shows.)
TEST_F(WriteAheadLog, AWriterThatCommitsBackToBackLetsAnotherProcessThrough) {
    {
        auto db = open();
        ASSERT_TRUE(MUST(use_write_ahead_log(db)));
    }
    set_busy_timeout_for_tests(std::chrono::milliseconds(1000));
    Signal started;
    Signal stop;
    ASSERT_EQ(::fcntl(stop.fds[0], F_SETFL, O_NONBLOCK), 0);
    const pid_t busy = child([&] {
        return commit_back_to_back(started, std::chrono::milliseconds(10), [&](int) {
            char byte;
            return ::read(stop.fds[0], &byte, 1) != 1;
        });
    });
    ASSERT_TRUE(started.wait());
    const pid_t writer = child([&] {
        auto db = open();
        for (int n = 0; n < 40; ++n) {
            auto written = [&]() -> Result<> {
                auto transaction = TRY(Transaction::begin(db, TransactionKind::Immediate));
                TRY(db.execute("INSERT INTO marks(who,n) VALUES('writer'," + std::to_string(n) + ")"));
                return transaction.commit();
            }();
            if (!written_or_told(written))
                return false;
        }
        return true;
    });
    const int writer_exit = exit_code(writer);
    stop.give();
    ASSERT_EQ(exit_code(busy), 0);
    EXPECT_EQ(writer_exit, 0) << told_failure();
    EXPECT_EQ(count("who='writer'"), 40);
}

// The writes made outside any transaction: one statement, a prepared statement run, a batch
// of two (which keeps its turn to its end).
struct AutocommitWrite {
    const char* name;
    std::function<Result<>(Database&, const std::string& who)> write;
};
const AutocommitWrite k_autocommit_writes[] = {
    {"one statement",
     [](Database& db, const std::string& who) { return db.execute("INSERT INTO marks(who,n) VALUES('" + who + "',0)"); }},
    {"a prepared statement",
     [](Database& db, const std::string& who) -> Result<> {
         Statement insert = TRY(db.prepare("INSERT INTO marks(who,n) VALUES(?1,1)"));
         TRY(insert.bind_all(who));
         return insert.run();
     }},
    {"a batch of two",
     [](Database& db, const std::string& who) {
         return db.execute_batch("INSERT INTO marks(who,n) VALUES('" + who + "',2); UPDATE marks SET n = n WHERE who = '" +
                                 who + "'");
     }},
};

// Each write outside a transaction, made by a process of its own, queues for the writers'
// turn as a transaction does and keeps the place it drew: behind another process's write
// transaction that holds the store, it draws the next turn and waits, a writer that asks
// after it (a third process) draws the turn after it, and once the holder commits the three
// commit in the order drawn, none with a busy text. The order is what the queue promises;
// when a writer comes to the queue depends on the machine, so nothing here waits on a clock.
TEST_F(WriteAheadLog, WritesOutsideATransactionTakeTheirTurnInTheOrderDrawn) {
    {
        auto db = open();
        ASSERT_TRUE(MUST(use_write_ahead_log(db)));
    }
    const std::filesystem::path turns = m_folder / ".tovik.sqlite.writer-turns";
    // Waits until `count` turns have been drawn in all, or `child` has ended (a write that
    // took no turn does not wait behind the holder); true when they were.
    auto drawn = [&](std::uint64_t count, pid_t child) {
        while (testing::last_turn_drawn(turns) < count) {
            if (::waitpid(child, nullptr, WNOHANG) == child)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    };
    for (const AutocommitWrite& form : k_autocommit_writes) {
        SCOPED_TRACE(form.name);
        const std::string who = std::string("writer ") + form.name;
        Signal holding;
        Signal commit;
        const pid_t holder = child([&] {
            auto db = open();
            auto transaction = Transaction::begin(db, TransactionKind::Immediate);
            if (!transaction || !db.execute("INSERT INTO marks(who,n) VALUES('holder',0)"))
                return false;
            holding.give();
            return commit.wait() && transaction->commit().has_value();
        });
        ASSERT_TRUE(holding.wait());
        const std::uint64_t held = testing::last_turn_drawn(turns);
        const pid_t writer = child([&] {
            auto db = open();
            return written_or_told(form.write(db, who));
        });
        const bool writer_queued = drawn(held + 1, writer);
        const pid_t later = child([&] {
            auto db = open();
            return written_or_told([&]() -> Result<> {
                auto transaction = TRY(Transaction::begin(db, TransactionKind::Immediate));
                TRY(db.execute("INSERT INTO marks(who,n) VALUES('later',0)"));
                return transaction.commit();
            }());
        });
        const bool later_queued = drawn(held + 2, later);
        commit.give();
        EXPECT_EQ(exit_code(holder), 0);
        const int writer_exit = exit_code(writer);
        const int later_exit = exit_code(later);
        EXPECT_TRUE(writer_queued) << "the write took no turn";
        EXPECT_TRUE(later_queued);
        EXPECT_EQ(writer_exit, 0) << told_failure();
        EXPECT_EQ(later_exit, 0) << told_failure();
        auto db = open();
        Statement select = MUST(db.prepare("SELECT who FROM marks WHERE who IN ('holder','later',?1) ORDER BY id"));
        MUST(select.bind_all(who));
        std::vector<std::string> order;
        while (MUST(select.step()))
            order.push_back(MUST(select.row().text(0)));
        EXPECT_EQ(order, (std::vector<std::string>{"holder", who, "later"}));
        ASSERT_TRUE(db.execute("DELETE FROM marks"));
    }
}

// Beside a process that commits back to back in a long loop, 40 writes outside a
// transaction of another process (each form in turn) all go through, none with a busy
// text: each waits for its turn instead of competing through the busy timeout with a writer
// that takes the lock again at once.
TEST_F(WriteAheadLog, WritesOutsideATransactionGoThroughBesideABackToBackCommitter) {
    {
        auto db = open();
        ASSERT_TRUE(MUST(use_write_ahead_log(db)));
    }
    set_busy_timeout_for_tests(std::chrono::milliseconds(1000));
    Signal started;
    Signal stop;
    ASSERT_EQ(::fcntl(stop.fds[0], F_SETFL, O_NONBLOCK), 0);
    const pid_t busy = child([&] {
        return commit_back_to_back(started, std::chrono::milliseconds(2), [&](int) {
            char byte;
            return ::read(stop.fds[0], &byte, 1) != 1;
        });
    });
    ASSERT_TRUE(started.wait());
    const pid_t writer = child([&] {
        auto db = open();
        for (int n = 0; n < 40; ++n)
            if (!written_or_told(k_autocommit_writes[n % 3].write(db, "writer")))
                return false;
        return true;
    });
    const int writer_exit = exit_code(writer);
    stop.give();
    ASSERT_EQ(exit_code(busy), 0);
    EXPECT_EQ(writer_exit, 0) << told_failure();
    EXPECT_EQ(count("who='writer'"), 40);
}

// Another program's connection (sqlite3) holds the write lock for a moment: the writer whose
// turn it is waits for it within the busy timeout, the writer queued behind waits for that
// one, and both commit; none of the program's writers keeps the others from the lock.
TEST_F(WriteAheadLog, WritersQueuedBehindAnotherProgramsLockAllCommitOnceItLetsGo) {
    {
        auto db = open();
        ASSERT_TRUE(MUST(use_write_ahead_log(db)));
        ASSERT_TRUE(
            db.execute_batch("CREATE TABLE app_settings(key TEXT PRIMARY KEY, value_json TEXT, updated_at INTEGER)"));
    }
    close_idle_connections();
    testing::LockHolder holder(m_path, m_folder.path(), std::chrono::milliseconds(400));
    while (!holder.settled())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(holder.holds());
    std::vector<pid_t> writers;
    for (int w = 0; w < 2; ++w)
        writers.push_back(child([&, w] {
            auto db = open();
            auto written = [&]() -> Result<> {
                auto transaction = TRY(Transaction::begin(db, TransactionKind::Immediate));
                TRY(db.execute("INSERT INTO marks(who,n) VALUES('queued'," + std::to_string(w) + ")"));
                return transaction.commit();
            }();
            return static_cast<bool>(written);
        }));
    for (pid_t writer : writers)
        EXPECT_EQ(exit_code(writer), 0);
    EXPECT_EQ(count("who='queued'"), 2);
}

// A process that commits numbered rows, telling the parent each number once its commit has
// answered, and checkpoints the log between commits (as the program's idle moments and its
// end do, and fully), is killed at a random moment, ten times
// over: after each kill the store is sound and holds every number it was told.
TEST_F(WriteAheadLog, AProcessKilledWhileItCommitsOrCheckpointsLosesNothingCommitted) {
    {
        auto db = open();
        ASSERT_TRUE(MUST(use_write_ahead_log(db)));
    }
    std::mt19937 random(7);
    std::set<int> told;
    int next = 0;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int acknowledged[2];
        ASSERT_EQ(::pipe(acknowledged), 0);
        const int first = next;
        close_idle_connections();
        const pid_t committer = ::fork();
        if (committer == 0) {
            ::close(acknowledged[0]);
            auto db = MUST(open_database_at(m_path, OpenMode::ReadWrite));
            MUST(db.execute_batch("PRAGMA wal_autocheckpoint = 8"));
            for (int n = first;; ++n) {
                auto transaction = MUST(Transaction::begin(db, TransactionKind::Immediate));
                MUST(db.execute("INSERT INTO marks(who,n) VALUES('told'," + std::to_string(n) + ")"));
                MUST(db.execute("INSERT INTO marks(who,n) SELECT 'filler', n FROM marks WHERE who='told' LIMIT 20"));
                MUST(transaction.commit());
                (void)!::write(acknowledged[1], &n, sizeof n);
                if (n % 10 == 0)
                    MUST(checkpoint_write_ahead_log(m_path, k_idle_checkpoint_wait));
                else if (n % 5 == 0)
                    MUST(db.execute_batch("PRAGMA wal_checkpoint(FULL)"));
            }
        }
        ::close(acknowledged[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution(20'000, 120'000)(random)));
        ::kill(committer, SIGKILL);
        ::waitpid(committer, nullptr, 0);
        int n;
        while (::read(acknowledged[0], &n, sizeof n) == sizeof n) {
            told.insert(n);
            next = n + 1;
        }
        ::close(acknowledged[0]);
        ASSERT_GT(next, first) << "the committer made no commit before it was killed";
        auto db = open();
        EXPECT_EQ(MUST(query_row(db, "PRAGMA integrity_check", [](const Row& row) { return row.text(0); })), "ok");
        std::set<int> stored;
        auto rows = MUST(db.prepare("SELECT n FROM marks WHERE who='told'"));
        while (MUST(rows.step()))
            stored.insert(static_cast<int>(MUST(rows.row().integer(0))));
        for (int number : told)
            ASSERT_TRUE(stored.contains(number)) << "commit " << number << " was lost";
    }
}

// A writer's whole wait for the store, its turn and SQLite's lock together, is its
// connection's busy timeout, whatever that timeout is: beside a process of the program that
// was stopped while it held both, a write transaction and a write outside any transaction
// fail as busy once that timeout has passed, not after the turn's patience and the
// timeout again.
TEST_F(WriteAheadLog, AWritersWholeWaitBesideAStoppedHolderIsItsConnectionsBusyTimeout) {
    {
        auto db = open();
        ASSERT_TRUE(MUST(use_write_ahead_log(db)));
    }
    testing::StoppedHolder holder(m_path);
    ASSERT_TRUE(holder.holds());
    struct Case {
        const char* name;
        int timeout_ms;
        bool in_transaction;
    };
    const Case cases[] = {
        {"a transaction, 1 s", 1000, true},
        {"a transaction, 2 s", 2000, true},
        {"a write outside a transaction, 2 s", 2000, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        auto db = MUST(Database::open_with_flags(m_path, SQLITE_OPEN_READWRITE));
        MUST(apply_connection_settings(db, std::chrono::milliseconds(each.timeout_ms)));
        const auto began = Clock::now();
        Result<> written = each.in_transaction
                               ? [&]() -> Result<> {
                                     auto transaction = TRY(Transaction::begin(db, TransactionKind::Immediate));
                                     return transaction.commit();
                                 }()
                               : db.execute("INSERT INTO marks(who) VALUES('waiter')");
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
        ASSERT_FALSE(written);
        EXPECT_TRUE(written.error().is(ErrorKind::busy)) << written.error();
        // Generous against a loaded machine; the turn's patience alone would add 5 s.
        EXPECT_LT(waited.count(), each.timeout_ms + 1500);
        EXPECT_GE(waited.count(), each.timeout_ms - 50);
    }
}

// A process of the program stopped where it holds only a part of the writers' queue: its
// turn (before its transaction began), or the lock of the queue's draw. A writer beside it
// waits its busy timeout at most for its turn, the draw included, and after a turn that took
// all of that still gives SQLite's lock a short while: another program's write that ends
// just after the patience does not make it fail.
TEST_F(WriteAheadLog, AWriterBesideAProcessStoppedInTheQueueStillGivesTheLockAMoment) {
    {
        auto db = open();
        ASSERT_TRUE(MUST(use_write_ahead_log(db)));
    }
    {
        auto db = open();
        ASSERT_TRUE(
            db.execute_batch("CREATE TABLE app_settings(key TEXT PRIMARY KEY, value_json TEXT, updated_at INTEGER)"));
    }
    const std::filesystem::path turns = m_folder / ".tovik.sqlite.writer-turns";
    enum class Stopped { in_its_turn, in_its_draw };
    struct Case {
        const char* name;
        Stopped stopped;
    };
    const Case cases[] = {{"stopped in its turn", Stopped::in_its_turn}, {"stopped in its draw", Stopped::in_its_draw}};
    constexpr int k_timeout_ms = 600;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        close_idle_connections();
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t stopped = ::fork();
        if (stopped == 0) {
            std::optional<WriterTurn> turn;
            int next = -1;
            if (each.stopped == Stopped::in_its_turn) {
                turn.emplace(wait_for_writer_turn(m_path));
            } else {
                std::filesystem::create_directories(turns);
                next = ::open((turns / "next").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
                (void)::flock(next, LOCK_EX);
            }
            (void)!::write(ready[1], "x", 1);
            ::raise(SIGSTOP);
            ::_exit(0);
        }
        ASSERT_GT(stopped, 0);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        // Another program's write that holds the lock a little longer than the writer's
        // patience; without a turn of its own.
        testing::LockHolder foreign(m_path, m_folder.path(), std::chrono::milliseconds(k_timeout_ms + 100));
        while (!foreign.settled())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(foreign.holds());
        auto db = MUST(Database::open_with_flags(m_path, SQLITE_OPEN_READWRITE));
        MUST(apply_connection_settings(db, std::chrono::milliseconds(k_timeout_ms)));
        const auto began = Clock::now();
        Result<> written = [&]() -> Result<> {
            auto transaction = TRY(Transaction::begin(db, TransactionKind::Immediate));
            TRY(db.execute("INSERT INTO marks(who) VALUES('beside a stopped process')"));
            return transaction.commit();
        }();
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
        ::kill(stopped, SIGKILL);
        ::waitpid(stopped, nullptr, 0);
        std::printf("%s: %lld ms\n", each.name, static_cast<long long>(waited.count()));
        EXPECT_TRUE(written) << written.error() << " after " << waited.count() << " ms";
        // Generous against a loaded machine; a draw that waited without a limit never ends.
        EXPECT_LT(waited.count(), k_timeout_ms + 1500);
    }
}

// A reader of another program that holds an old snapshot while this program commits makes
// the log grow past its limit; once it has ended, one checkpoint brings the log back within
// the limit, and the store file alone then holds every commit.
TEST_F(WriteAheadLog, OnceAForeignReaderEndsACheckpointEmptiesTheLogIntoTheStoreFile) {
    {
        auto db = open();
        ASSERT_TRUE(MUST(use_write_ahead_log(db)));
    }
    std::filesystem::path log = m_path;
    log += "-wal";
    std::optional<testing::SnapshotReader> reader;
    reader.emplace(m_path, m_folder.path());
    for (int wait = 0; wait < 500 && !reader->reads(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(reader->reads());
    {
        auto db = open();
        const std::string filler = "randomblob(4096)";
        for (int n = 0; n < 6000; ++n)
            MUST(db.execute("INSERT INTO marks(who,n) VALUES(hex(" + filler + ")," + std::to_string(n) + ")"));
    }
    EXPECT_FALSE(MUST(checkpoint_write_ahead_log(m_path, k_idle_checkpoint_wait)))
        << "a reader of an older snapshot still needs the log";
    ASSERT_GT(std::filesystem::file_size(log), static_cast<std::uintmax_t>(k_write_ahead_log_limit_bytes));
    reader.reset();
    EXPECT_TRUE(MUST(checkpoint_write_ahead_log(m_path, k_idle_checkpoint_wait)));
    EXPECT_LE(std::filesystem::file_size(log), static_cast<std::uintmax_t>(k_write_ahead_log_limit_bytes));
    close_idle_connections();
    const auto copy = m_folder / "copy.sqlite";
    std::filesystem::copy_file(m_path, copy);
    auto copied = MUST(Database::open_with_flags(copy, SQLITE_OPEN_READONLY));
    EXPECT_EQ(MUST(query_integer(copied, "SELECT count(*) FROM marks WHERE n = 5999")), 1);
}

// A process at its open-files limit when its write needs to open the queue's files: before
// its first turn, with no file left (`next` cannot be opened) or one (`turns` cannot), it
// writes without a turn, as the queue goes on when its files cannot be used, and draws no
// number that could keep anyone waiting; once `turns` was replaced under its kept open, the
// old open makes room for the new one and it writes in its turn. Each time another process
// then comes in order at once, the store stays whole, and once the limit is raised the
// process's next write takes its turn again.
TEST_F(WriteAheadLog, AWriterAtItsOpenFilesLimitWritesAndLeavesTheQueueAsItWas) {
    {
        auto db = open();
        ASSERT_TRUE(MUST(use_write_ahead_log(db)));
    }
    const std::filesystem::path turns = m_folder / ".tovik.sqlite.writer-turns";
    struct Case {
        const char* name;
        bool written_before;  // the process wrote once, and then `turns` was replaced
        int files_left;
        std::uint64_t numbers_drawn_at_the_limit;
    };
    const Case cases[] = {
        {"no file left before the first turn", false, 0, 0},
        {"one file left before the first turn", false, 1, 0},
        {"no file left after turns was replaced", true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Signal at_limit;
        Signal checked;
        Signal raised;
        const pid_t writer = child([&] {
            auto db = open();
            auto write = [&](int n) {
                return written_or_told([&]() -> Result<> {
                    auto transaction = TRY(Transaction::begin(db, TransactionKind::Immediate));
                    TRY(db.execute("INSERT INTO marks(who,n) VALUES('limited'," + std::to_string(n) + ")"));
                    return transaction.commit();
                }());
            };
            // A read first, so that the connection has opened the log and its shared memory,
            // and a write to a store of another folder, whose queue's first use in this
            // process closes the copies of the parent's opens that fork() gave it.
            if (!db.execute("SELECT count(*) FROM marks"))
                return false;
            {
                auto other = MUST(open_database_at(m_folder / "other.sqlite", OpenMode::ReadWriteCreate));
                if (!other.execute("CREATE TABLE IF NOT EXISTS t(x)"))
                    return false;
            }
            close_idle_connections();
            if (c.written_before) {
                if (!write(0))
                    return false;
                { std::ofstream(turns / "turns.new") << ""; }
                std::filesystem::rename(turns / "turns.new", turns / "turns");
            }
            rlimit original{};
            ::getrlimit(RLIMIT_NOFILE, &original);
            const int lowest_free = ::dup(0);
            ::close(lowest_free);
            const rlimit bound{static_cast<rlim_t>(lowest_free + c.files_left), original.rlim_max};
            ::setrlimit(RLIMIT_NOFILE, &bound);
            const bool written = write(1);
            at_limit.give();
            if (!checked.wait() || !written)
                return false;
            ::setrlimit(RLIMIT_NOFILE, &original);
            const bool written_again = write(2);
            raised.give();
            return written_again;
        });
        const std::uint64_t drawn_before = testing::last_turn_drawn(turns);
        ASSERT_TRUE(at_limit.wait());
        const std::uint64_t drawn_at_limit = testing::last_turn_drawn(turns);
        {
            auto turn = platform::QueuedTurn::wait_for_turn(turns, std::chrono::seconds(20));
            ASSERT_TRUE(turn.has_value());
            EXPECT_TRUE(turn->came_in_order());
        }
        checked.give();
        ASSERT_TRUE(raised.wait());
        const std::uint64_t drawn_after_raise = testing::last_turn_drawn(turns);
        EXPECT_EQ(exit_code(writer), 0) << told_failure();
        if (!c.written_before)
            EXPECT_EQ(drawn_at_limit - drawn_before, c.numbers_drawn_at_the_limit);
        else
            EXPECT_GE(drawn_at_limit, c.numbers_drawn_at_the_limit);
        EXPECT_EQ(drawn_after_raise, drawn_at_limit + 2) << "the other process's turn and the raised write's";
        EXPECT_EQ(count("who = 'limited'"), c.written_before ? 3 : 2);
        auto db = open();
        EXPECT_EQ(MUST(query_row(db, "PRAGMA integrity_check", [](const Row& row) { return row.text(0); })), "ok");
        ASSERT_TRUE(db.execute("DELETE FROM marks"));
    }
}

}  // namespace
}  // namespace tovik::store
