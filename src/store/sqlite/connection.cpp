#include "store/sqlite/connection.h"

#include <atomic>

#include <sqlite3.h>

#include "platform/folders.h"

namespace tovik::store {

namespace {

std::atomic<int> busy_timeout_ms = 5000;

}  // namespace

void set_busy_timeout_for_tests(std::chrono::milliseconds timeout) {
    busy_timeout_ms.store(static_cast<int>(timeout.count()));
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
    Database database = TRY(Database::open_with_flags(path, flags));
    if (sqlite3_busy_timeout(database.handle(), busy_timeout_ms.load()) != SQLITE_OK)
        return fail(message_from(database.handle()));
    TRY(database.execute_batch("PRAGMA foreign_keys = ON;"));
    return database;
}

Result<Database> open_database() {
    return open_database_at(TRY(database_file_path()), OpenMode::ReadWrite);
}

}  // namespace tovik::store
