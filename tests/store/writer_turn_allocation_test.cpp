// A write through the writers' turn with each of its allocations failed once in turn (those
// of `operator new` and of SQLite alike), where the turn's kept opens and the connections'
// busy-timeout records are used: the first write of a process, which opens the queue's files
// and keeps them; a later one, which uses the kept open again; one after `turns` was
// replaced, which opens the new file; and one on a connection opened and given its timeout
// in the same work. Each failure answers the memory sentence or throws std::bad_alloc; it
// leaves no turn and no write lock held (another process draws in order and writes at once),
// no file open that the process does not use (its next write leaves it with the same open
// files as a process where nothing failed), and the connection's recorded timeout is the one
// SQLite answers. Each allocation is failed in a process of its own, so that every one starts
// as a process does, with no opens kept.

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/fail_once_allocation.h"
#include "platform/test_environment.h"
#include "platform/turn_queue.h"
#include "store/sqlite/busy_timeouts.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/transaction.h"
#include "support/out_of_memory.h"

namespace tovik::store {
namespace {

using namespace std::chrono_literals;

// What the process does before the swept work, and what that work is.
enum class Before {
    nothing,          // the swept work is the process's first write
    one_write,        // the process wrote once, and keeps its opens of the queue's files
    turns_replaced,   // as one_write, and `turns` was then replaced by a new file
};

// How the swept work writes: in an immediate transaction (whose beginning takes the turn),
// or with one statement outside any transaction (whose first step takes it).
enum class WriteForm { transaction, statement };

struct SweepCase {
    const char* name;
    Before before;
    // Whether the swept work opens the connection and sets its busy timeout itself.
    bool opens_connection;
    WriteForm form;
};
// A case prints as its name, so that CTest knows it by the same name in every build.
void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }

constexpr SweepCase k_cases[] = {
    {"TheFirstWriteOfAProcess", Before::nothing, false, WriteForm::transaction},
    {"ALaterWriteThatUsesTheKeptOpen", Before::one_write, false, WriteForm::transaction},
    {"AWriteAfterTurnsWasReplaced", Before::turns_replaced, false, WriteForm::transaction},
    {"AConnectionOpenedGivenItsTimeoutAndWrittenThrough", Before::nothing, true, WriteForm::transaction},
    {"TheFirstWriteOfAProcessOutsideATransaction", Before::nothing, false, WriteForm::statement},
    {"AWriteOutsideATransactionAfterTurnsWasReplaced", Before::turns_replaced, false, WriteForm::statement},
};

constexpr auto k_recorded_timeout = 1234ms;

// The files the process holds open, one line each, in order: pipes and other unnamed files by
// their kind alone, so that two processes doing the same work list the same.
std::string open_files() {
    std::vector<std::string> names;
    DIR* listing = ::opendir("/proc/self/fd");
    if (listing == nullptr)
        return "no listing";
    const int own = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.' || std::stoi(entry->d_name) == own)
            continue;
        char target[4096];
        const ssize_t length =
            ::readlink((std::string("/proc/self/fd/") + entry->d_name).c_str(), target, sizeof target - 1);
        std::string name = length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "?";
        if (const std::size_t kind = name.find(":["); kind != std::string::npos)
            name.erase(kind);
        names.push_back(std::move(name));
    }
    ::closedir(listing);
    std::ranges::sort(names);
    std::string listed;
    for (const std::string& name : names)
        listed += name + "\n";
    return listed;
}

// Runs `work` in a forked child and answers what it wrote to its pipe, or how it ended.
template <class Work>
std::string in_child(Work work, std::chrono::seconds bound = 60s) {
    int ends[2];
    if (::pipe(ends) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        std::string said;
        try {
            said = work();
        } catch (...) {
            said = "threw from the test's own work";
        }
        (void)!::write(ends[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string said;
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd readable{ends[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) != 1) {
            said += "(no end within the bound)";
            ::kill(child, SIGKILL);
            break;
        }
        char bytes[4096];
        const ssize_t count = ::read(ends[0], bytes, sizeof bytes);
        if (count <= 0)
            break;
        said.append(bytes, static_cast<std::size_t>(count));
    }
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        said += "(ended by signal " + std::to_string(WTERMSIG(status)) + ")";
    return said;
}

// Another process's turn and write: "" when its draw came in order and its write took the
// write lock at once, else what happened.
std::string another_process_writes(const std::filesystem::path& store_file, const std::filesystem::path& turns) {
    return in_child(
        [&]() -> std::string {
            auto turn = platform::QueuedTurn::wait_for_turn(turns, 20s);
            if (!turn)
                return "another process had no turn";
            if (!turn->came_in_order())
                return "another process's turn did not come in order";
            sqlite3* other = nullptr;
            if (sqlite3_open_v2(store_file.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
                return "another process could not open the store";
            const int begun = sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO t VALUES (0); COMMIT", nullptr,
                                           nullptr, nullptr);
            sqlite3_close(other);
            return begun == SQLITE_OK ? "" : "another process found the write lock held";
        },
        40s);
}

// The rows of the store's table, counted on a connection of its own.
std::int64_t row_count(const std::filesystem::path& store_file) {
    sqlite3* reader = nullptr;
    sqlite3_stmt* statement = nullptr;
    std::int64_t rows = -1;
    if (sqlite3_open_v2(store_file.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(reader, "SELECT count(*) FROM t", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        rows = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(reader);
    return rows;
}

Result<> write_one(Database& database, WriteForm form = WriteForm::transaction) {
    if (form == WriteForm::statement)
        return database.execute("INSERT INTO t VALUES (1)");
    Transaction transaction = TRY(Transaction::begin(database, TransactionKind::Immediate));
    TRY(database.execute("INSERT INTO t VALUES (1)"));
    return transaction.commit();
}

// The busy timeout as SQLite answers it, asked outside the records.
std::optional<std::int64_t> timeout_sqlite_answers(sqlite3* connection) {
    sqlite3_stmt* statement = nullptr;
    std::optional<std::int64_t> answer;
    if (sqlite3_prepare_v2(connection, "PRAGMA busy_timeout", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        answer = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return answer;
}

class WriterTurnUnderFailingAllocation : public ::testing::TestWithParam<SweepCase> {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(tovik::testing::count_library_allocations()); }

    void SetUp() override {
        m_store = m_home.path() / "t.sqlite";
        m_turns = m_home.path() / ".t.sqlite.writer-turns";
        sqlite3* made = nullptr;
        ASSERT_EQ(sqlite3_open(m_store.c_str(), &made), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(made, "PRAGMA journal_mode=WAL; CREATE TABLE t(x INTEGER)", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(made);
    }

    // The sweep's process with the `nth` allocation of the swept work failing (0: none): ""
    // when all is as it must be, else what was not, and after "files:" the files it then
    // holds open.
    std::string swept_process(const SweepCase& c, std::uint64_t nth) {
        std::optional<Database> connection;
        if (!c.opens_connection)
            connection.emplace(MUST(open_database_at(m_store, OpenMode::ReadWrite)));
        if (c.before != Before::nothing)
            MUST(write_one(*connection));
        if (c.before == Before::turns_replaced) {
            std::ofstream(m_turns / "turns.new").put('\0');
            std::filesystem::rename(m_turns / "turns.new", m_turns / "turns");
        }
        const std::int64_t rows_before = row_count(m_store);

        std::string answer;
        tovik::testing::fail_allocation_once(nth);
        try {
            Result<> written = [&]() -> Result<> {
                if (c.opens_connection) {
                    connection.emplace(TRY(open_database_at(m_store, OpenMode::ReadWrite)));
                    TRY(set_busy_timeout(*connection, k_recorded_timeout));
                }
                return write_one(*connection, c.form);
            }();
            answer = written ? "ok" : std::string(written.error());
        } catch (const std::bad_alloc&) {
            answer = "bad_alloc";
        }
        const bool failed = tovik::testing::allocation_failed();
        tovik::testing::fail_allocation_once(0);

        std::string wrong;
        if (answer != "ok" && answer != "bad_alloc" && answer != k_out_of_memory_text)
            wrong += "answered " + answer + "; ";
        if (!connection)
            connection.emplace(MUST(open_database_at(m_store, OpenMode::ReadWrite)));
        if (const auto recorded = connection_busy_timeout(connection->handle());
            !recorded || recorded->count() != timeout_sqlite_answers(connection->handle()))
            wrong += "the recorded busy timeout is not SQLite's; ";
        if (!connection->is_autocommit())
            wrong += "the connection was left inside a transaction; ";
        if (std::string other = another_process_writes(m_store, m_turns); !other.empty())
            wrong += other + "; ";
        const std::int64_t rows_after_failure = row_count(m_store);
        if (Result<> next = write_one(*connection); !next)
            wrong += "the next write answered " + std::string(next.error()) + "; ";
        // The swept write wrote its row when it answered, and one or none when it failed;
        // the other process wrote one.
        const std::int64_t written_rows = rows_after_failure - rows_before - 1;
        if (answer == "ok" ? written_rows != 1 : written_rows != 0 && written_rows != 1)
            wrong += "the swept write left " + std::to_string(written_rows) + " rows; ";
        if (row_count(m_store) != rows_after_failure + 1)
            wrong += "the next write did not write its row; ";
        return std::string(failed ? "failed\n" : "") + wrong + "\nfiles:\n" + open_files();
    }

    tovik::testing::TemporaryDirectory m_home;
    std::filesystem::path m_store;
    std::filesystem::path m_turns;
};

TEST_P(WriterTurnUnderFailingAllocation, EachFailureAnswersAndLeavesNothingHeldOrOpen) {
    const SweepCase& c = GetParam();
    const std::string reference = in_child([&] { return swept_process(c, 0); });
    ASSERT_TRUE(reference.starts_with("\nfiles:\n")) << reference;
    const std::string reference_files = reference.substr(reference.find("files:\n"));
    std::uint64_t swept = 0;
    for (std::uint64_t nth = 1; nth < 20'000; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        const std::string said = in_child([&] { return swept_process(c, nth); });
        const bool failed = said.starts_with("failed\n");
        const std::string body = failed ? said.substr(7) : said;
        const std::size_t files = body.find("files:\n");
        ASSERT_NE(files, std::string::npos) << said;
        EXPECT_EQ(body.substr(0, files), "\n");
        EXPECT_EQ(body.substr(files), reference_files) << "the files held open after the next write";
        if (!failed)
            break;
        ++swept;
    }
    std::printf("%s: %llu allocations failed in turn\n", c.name, static_cast<unsigned long long>(swept));
    EXPECT_GT(swept, 0u);
}

INSTANTIATE_TEST_SUITE_P(Writes, WriterTurnUnderFailingAllocation, ::testing::ValuesIn(k_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovik::store
