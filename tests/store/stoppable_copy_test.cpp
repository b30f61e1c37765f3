// The compact copy of a store that a backup makes: the live store is read only while its
// pages are copied, and the program's own writers wait for the copy's slices of their turns
// meanwhile, so a writer of the program keeps the log within its limit; a writer in another
// process that outruns the copy meets a read that lets go of the log, and the copy starts
// again from the store as it then stands; a stop asked between the steps of either part ends
// the copy and leaves nothing of it.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/stoppable_copy.h"
#include "store/temp_folder.h"
#include "store/test_database.h"

namespace tovik::store {
namespace {

namespace fs = std::filesystem;

// What the stops of these tests look at and note; set before each copy.
struct StopState {
    fs::path store;
    fs::path copy;
    int calls = 0;
    int stop_at_call = 0;       // a stop asked at this call (0: none)
    bool stop_once_compacting = false;
    int write_at_call = 0;      // another process writes while the copy's read is held (0: none)
    std::chrono::milliseconds slow_page_steps{0};  // each look while the pages are copied waits so long
    int slowed = 0;             // looks that waited so
    std::vector<std::uintmax_t> log_sizes;
};
StopState g_stop;

std::uintmax_t log_size() {
    std::error_code error;
    const auto size = fs::file_size(g_stop.store.string() + "-wal", error);
    return error ? 0 : size;
}

// In a process of its own, as another program's writer (through SQLite alone, so it takes
// none of the program's writers' turns): commits 80 MiB of rows, one 64 KiB row a
// transaction, with the program's log settings.
void write_beside_the_copy(const fs::path& store) {
    const pid_t writer = ::fork();
    if (writer == 0) {
        sqlite3* connection = nullptr;
        bool written = sqlite3_open(store.c_str(), &connection) == SQLITE_OK &&
                       sqlite3_exec(connection, "PRAGMA busy_timeout = 5000; PRAGMA journal_size_limit = 16777216",
                                    nullptr, nullptr, nullptr) == SQLITE_OK;
        for (int row = 0; written && row < 1280; ++row)
            written = sqlite3_exec(connection, "INSERT INTO filler(body) VALUES(randomblob(65536))", nullptr, nullptr,
                                   nullptr) == SQLITE_OK;
        sqlite3_close(connection);
        ::_exit(written ? 0 : 1);
    }
    int status = 0;
    ::waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

bool look_at_the_copy() {
    ++g_stop.calls;
    if (g_stop.calls == g_stop.write_at_call)
        write_beside_the_copy(g_stop.store);
    g_stop.log_sizes.push_back(log_size());
    // The copy's file is made as its compaction begins: until then the pages are copied.
    if (g_stop.slow_page_steps.count() > 0 && !fs::exists(g_stop.copy) && g_stop.slowed < 60) {
        ++g_stop.slowed;
        std::this_thread::sleep_for(g_stop.slow_page_steps);
    }
    if (g_stop.stop_once_compacting && fs::exists(g_stop.copy))
        return true;
    return g_stop.calls == g_stop.stop_at_call;
}

class StoppableCopy : public ::testing::Test {
protected:
    void SetUp() override {
        MUST(db.execute_batch("CREATE TABLE filler(id INTEGER PRIMARY KEY, body BLOB NOT NULL)"));
        MUST(use_write_ahead_log(db));
        // About 24 MiB, so that the copy of its pages takes several steps, and small rows
        // with an index, so that its compaction takes many steps of SQLite's machine.
        MUST(db.execute_batch("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 384) "
                              "INSERT INTO filler(body) SELECT randomblob(65536) FROM n"));
        MUST(db.execute_batch("CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT NOT NULL);"
                              "CREATE INDEX notes_text ON notes(text);"
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                              "INSERT INTO notes(text) SELECT hex(randomblob(8)) FROM n"));
        (void)MUST(checkpoint_write_ahead_log(path, k_idle_checkpoint_wait));
        g_stop = StopState{path, copy};
    }
    void TearDown() override { close_idle_connections(); }

    Database live() { return MUST(Database::open_with_flags(path, SQLITE_OPEN_READONLY)); }
    std::int64_t rows_in(const fs::path& file) {
        auto connection = MUST(Database::open_with_flags(file, SQLITE_OPEN_READONLY));
        return MUST(query_integer(connection, "SELECT count(*) FROM filler"));
    }

    testing::TempFolder folder;
    fs::path path = folder / "tovik.sqlite";
    fs::path pages = folder / "pages.sqlite";
    fs::path copy = folder / "copy.sqlite";
    Database db = testing::create_database(path);
};

TEST_F(StoppableCopy, AWriterThatOutrunsTheCopyMeetsAReadThatLetsGoAndTheCopyStartsAgain) {
    g_stop.write_at_call = 1;
    auto reading = live();
    ASSERT_TRUE(copy_store_compactly(reading, pages, copy, look_at_the_copy));

    // The writer pushed the log past the bound while the first read held it ...
    const auto largest = *std::ranges::max_element(g_stop.log_sizes);
    EXPECT_GT(largest, static_cast<std::uintmax_t>(k_copy_log_bound_bytes));
    // ... the copy let go, the log went back within its limit, and the copy that was made is
    // of the store after the writer's rows, which the first read could not see.
    EXPECT_LE(g_stop.log_sizes.back(), static_cast<std::uintmax_t>(k_write_ahead_log_limit_bytes));
    EXPECT_EQ(rows_in(copy), 384 + 1280);
    EXPECT_FALSE(fs::exists(pages));
    auto copied = MUST(Database::open_with_flags(copy, SQLITE_OPEN_READONLY));
    EXPECT_EQ(MUST(query_row(copied, "PRAGMA integrity_check", [](const Row& row) { return row.text(0); })), "ok");
    // The copy is in the form VACUUM INTO writes: a rollback journal's, with nothing beside it.
    EXPECT_EQ(MUST(query_row(copied, "PRAGMA journal_mode", [](const Row& row) { return row.text(0); })), "delete");
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        EXPECT_FALSE(fs::exists(copy.string() + suffix)) << suffix;
}

// A writer of the program's own (its writes take the writers' turns) that commits 64 KiB
// rows as fast as it can, in a process of its own, from before the copy to after it, while
// each step of the page copy is slowed to a tenth of a second (a large store on a busy
// disk): the copy takes the writers' turns in slices while it reads, so the log stays within
// its limit and the copy is made at its first read, and the writer still commits between
// the slices.
TEST_F(StoppableCopy, ATurnTakingWriterBesideASlowCopyKeepsTheLogWithinItsLimit) {
    const fs::path stop_writing = folder / "stop-writing";
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        auto work = [&]() -> Result<> {
            auto connection = TRY(open_database_at(path, OpenMode::ReadWrite));
            TRY(connection.execute("INSERT INTO filler(body) VALUES(randomblob(65536))"));
            if (::write(started[1], "y", 1) != 1)
                return fail("The test went away.");
            while (!fs::exists(stop_writing))
                TRY(connection.execute("INSERT INTO filler(body) VALUES(randomblob(65536))"));
            return {};
        };
        ::_exit(work() ? 0 : 1);
    }
    // The writer is ended however the test ends.
    struct Ended {
        pid_t pid;
        ~Ended() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } const writer_ends{writer};
    char signal = 0;
    ASSERT_EQ(::read(started[0], &signal, 1), 1);
    g_stop.slow_page_steps = std::chrono::milliseconds(100);
    auto reading = live();
    const Result<> made = copy_store_compactly(reading, pages, copy, look_at_the_copy);
    { std::ofstream(stop_writing) << ""; }
    ASSERT_TRUE(made) << made.error();

    ASSERT_GE(g_stop.slowed, 5);
    std::string sizes;
    for (const std::uintmax_t size : g_stop.log_sizes)
        sizes += std::to_string(size / 1024) + " ";
    EXPECT_LE(*std::ranges::max_element(g_stop.log_sizes), static_cast<std::uintmax_t>(k_write_ahead_log_limit_bytes))
        << sizes;
    // The writer committed between the slices: the store holds rows the copy's read did not see.
    EXPECT_GT(rows_in(path) - rows_in(copy), 3);
    auto copied = MUST(Database::open_with_flags(copy, SQLITE_OPEN_READONLY));
    EXPECT_EQ(MUST(query_row(copied, "PRAGMA integrity_check", [](const Row& row) { return row.text(0); })), "ok");
}

TEST_F(StoppableCopy, AStopBetweenStepsEndsTheCopyAndLeavesNothingOfIt) {
    struct Case {
        const char* name;
        int stop_at_call;
        bool once_compacting;
    } const cases[] = {
        {"while the pages are copied", 2, false},
        {"while the copy is compacted", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_stop = StopState{path, copy};
        g_stop.stop_at_call = c.stop_at_call;
        g_stop.stop_once_compacting = c.once_compacting;
        auto reading = live();
        auto copied = copy_store_compactly(reading, pages, copy, look_at_the_copy);
        ASSERT_FALSE(copied);
        EXPECT_TRUE(copied.error().is(ErrorKind::closing));
        EXPECT_EQ(copied.error(), work_stopped_text);
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            EXPECT_FALSE(fs::exists(pages.string() + suffix)) << suffix;
        // The live store's read ended with the copy: a writer checkpoints its whole log.
        MUST(db.execute("INSERT INTO filler(body) VALUES(x'00')"));
        EXPECT_TRUE(MUST(checkpoint_write_ahead_log(path, k_idle_checkpoint_wait)));
        fs::remove(copy);
    }
}

}  // namespace
}  // namespace tovik::store
