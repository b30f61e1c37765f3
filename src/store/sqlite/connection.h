#pragma once
// Where the database file lives and how every connection to it is opened.

#include <chrono>
#include <cstdint>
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

// The folder in which the store file of the data directory `data_dir` really lies, every
// link followed (the file's own, or its folders'): where the locks lie that keep the
// processes of one store apart (the writers' queue, the store's occupancy and the agent
// questions' lock), so that a process that reaches the store through a linked data folder
// meets the same locks as one in the store's own folder. Never fails. Any thread.
std::filesystem::path store_locks_folder(const std::filesystem::path& data_dir);

// Sets how long connections opened from now on wait for another connection's write lock
// before a statement fails as busy (5 seconds unless changed). For tests that hold the
// lock on purpose and need not wait 5 seconds for each failure. Any thread.
void set_busy_timeout_for_tests(std::chrono::milliseconds timeout);

// How long connections opened now wait for another connection's write lock: 5 seconds
// unless a test changed it. Any thread.
std::chrono::milliseconds busy_timeout();

// Sets how long `database` waits for another connection's write lock from now on. Every
// change of a connection's busy timeout goes through here (or the store's own
// busy_timeouts.h), never through sqlite3_busy_timeout: the writers' turn takes its
// patience from what was set here without asking SQLite again at every write
// (busy_timeouts.h says which changes it notices by itself). Fails with SQLite's text.
Result<> set_busy_timeout(Database& database, std::chrono::milliseconds wait);

// The size the write-ahead log is cut back to whenever SQLite starts it again from its
// beginning (after a checkpoint that copied all of it into the store file): a log that a
// long reader made grow keeps no more than this on the disk once that reader has ended.
inline constexpr std::int64_t k_write_ahead_log_limit_bytes = 16 * 1024 * 1024;

// The settings a new connection runs first, as SQL: foreign keys on, every commit synced
// to disk before it answers (in either journal mode), the write-ahead log's size limit,
// and a page cache sized for the reads of long lists.
extern const char* const k_connection_settings;

// Sets the busy timeout `busy` on `database`, then runs k_connection_settings: for a
// connection opened with Database::open_with_flags that is still to behave as every other
// connection of the program (the agent server's, a restore's). Fails with SQLite's text.
Result<> apply_connection_settings(Database& database, std::chrono::milliseconds busy);

// Opens the file at `path`, sets the busy timeout (5 seconds), then runs
// k_connection_settings. A file that cannot be opened fails with SQLite's message,
// ": " and the path ("unable to open database file: /..."); other failures with
// SQLite's message. The caller owns the connection; any thread may call this.
// The connection may be one an earlier operation dropped (connection_pool.h): it is then
// on the same file, with no transaction or statement left, and its busy timeout and
// foreign-key switch set again (the other settings are kept from its opening: no operation
// changes them), so it behaves as a new one except that it has read the schema already.
Result<Database> open_database_at(const std::filesystem::path& path, OpenMode mode);

// Copies what the write-ahead log of the store at `path` holds into the store file and
// empties the log, waiting at most `wait` for the store's write lock and for the readers
// of older snapshots (another program's long read keeps its part of the log until it
// ends). Answers true when the log is now at most k_write_ahead_log_limit_bytes or gone;
// nothing is done for a store that is missing or not in that mode. Never creates the
// file. For the moments the program is idle: after its commands, after a backup's long
// read, and at its end. Any thread.
Result<bool> checkpoint_write_ahead_log(const std::filesystem::path& path, std::chrono::milliseconds wait);

// How long the idle and final checkpoints wait for the store: short, since a checkpoint
// that empties the log keeps other writers out while it waits for the readers.
inline constexpr std::chrono::milliseconds k_idle_checkpoint_wait{50};

// checkpoint_write_ahead_log for the store at database_file_path(), waiting
// k_idle_checkpoint_wait: false only when its log is still larger than the limit (a
// reader of an older snapshot still needs it), so that the caller tries again later.
// Never fails. Any thread.
bool checkpoint_idle_store() noexcept;

// Ends this process's use of the store at database_file_path(): empties the log
// (checkpoint_write_ahead_log) and closes every kept connection, so that once the last
// process of the program has ended the store file alone holds every commit. Call it as
// the process ends, after its threads have stopped using the store and before it lets go
// of its share of the store's occupancy; calls after the first, and a call in a process
// that never opened a connection with the program's settings, do nothing. Never fails.
void end_store_use() noexcept;

// Whether a write transaction on the existing file at `path` could begin within `wait`,
// on a connection of its own that reads nothing first (no settings, no pool), begun and
// rolled back at once: false when another connection held the store's lock for all of
// `wait` (or kept readers out while the file was opened), true otherwise. Fails with
// SQLite's message for anything else. Any thread.
Result<bool> write_lock_free_within(const std::filesystem::path& path, std::chrono::milliseconds wait);

// The busy timeout of one connection set to `wait` for as long as the object lives, and
// back to busy_timeout() at its end: for work that would rather be left for later than wait
// the whole timeout for another connection's lock (a read's repair of the runs it meets).
// Writes inside it take the writers' turn with that patience too (writer_turn.h). The
// connection must outlive it. Any thread.
class BriefBusyTimeout {
public:
    BriefBusyTimeout(Database& database, std::chrono::milliseconds wait);
    BriefBusyTimeout(const BriefBusyTimeout&) = delete;
    BriefBusyTimeout& operator=(const BriefBusyTimeout&) = delete;
    ~BriefBusyTimeout();

private:
    Database& m_database;
};

// Closes every kept idle connection, and makes connections now in use close when they are
// dropped. For whoever changes the store file behind the connections' backs. Any thread.
void close_idle_connections();

// Puts the file of `database` in write-ahead-log mode unless it is in it already. In that
// mode a write never waits for readers and a read never waits for a writer; the mode is kept
// in the file, so from then on every connection of every process uses it, and SQLite keeps
// the file's companions "-wal" and "-shm" beside it while connections are open. The change
// needs the file to itself for a moment: it waits up to `wait` (a second unless given) for
// the connections of other processes, and when they still hold the file it leaves the
// file as it is and answers false (the next start tries again). Answers whether the file
// is in the mode now; fails only with SQLite's text for another failure. Requires: no transaction open on the
// connection.
Result<bool> use_write_ahead_log(Database& database,
                                 std::chrono::milliseconds wait = std::chrono::seconds(1));

// The connection that nearly every operation uses: database_file_path() opened
// read-write, without ever creating the file.
Result<Database> open_database();

}  // namespace tovik::store
