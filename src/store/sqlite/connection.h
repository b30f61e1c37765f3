#pragma once
// Where the database file lives and how every connection to it is opened.

#include <chrono>
#include <filesystem>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::store {

enum class OpenMode {
    // Every ordinary connection: a missing file is an error, never created.
    ReadWrite,
    // The start-up connection only: creates the file when it is missing.
    ReadWriteCreate,
};

// The application data directory joined with "tovik.sqlite". Fails only with the data
// directory's own text ("Could not locate the application data directory").
Result<std::filesystem::path> database_file_path();

// Sets how long connections opened from now on wait for another connection's write lock
// before a statement fails as busy (5 seconds unless changed). For tests that hold the
// lock on purpose and need not wait 5 seconds for each failure. Any thread.
void set_busy_timeout_for_tests(std::chrono::milliseconds timeout);

// How long connections opened now wait for another connection's write lock: 5 seconds
// unless a test changed it. Any thread.
std::chrono::milliseconds busy_timeout();

// The settings a new connection runs first, as SQL: foreign keys on, every commit synced
// to disk before it answers (in either journal mode), and a page cache sized for the reads
// of long lists.
extern const char* const k_connection_settings;

// Opens the file at `path`, sets the busy timeout (5 seconds), then runs
// k_connection_settings. A file that cannot be opened fails with SQLite's message,
// ": " and the path ("unable to open database file: /..."); other failures with
// SQLite's message. The caller owns the connection; any thread may call this.
// The connection may be one an earlier operation dropped (connection_pool.h): it is then
// on the same file, with no transaction or statement left and the settings applied again,
// so it behaves as a new one except that it has read the schema already.
Result<Database> open_database_at(const std::filesystem::path& path, OpenMode mode);

// Whether a write transaction on the existing file at `path` could begin within `wait`,
// on a connection of its own that reads nothing first (no settings, no pool), begun and
// rolled back at once: false when another connection held the store's lock for all of
// `wait` (or kept readers out while the file was opened), true otherwise. Fails with
// SQLite's message for anything else. Any thread.
Result<bool> write_lock_free_within(const std::filesystem::path& path, std::chrono::milliseconds wait);

// Closes every kept idle connection, and makes connections now in use close when they are
// dropped. For whoever changes the store file behind the connections' backs. Any thread.
void close_idle_connections();

// Puts the file of `database` in write-ahead-log mode unless it is in it already. In that
// mode a write never waits for readers and a read never waits for a writer; the mode is kept
// in the file, so from then on every connection of every process uses it, and SQLite keeps
// the file's companions "-wal" and "-shm" beside it while connections are open. The change
// needs the file to itself for a moment: it waits up to a second for the connections of
// other processes, and when they still hold the file it leaves the file as it is and answers
// false (the next start tries again). Answers whether the file is in the mode now; fails
// only with SQLite's text for another failure. Requires: no transaction open on the
// connection.
Result<bool> use_write_ahead_log(Database& database);

// The connection that nearly every operation uses: database_file_path() opened
// read-write, without ever creating the file.
Result<Database> open_database();

}  // namespace tovik::store
