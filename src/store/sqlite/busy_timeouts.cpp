#include "store/sqlite/busy_timeouts.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace tovik::store {

namespace {

struct Record {
    sqlite3* connection = nullptr;
    int timeout_ms = 0;
    // Whether the program has set the timeout: until then it is asked.
    bool set = false;
    // Set for good once a statement that sets the timeout was compiled on the connection.
    bool set_by_a_statement = false;
};

std::mutex g_records_mutex;
std::vector<Record> g_records;  // guarded by g_records_mutex; one per open connection

// Requires: g_records_mutex is held.
Record* record_of(sqlite3* connection) {
    auto found = std::ranges::find(g_records, connection, &Record::connection);
    return found != g_records.end() ? &*found : nullptr;
}

// The authorizer of every registered connection: it allows everything, and only notes a
// statement that sets the busy timeout ("PRAGMA busy_timeout = n", in any case, of any
// schema). A pragma that only reads the timeout gives no value and changes nothing.
int note_busy_timeout_pragma(void* connection, int action, const char* name, const char* value, const char*,
                             const char*) {
    if (action == SQLITE_PRAGMA && name != nullptr && value != nullptr && sqlite3_stricmp(name, "busy_timeout") == 0) {
        std::lock_guard lock(g_records_mutex);
        if (Record* record = record_of(static_cast<sqlite3*>(connection)))
            record->set_by_a_statement = true;
    }
    return SQLITE_OK;
}

// The timeout as SQLite answers it: the pragma, compiled afresh, since a compiled one keeps
// the value it was compiled with.
std::optional<std::chrono::milliseconds> asked_busy_timeout(sqlite3* connection) noexcept {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, "PRAGMA busy_timeout", -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return std::nullopt;
    }
    std::optional<std::chrono::milliseconds> timeout;
    if (sqlite3_step(statement) == SQLITE_ROW)
        timeout = std::chrono::milliseconds(sqlite3_column_int64(statement, 0));
    sqlite3_finalize(statement);
    return timeout;
}

}  // namespace

void register_busy_timeout_of(sqlite3* connection) noexcept {
    if (connection == nullptr)
        return;
    try {
        std::lock_guard lock(g_records_mutex);
        if (Record* stale = record_of(connection))
            *stale = Record{connection};
        else
            g_records.push_back(Record{connection});
    } catch (const std::bad_alloc&) {
        return;
    }
    // Set after the record exists, so that no pragma compiled on the connection goes unseen.
    sqlite3_set_authorizer(connection, note_busy_timeout_pragma, connection);
}

void forget_busy_timeout_of(sqlite3* connection) noexcept {
    std::lock_guard lock(g_records_mutex);
    std::erase_if(g_records, [&](const Record& record) { return record.connection == connection; });
}

bool set_connection_busy_timeout(sqlite3* connection, std::chrono::milliseconds timeout) noexcept {
    const int timeout_ms = static_cast<int>(timeout.count());
    // Set outside the records' lock, which the authorizer takes while SQLite holds the
    // connection's own: a connection is used by one thread at a time, so nobody asks for its
    // record in between.
    if (sqlite3_busy_timeout(connection, timeout_ms) != SQLITE_OK)
        return false;
    std::lock_guard lock(g_records_mutex);
    // SQLite takes a timeout below nothing for none.
    if (Record* record = record_of(connection)) {
        record->timeout_ms = std::max(timeout_ms, 0);
        record->set = true;
    }
    return true;
}

std::optional<std::chrono::milliseconds> connection_busy_timeout(sqlite3* connection) noexcept {
    {
        std::lock_guard lock(g_records_mutex);
        if (const Record* record = record_of(connection); record != nullptr && record->set && !record->set_by_a_statement)
            return std::chrono::milliseconds(record->timeout_ms);
    }
    return asked_busy_timeout(connection);
}

}  // namespace tovik::store
