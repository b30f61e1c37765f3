#include "store/sqlite/connection_pool.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

#include "platform/file_names.h"
#include "platform/this_process.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"

namespace tovik::store {
namespace {

// Enough for the threads that use the store at once (the main thread, the in-order reads
// side by side, the blocking pool's busiest moments, the scheduler, and the callers' own
// threads where their reads are answered: sixteen clients of the page test host asking at
// once), so that reads called together do not each open a connection and read its schema
// anew; each kept connection holds its schema, its statements and, until the program is
// idle, its page cache (release_idle_connection_memory).
constexpr std::size_t k_most_idle_connections = 24;

struct IdleConnection {
    Database connection;
    PoolPlace place;
};

struct Pool {
    std::mutex mutex;
    std::deque<IdleConnection> idle;  // guarded by mutex; the most recently kept last
    pid_t owner = platform::this_process_id();         // guarded by mutex
};

// Requires: the pool's mutex is held. A child process made by fork() inherits the parent's
// idle connections, which it must neither use nor close: SQLite's locks belong to the
// process that took them. The child forgets them (their memory stays with it) and
// starts a pool of its own.
std::deque<IdleConnection>& idle_of_this_process(Pool& pool) {
    if (pool.owner != platform::this_process_id()) {
        new std::deque<IdleConnection>(std::move(pool.idle));
        pool.idle.clear();
        pool.owner = platform::this_process_id();
    }
    return pool.idle;
}

// Never destroyed: a thread still dropping a connection while the process exits must not
// meet a destroyed pool. The kept connections hold no lock, so nothing is lost at exit.
Pool& pool() {
    static Pool* const instance = new Pool;
    return *instance;
}

std::atomic<std::uint64_t> generation = 0;

// True when nothing of the last operation is left on the connection: every statement it
// prepared is back in its cache, no statement compiled on it is reading, and it has no
// temporary objects, so the next operation sees what a new connection would see. Other
// statements may stay compiled on it without being ours: the full-text index keeps
// statements of its own on a connection that has read or written it (a result saved
// writes it through a trigger), reset between its uses, as SQLite keeps the schema it has
// read.
bool is_clean(Database& connection) {
    if (connection.held_statement_count() != 0)
        return false;
    for (sqlite3_stmt* statement = sqlite3_next_stmt(connection.handle(), nullptr); statement != nullptr;
         statement = sqlite3_next_stmt(connection.handle(), statement))
        if (sqlite3_stmt_busy(statement))
            return false;
    // SQLite opens the temporary database only for a statement that names its schema (a
    // temporary object's creation among them), and until then answers it no file name: a
    // connection that never opened it holds no temporary object, and is not asked.
    if (sqlite3_db_filename(connection.handle(), "temp") == nullptr)
        return true;
    auto temporary = connection.prepare("SELECT EXISTS(SELECT 1 FROM temp.sqlite_master)");
    if (!temporary || !temporary->step().value_or(false))
        return false;
    return temporary->row().integer(0).value_or(1) == 0;
}

}  // namespace

namespace {

// The store's files are looked at without their times (platform/file_names.h): a look at
// every connection's hand-over must not make the next commit write an inode as well.
std::optional<platform::FileNames> regular_file_names(const std::filesystem::path& path) {
    std::optional<platform::FileNames> names = platform::file_names_of(path, platform::LastLink::followed);
    if (!names || names->kind != platform::FileKind::regular)
        return std::nullopt;
    return names;
}

FileIdentity identity_of(const platform::FileNames& names) { return FileIdentity{names.device, names.inode}; }

}  // namespace

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    std::optional<platform::FileNames> names = regular_file_names(path);
    if (!names)
        return std::nullopt;
    return identity_of(*names);
}

Result<std::optional<FileIdentity>> identity_of_store_file(const std::filesystem::path& path) {
    std::optional<platform::FileNames> names = regular_file_names(path);
    if (!names)
        return std::optional<FileIdentity>{};
    if (names->links > 1)
        return fail(store_with_second_name_text(path));
    TRY(refuse_store_companions_with_second_name(path));
    return std::optional<FileIdentity>(identity_of(*names));
}

std::uint64_t pool_generation() { return generation.load(); }

std::optional<Database> take_idle_connection(const std::filesystem::path& path, const FileIdentity& file) {
    const std::uint64_t current = pool_generation();
    std::vector<IdleConnection> stale;
    std::optional<Database> taken;
    {
        std::lock_guard lock(pool().mutex);
        auto& idle = idle_of_this_process(pool());
        for (auto entry = idle.end(); entry != idle.begin();) {
            --entry;
            if (entry->place.path != path)
                continue;
            if (entry->place.file != file || entry->place.generation != current) {
                stale.push_back(std::move(*entry));
                entry = idle.erase(entry);
                continue;
            }
            if (!taken) {
                entry->connection.return_to_pool(std::move(entry->place));
                taken.emplace(std::move(entry->connection));
                entry = idle.erase(entry);
            }
        }
    }
    // Connections to a replaced file close here, outside the lock.
    stale.clear();
    return taken;
}

void keep_idle_connection(Database connection, PoolPlace place) {
    if (!connection.is_autocommit()) {
        // An operation that ended with its transaction open failed half way: its work is
        // rolled back, and the connection is not trusted with another operation.
        (void)connection.execute_batch("ROLLBACK");
        return;
    }
    if (place.generation != pool_generation() || !is_clean(connection))
        return;
    std::optional<IdleConnection> evicted;
    {
        std::lock_guard lock(pool().mutex);
        auto& idle = idle_of_this_process(pool());
        idle.push_back(IdleConnection{std::move(connection), std::move(place)});
        if (idle.size() > k_most_idle_connections) {
            evicted.emplace(std::move(idle.front()));
            idle.pop_front();
        }
    }
}

void release_idle_connection_memory() noexcept {
    std::lock_guard lock(pool().mutex);
    if (pool().owner != platform::this_process_id())
        return;
    for (IdleConnection& kept : pool().idle)
        sqlite3_db_release_memory(kept.connection.handle());
}

// Closes them one at a time, each outside the lock, without allocating: this runs as the
// process ends, after its answer, where an allocation that failed would end it by a signal
// (a new deque allocates its first block at once).
void close_idle_connections() {
    generation.fetch_add(1);
    for (;;) {
        std::optional<IdleConnection> closing;
        {
            std::lock_guard lock(pool().mutex);
            auto& idle = idle_of_this_process(pool());
            if (idle.empty())
                return;
            closing.emplace(std::move(idle.back()));
            idle.pop_back();
        }
    }
}

}  // namespace tovik::store
