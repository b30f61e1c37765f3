#pragma once
// The turn a write transaction waits for before it takes the store's write lock: the
// processes and threads that write to one store file queue in the order they asked
// (platform/turn_queue.h), so a writer waits for about one other write transaction
// instead of for whoever commits again first. SQLite's lock still keeps writers apart; the
// turn only orders the writers of this program, and a connection of any other program is
// met by the busy timeout as before. docs/locks-and-threads.md lists the turn's folder.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/turn_queue.h"
#include "store/sqlite/database.h"
#include "store/sqlite/log_progress_wait.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tovik::store {

// Held from before "BEGIN IMMEDIATE" until the transaction's commit or roll back. Empty
// when the thread already holds the turn of the same store (a second transaction that it
// opens there, on any connection, would otherwise wait for its own first), for a database
// without a file, and when the queue's folder cannot be used. A turn that took a while
// to come leaves its connection's busy timeout shortened to what is left of it (at least
// k_lock_wait_floor), and sets it back when it ends. Move-only; ends with the object.
class WriterTurn {
public:
    WriterTurn() = default;
    WriterTurn(WriterTurn&& other) noexcept;
    WriterTurn& operator=(WriterTurn&& other) noexcept;
    WriterTurn(const WriterTurn&) = delete;
    WriterTurn& operator=(const WriterTurn&) = delete;
    ~WriterTurn();

    // Ends the turn now.
    void end();

    // True while the turn is held, and also after a draw that did not come within the
    // patience (whose wait then counts as the turn's): either way the write has had its
    // wait and is not queued again.
    bool holds_turn() const { return m_turn.has_value() || m_shortened != nullptr; }

private:
    friend WriterTurn wait_for_writer_turn_of(sqlite3* connection, std::string_view store_file);
    std::optional<platform::QueuedTurn> m_turn;
    std::thread::id m_thread;
    std::string m_folder;  // the queue's folder, as its holder record names it
    sqlite3* m_shortened = nullptr;
    std::chrono::milliseconds m_full_timeout{0};
    // The lock wait of a call's first write, set on m_shortened in place of its timeout.
    std::unique_ptr<LogProgressWait> m_progress_wait;
};

// The queue's folder beside the store whose real file (its links followed) is `real_store`:
// ".tovik.sqlite.writer-turns" for tovik.sqlite.
std::filesystem::path writer_turn_folder_beside(const std::filesystem::path& real_store);

// The least a writer's connection is left to wait for SQLite's lock after its turn: a turn
// that used all its patience (behind a holder stopped in its turn) still leaves a short
// commit or a checkpoint of another connection the time to end, instead of failing at once.
inline constexpr std::chrono::milliseconds k_lock_wait_floor{200};

// The least the first write of a call whose whole wait has run out (whole_call_wait.h) waits
// for SQLite's lock (its turn, at least k_lock_wait_floor): calls that waited out a call
// stopped inside its start all go on at once, and each still commits, one after another,
// instead of the later ones failing as busy behind the first.
inline constexpr std::chrono::milliseconds k_call_first_write_floor{1000};

// How long that first write waits for SQLite's lock at most while the writers ahead of it
// keep committing (log_progress_wait.h): past k_call_first_write_floor only as long as the
// store's log keeps changing, so that calls that went on together commit one after another
// while the writers ahead of them make progress (on a slow disk a later one may still reach
// its end first and answer busy), and beside a holder that makes no progress the floor holds.
inline constexpr std::chrono::milliseconds k_call_first_write_ceiling{3000};

// Waits for the writers' turn of the store file of `database`, for at most the busy
// timeout set on the connection (the draw of its number included); one that waited that
// long goes on without its order. The writer's whole wait, the turn's and then SQLite's
// lock's, stays within that timeout from the moment it began, or the turn's wait and
// k_lock_wait_floor when the turn took all of it: the connection then waits for the lock
// only for what is left, until the turn ends. The first write of a call whose whole wait
// was begun (whole_call_wait.h) has only what is left of that wait, at least
// k_lock_wait_floor for its turn and k_call_first_write_floor for the lock, and the lock
// up to k_call_first_write_ceiling while the log shows other writers committing. Never fails.
// Any thread.
WriterTurn wait_for_writer_turn(const Database& database);
// The same for the store at `store_file`, with the busy timeout of new connections
// (connection.h) and no connection to shorten; nothing for an empty path.
WriterTurn wait_for_writer_turn(const std::filesystem::path& store_file);
// The same for `connection` (none: as above) on the store at `store_file`.
WriterTurn wait_for_writer_turn_of(sqlite3* connection, const std::filesystem::path& store_file);
// The same with the store's file named by its text, as SQLite answers it.
WriterTurn wait_for_writer_turn_of(sqlite3* connection, std::string_view store_file);

// The turn for one statement that is about to take its first step: a statement that may
// write and runs outside any transaction is a write transaction of its own, and takes the
// writers' turn as "BEGIN IMMEDIATE" does, so it waits for about one other write instead of
// competing through the busy timeout with writers that commit back to back. Nothing for a
// statement that only reads, one run inside a transaction (whose beginning took the turn),
// one already stepped, and the statements that change how the connection or the file
// works rather than what it holds: the beginning and end of a transaction (its caller
// orders it), a journal mode switch or read and a checkpoint (each with waits of their
// own), and "VACUUM INTO", which only reads the store it copies. The caller holds the
// turn until the statement is done, fails, or is reset.
WriterTurn wait_for_writer_turn_to_step(sqlite3_stmt* statement);

// What a statement begins: no transaction, a deferred one (which takes the turn at its
// first write), or one that takes the write lock at once ("BEGIN IMMEDIATE" or "BEGIN
// EXCLUSIVE", which take the turn first). Every way of beginning a transaction takes the
// turn by this rule: Transaction, EnclosingTransaction and a batch that begins its own
// (Database::execute_batch, which keeps the turn to the batch's end, so that a batch that
// begins a transaction also ends it). Two begin one without it, each on purpose:
// write_lock_free_within (connection.h), a look at the lock that writes nothing and
// orders no writer, and the settling of a restored copy (data_safety/restored_database.h),
// on a file in the restore's own staging folder that no other connection opens.
// Allocates nothing, so a statement just compiled can be classified before anything owns it.
enum class TransactionBegun { none, deferred, writing };
TransactionBegun transaction_begun_by(sqlite3_stmt* statement) noexcept;

}  // namespace tovik::store
