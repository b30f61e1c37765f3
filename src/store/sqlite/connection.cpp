#include "store/sqlite/connection.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <sqlite3.h>

#include "platform/folders.h"
#include "platform/held_byte_locks.h"
#include "store/sqlite/busy_timeouts.h"
#include "store/sqlite/connection_pool.h"
#include "store/sqlite/memory_reserve.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/whole_call_wait.h"

namespace tovik::store {

namespace {

std::atomic<int> busy_timeout_ms = 5000;

// Whether this process has opened a connection with the program's settings: a process that
// never did (a tool call of a command that never opens the store) has no use to end.
std::atomic<bool> opened_a_connection = false;

}  // namespace

// The page cache holds up to 32 MiB of pages instead of SQLite's 2 MiB: a read of a long
// list (the task list of a hundred thousand tasks walks 13 MiB of tasks and their order
// index, in several passes) then finds its pages in memory on the next call instead of
// reading each of them from the file again. The memory is taken only as pages are read,
// so a connection that reads little keeps little.
// The library this program is built with syncs every commit by default, but a library
// built with a lower default (NORMAL, which many builds choose for the write-ahead log)
// would let the last commits before a power loss go: FULL is set on every connection so
// that a commit that answered is on the disk whatever library the program meets.
// The log's size limit is a setting of the connection, not of the file, so every
// connection sets it: whichever writer starts the log again cuts it back.
const char* const k_connection_settings =
    "PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL; PRAGMA journal_size_limit = 16777216; "
    "PRAGMA cache_size = -32768;";
static_assert(k_write_ahead_log_limit_bytes == 16777216);

Result<> apply_connection_settings(Database& database, std::chrono::milliseconds busy) {
    opened_a_connection.store(true);
    TRY(set_busy_timeout(database, busy));
    return database.execute_batch(k_connection_settings);
}

namespace {

// The settings an operation may change, set again on a kept connection outside any
// transaction: the busy timeout (a wait of its own, writer_turn.cpp) and the foreign-key
// switch (the upgrade turns it off while it rebuilds tables), the switch set through the
// C interface, without compiling a statement. The other settings are never changed by an
// operation and stay as the connection's opening set them.
Result<> apply_connection_settings_again(Database& database) {
    TRY(set_busy_timeout(database, busy_timeout()));
    int enabled = 0;
    if (sqlite3_db_config(database.handle(), SQLITE_DBCONFIG_ENABLE_FKEY, 1, &enabled) != SQLITE_OK || enabled != 1)
        return fail(message_from(database.handle()));
    return {};
}

}  // namespace

void set_busy_timeout_for_tests(std::chrono::milliseconds timeout) {
    busy_timeout_ms.store(static_cast<int>(timeout.count()));
}

std::chrono::milliseconds busy_timeout() {
    return std::chrono::milliseconds(busy_timeout_ms.load());
}

Result<> set_busy_timeout(Database& database, std::chrono::milliseconds wait) {
    if (!set_connection_busy_timeout(database.handle(), wait))
        return fail(message_from(database.handle()));
    return {};
}

Result<bool> use_write_ahead_log(Database& database, std::chrono::milliseconds wait) {
    auto mode_after = [&](std::string_view sql) -> Result<std::string> {
        Statement statement = TRY(database.prepare(sql));
        if (!TRY(statement.step()))
            return std::string();
        return statement.row().text(0);
    };
    if (TRY(mode_after("PRAGMA journal_mode")) == "wal")
        return true;
    // A short wait of its own: a start must not stay long on a switch that a later start can
    // make as well.
    TRY(set_busy_timeout(database, wait));
    Result<std::string> mode = mode_after("PRAGMA journal_mode = WAL");
    TRY(set_busy_timeout(database, busy_timeout()));
    if (!mode) {
        if (mode.error().kind() == ErrorKind::busy)
            return false;
        return fail(std::move(mode.error()));
    }
    return *mode == "wal";
}

Result<std::filesystem::path> database_file_path() {
    return TRY(platform::app_data_dir()) / "tovik.sqlite";
}

std::filesystem::path store_locks_folder(const std::filesystem::path& data_dir) {
    return platform::real_location_of(data_dir / "tovik.sqlite").parent_path();
}

namespace {

// The byte of the store's shared memory (its "-shm" file) that SQLite's unix files lock for
// writing while a process that is the first to open the shared memory makes it afresh, and
// share once it is made (UNIX_SHM_DMS in SQLite's os_unix.c).
constexpr std::uint64_t k_shared_memory_making_byte = 128;

// A new connection's first read opens the shared memory. While another process is making
// it, SQLite tries again and again for about ten seconds, waiting for no busy timeout, and
// then fails with "locking protocol"; a process stopped in the making (a debugger's stop)
// would keep every first read of every other process waiting so. The connection waits for
// the making as for another connection's lock instead: within its busy timeout (a call's,
// within what is left of its whole wait, whole_call_wait.h), looked at every 5 ms, and then
// fails as busy with SQLite's text. Looked at without opening the file (held_byte_locks.h).
Result<> wait_while_another_process_makes_shared_memory(const Database& database) {
    const char* file = sqlite3_db_filename(database.handle(), "main");
    if (file == nullptr || *file == '\0')
        return {};
    // A look without the memory for its name is not made: SQLite's own tries remain.
    std::filesystem::path shared_memory;
    try {
        shared_memory = std::string(file) + "-shm";
    } catch (const std::bad_alloc&) {
        return {};
    }
    if (!platform::byte_write_locked_by_another_process(shared_memory, k_shared_memory_making_byte))
        return {};
    const auto until = std::chrono::steady_clock::now() + whole_call_wait_left().value_or(busy_timeout());
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!platform::byte_write_locked_by_another_process(shared_memory, k_shared_memory_making_byte))
            return {};
    } while (std::chrono::steady_clock::now() < until);
    return fail(ErrorKind::busy, sqlite3_errstr(SQLITE_BUSY));
}

}  // namespace

Result<Database> open_database_at(const std::filesystem::path& path, OpenMode mode) {
    // A connection belongs to one operation on one thread, so SQLite need not lock it
    // around every call: on a read of thousands of rows those locks cost a tenth of it.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (mode == OpenMode::ReadWriteCreate)
        flags |= SQLITE_OPEN_CREATE;
    // Looked at for a kept connection too: the file may have been given a second name
    // since the connection was opened. The same look tells which file a kept connection
    // must be on.
    if (std::optional<FileIdentity> file = TRY(identity_of_store_file(path))) {
        if (std::optional<Database> kept = take_idle_connection(path, *file)) {
            // A kept connection whose settings cannot be applied again is dropped, and a
            // new one is opened in its place.
            if (apply_connection_settings_again(*kept))
                return std::move(*kept);
        }
    }
    // The file is looked at before and after the open: only a connection known to be on
    // the file now at the path may go back to the pool for it.
    const std::uint64_t generation = pool_generation();
    std::optional<FileIdentity> before = file_identity(path);
    Database database = TRY(Database::open_with_flags(path, flags));
    TRY(wait_while_another_process_makes_shared_memory(database));
    TRY(apply_connection_settings(database, busy_timeout()));
    if (before && file_identity(path) == before)
        database.return_to_pool(PoolPlace{path, *before, generation});
    return database;
}

BriefBusyTimeout::BriefBusyTimeout(Database& database, std::chrono::milliseconds wait) : m_database(database) {
    (void)set_busy_timeout(database, wait);
}

BriefBusyTimeout::~BriefBusyTimeout() { (void)set_busy_timeout(m_database, busy_timeout()); }

Result<bool> write_lock_free_within(const std::filesystem::path& path, std::chrono::milliseconds wait) {
    auto opened = Database::open_with_flags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (!opened)
        return opened.error().is(ErrorKind::busy) ? Result<bool>(false) : fail(opened.error());
    Database database = std::move(*opened);
    TRY(set_busy_timeout(database, wait));
    // Begun without the writers' turn: a look that writes nothing orders no writer
    // (writer_turn.h).
    if (sqlite3_exec(database.handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Error begun = message_from(database.handle());
        return begun.is(ErrorKind::busy) ? Result<bool>(false) : fail(std::move(begun));
    }
    TRY(database.execute_batch("ROLLBACK"));
    return true;
}

Result<bool> checkpoint_write_ahead_log(const std::filesystem::path& path, std::chrono::milliseconds wait) {
    std::filesystem::path log = path;
    log += "-wal";
    auto within_limit = [&] {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(log, error);
        return error || size <= static_cast<std::uintmax_t>(k_write_ahead_log_limit_bytes);
    };
    if (!file_identity(path))
        return true;
    Database database = TRY(open_database_at(path, OpenMode::ReadWrite));
    // A passive checkpoint first, which waits for nobody and keeps nobody out: it copies
    // what no reader of an older snapshot still needs. Only when that was the whole log does
    // TRUNCATE follow, which takes the write lock to empty the log file and so keeps other
    // writers out while it waits (`wait` at most) for the readers still inside the log.
    // In the rollback-journal mode both do nothing.
    bool copied_whole_log = false;
    {
        Statement passive = TRY(database.prepare("PRAGMA wal_checkpoint(PASSIVE)"));
        if (TRY(passive.step())) {
            const std::int64_t log_frames = TRY(passive.row().integer(1));
            const std::int64_t copied_frames = TRY(passive.row().integer(2));
            copied_whole_log = log_frames > 0 && copied_frames == log_frames;
        }
    }
    if (copied_whole_log) {
        TRY(set_busy_timeout(database, wait));
        Result<> truncated = database.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)");
        TRY(set_busy_timeout(database, busy_timeout()));
        if (!truncated && !truncated.error().is(ErrorKind::busy))
            return fail(std::move(truncated.error()));
    }
    return within_limit();
}

bool checkpoint_idle_store() noexcept {
    try {
        auto path = database_file_path();
        if (!path)
            return true;
        return checkpoint_write_ahead_log(*path, k_idle_checkpoint_wait).value_or(true);
    } catch (const std::bad_alloc&) {
        return true;
    }
}

void end_store_use() noexcept {
    // Once only: a process that ended its use before it left the store (a tool call that
    // recorded a restore) opens no connection after it has left.
    static std::atomic<bool> ended = false;
    if (ended.exchange(true) || !opened_a_connection.load())
        return;
    // Memory may have run out for good after the process's last commit: the last close
    // still copies the log into the store file and removes it, with memory kept for it.
    const MemoryReserveInUse reserve;
    // A checkpoint that cannot be made leaves it to SQLite's own at the last close.
    (void)checkpoint_idle_store();
    // Closing the last connection to the file also lets SQLite remove the emptied log. The
    // end comes after the answer: memory that runs out here (only a forked child's first
    // look at the pool allocates) loses the closing alone, which the process's exit does
    // all the same, and never ends the process by a signal.
    try {
        close_idle_connections();
    } catch (const std::bad_alloc&) {
    }
}

Result<Database> open_database() {
    return open_database_at(TRY(database_file_path()), OpenMode::ReadWrite);
}

}  // namespace tovik::store
