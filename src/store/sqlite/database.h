#pragma once
// One SQLite connection owned by one operation: opening, batches, prepared statements.
// This header keeps the SQLite API out of its includers; only the store's own sources
// include sqlite3.h.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "support/result.h"

struct sqlite3;

namespace tovik::store {

class Statement;
class StatementCache;
struct PoolPlace;
struct CommitNotices;

// The connection's most recent failure as an error: SQLite's own message (such as "UNIQUE
// constraint failed: workers.id" or a trigger's RAISE text), of kind ErrorKind::busy when
// SQLite gave it because another connection held the store (SQLITE_BUSY or SQLITE_LOCKED):
// then nothing was written, and the same work can be tried again once that connection
// lets go; of kind ErrorKind::no_room when the disk had no room for a write (SQLITE_FULL, or
// an I/O error whose system error is ENOSPC); of kind ErrorKind::out_of_memory, with the memory
// sentence, when SQLite could not allocate. A file that could not be opened (SQLite's
// can't-open error, met at any statement) is followed by ": " and the store file's path.
// Call it only for a failure.
Error message_from(sqlite3* handle);

class Database;

// The failure of one of this thread's statements on `database` after which SQLite rolled
// back the connection's transaction by itself (memory, a full disk, an I/O error; work that
// went on after such a failure finds its transaction gone), as message_from gave it; nullopt
// when none did since the last forget_failure_that_ended_transaction, or when a transaction
// is open. Answered once. The thread that ran the transaction.
std::optional<Error> failure_that_ended_transaction(const Database& database);

// Forgets that failure, as a transaction begins on `database`. The thread that begins it.
void forget_failure_that_ended_transaction(const Database& database) noexcept;

// Refuses the file at `path` when it has more than one name (a hard link): SQLite keeps a
// store's log, shared memory and locks beside the name it was opened by, so processes that
// reach one file by two names write it without seeing each other and corrupt it, and the
// program's own locks beside the store (turns, occupancy) are split the same way. Links by
// name (symbolic ones) of the store are followed and harmless. The files SQLite opens
// beside the store's real file (refuse_store_companions_with_second_name) are looked at
// too. Fails with store_with_second_name_text naming the file; a missing file passes (it
// is made with one name). Any thread.
Result<> refuse_store_with_second_name(const std::filesystem::path& path);

// Refuses the store at `path` when a file that SQLite opens beside its real file, its log
// ("-wal"), the log's shared memory ("-shm") or its rollback journal ("-journal"), has a
// second name: a hard link, or a symbolic link to a file elsewhere. Such a file is shared
// with another store (a `cp -al` snapshot whose store link alone was broken), whose
// processes would write their commits into this store's log or read its index, and a
// checkpoint of either would lose the other's commits. The same for the files of the
// writers' queue beside the store (writer_turn.h) with a second name. Fails with
// store_with_second_name_text naming that file (for a queue's file, with
// platform::lock_file_with_second_name_text). Any thread.
Result<> refuse_store_companions_with_second_name(const std::filesystem::path& path);

enum class SecondName { hard_link, symbolic_link };

// The files of the store at `path` that have a second name, in the order they are refused:
// the store's own file (a hard link; a symbolic link to it is followed and harmless), the
// files SQLite opens beside its real file, then the files of its writers' queue
// (writer_turn.h; both a hard or a symbolic link). Any thread.
enum class StoreFileKind { store, beside_store, writers_queue };
struct StoreFileWithSecondName {
    std::filesystem::path path;
    SecondName second;
    StoreFileKind kind;
};
std::vector<StoreFileWithSecondName> store_files_with_second_name(const std::filesystem::path& path);

// The refusal of one such file: store_with_second_name_text, or for a file of the writers'
// queue platform::lock_file_with_second_name_text.
std::string second_name_text(const StoreFileWithSecondName& file);

// The sentence of a store whose file `linked` (the store's own, or one SQLite opens beside
// it) has a second name, a hard link or (for a file beside the store) a symbolic link: it
// names that file, says which it is, and says how to copy the folder or the files instead.
std::string store_with_second_name_text(const std::filesystem::path& linked,
                                        SecondName second = SecondName::hard_link);

// An open connection. Move-only; closing happens in the destructor, which also rolls
// back whatever transaction or savepoint the connection still has open. A connection is
// used by one thread at a time and never shared between operations. A connection from
// open_database_at goes back to the pool of idle connections instead of closing when it
// is clean (connection_pool.h); the next operation then finds its schema read.
class Database {
public:
    // Opens the file with SQLite open flags and nothing else: no busy timeout, no
    // pragma. A can't-open failure reads SQLite's message, ": " and the path; any other
    // failure reads SQLite's message. An open that may write a file with more than one
    // name fails with store_with_second_name_text before SQLite sees the file
    // (refuse_store_with_second_name). Prefer open_database_at (connection.h).
    static Result<Database> open_with_flags(const std::filesystem::path& path, int flags);

    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Runs a text of statements separated by ";" one after another, stopping at the
    // first that fails; statements that ran before it keep their effect.
    Result<> execute_batch(std::string_view sql);

    // Prepares one statement, or takes the one this connection compiled from the same
    // text and has finished with. The statement must not outlive this connection.
    Result<Statement> prepare(std::string_view sql);

    // Prepares, runs and finalises one statement without parameters.
    Result<> execute(std::string_view sql);

    // Rows changed by the most recent INSERT, UPDATE or DELETE.
    std::int64_t changes() const;

    // Rows changed by every INSERT, UPDATE or DELETE of this connection since it opened,
    // those of triggers included. A transaction whose count did not move wrote nothing.
    std::int64_t total_changes() const;

    // True when no transaction or savepoint is open.
    bool is_autocommit() const;

    // True when the connection's open transaction holds the write lock (an immediate one, or
    // a deferred one after its first write); a look made inside it is a look under the lock.
    bool holds_write_lock() const;

    // The absolute path of the connection's main database file; empty for a database
    // that lives in memory or in a temporary file.
    std::filesystem::path file_path() const;

    sqlite3* handle() const { return m_handle; }

    // Statements compiled on this connection that nobody holds (kept for reuse).
    std::size_t idle_statement_count() const;

    // Statements prepared through this connection that an owner still holds.
    std::size_t held_statement_count() const;

    // Makes the destructor offer the connection to the pool of idle connections.
    void return_to_pool(PoolPlace place);

    // The work waiting for this connection's open transaction to commit (commit_notices.h),
    // made at the first use (which may throw std::bad_alloc); and the same without making it,
    // nullptr while no notice was ever registered, for a rollback's end, which may run as an
    // exception unwinds and so allocates nothing.
    CommitNotices& commit_notices();
    CommitNotices* existing_commit_notices() noexcept { return m_commit_notices.get(); }

private:
    explicit Database(sqlite3* handle);
    void close();

    sqlite3* m_handle = nullptr;
    std::shared_ptr<StatementCache> m_statements;
    std::unique_ptr<PoolPlace> m_pool_place;
    std::unique_ptr<CommitNotices> m_commit_notices;
};

}  // namespace tovik::store
