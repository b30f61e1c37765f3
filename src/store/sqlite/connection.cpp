#include "store/sqlite/connection.h"

#include <atomic>
#include <optional>
#include <utility>

#include <sqlite3.h>

#include "platform/folders.h"
#include "store/sqlite/connection_pool.h"
#include "store/sqlite/statement.h"

namespace tovik::store {

namespace {

std::atomic<int> busy_timeout_ms = 5000;

}  // namespace

// The page cache holds up to 32 MiB of pages instead of SQLite's 2 MiB: a read of a long
// list (the task list of a hundred thousand tasks walks 13 MiB of tasks and their order
// index, in several passes) then finds its pages in memory on the next call instead of
// reading each of them from the file again. The memory is taken only as pages are read,
// so a connection that reads little keeps little.
// In write-ahead-log mode SQLite's default would let the last commits before a power loss
// go; FULL syncs the log at every commit, as the rollback journal is synced.
const char* const k_connection_settings =
    "PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL; PRAGMA cache_size = -32768;";

namespace {

// The settings every connection starts its operation with, on a new connection and on a
// kept one alike (an operation may have changed either).
Result<> apply_connection_settings(Database& database) {
    if (sqlite3_busy_timeout(database.handle(), busy_timeout_ms.load()) != SQLITE_OK)
        return fail(message_from(database.handle()));
    return database.execute_batch(k_connection_settings);
}

// The same settings on a kept connection, outside any transaction: the foreign-key switch
// that the pragma sets is set through the C interface, without compiling a statement.
Result<> apply_connection_settings_again(Database& database) {
    if (sqlite3_busy_timeout(database.handle(), busy_timeout_ms.load()) != SQLITE_OK)
        return fail(message_from(database.handle()));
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

Result<bool> use_write_ahead_log(Database& database) {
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
    constexpr int switch_wait_ms = 1000;
    if (sqlite3_busy_timeout(database.handle(), switch_wait_ms) != SQLITE_OK)
        return fail(message_from(database.handle()));
    Result<std::string> mode = mode_after("PRAGMA journal_mode = WAL");
    if (sqlite3_busy_timeout(database.handle(), busy_timeout_ms.load()) != SQLITE_OK)
        return fail(message_from(database.handle()));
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

Result<Database> open_database_at(const std::filesystem::path& path, OpenMode mode) {
    // A connection belongs to one operation on one thread, so SQLite need not lock it
    // around every call: on a read of thousands of rows those locks cost a tenth of it.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (mode == OpenMode::ReadWriteCreate)
        flags |= SQLITE_OPEN_CREATE;
    if (std::optional<Database> kept = take_idle_connection(path)) {
        // A kept connection whose settings cannot be applied again is dropped, and a new
        // one is opened in its place.
        if (apply_connection_settings_again(*kept))
            return std::move(*kept);
    }
    // The file is looked at before and after the open: only a connection known to be on
    // the file now at the path may go back to the pool for it.
    const std::uint64_t generation = pool_generation();
    std::optional<FileIdentity> before = file_identity(path);
    Database database = TRY(Database::open_with_flags(path, flags));
    TRY(apply_connection_settings(database));
    if (before && file_identity(path) == before)
        database.return_to_pool(PoolPlace{path, *before, generation});
    return database;
}

Result<bool> write_lock_free_within(const std::filesystem::path& path, std::chrono::milliseconds wait) {
    auto opened = Database::open_with_flags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (!opened)
        return opened.error().is(ErrorKind::busy) ? Result<bool>(false) : fail(opened.error());
    Database database = std::move(*opened);
    if (sqlite3_busy_timeout(database.handle(), static_cast<int>(wait.count())) != SQLITE_OK)
        return fail(message_from(database.handle()));
    if (auto begun = database.execute_batch("BEGIN IMMEDIATE"); !begun)
        return begun.error().is(ErrorKind::busy) ? Result<bool>(false) : fail(begun.error());
    TRY(database.execute_batch("ROLLBACK"));
    return true;
}

Result<Database> open_database() {
    return open_database_at(TRY(database_file_path()), OpenMode::ReadWrite);
}

}  // namespace tovik::store
