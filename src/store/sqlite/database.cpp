#include "store/sqlite/database.h"

#include <sqlite3.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/file_lock.h"
#include "platform/file_names.h"
#include "platform/turn_queue.h"
#include "platform/folders.h"
#include "store/sqlite/busy_timeouts.h"
#include "store/sqlite/commit_notices.h"
#include "store/sqlite/connection_pool.h"
#include "store/sqlite/memory_reserve.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/statement_cache.h"
#include "store/sqlite/writer_turn.h"
#include "support/out_of_memory.h"

namespace tovik::store {

namespace {

Error failure_with_code(int code, int system_errno, std::string text) {
    int primary = code & 0xff;
    // SQLite's own "out of memory" is the same failure as an allocation of ours that
    // fails, and says it the same way.
    if (primary == SQLITE_NOMEM)
        return out_of_memory_error();
    bool busy = primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
    // A disk without room shows as "database or disk is full", or, when the write that met
    // it was the journal's or the shared memory's, as a "disk I/O error" whose system error
    // is ENOSPC. The shared memory's growth that finds no room (a disk with a few kilobytes
    // free) is told by its own code alone: SQLite keeps no system error for it. SQLite's text
    // stays the error's text; the kind tells callers which it was.
    bool no_room = primary == SQLITE_FULL || (primary == SQLITE_IOERR && system_errno == ENOSPC) ||
                   code == SQLITE_IOERR_SHMSIZE;
    return Error(busy ? ErrorKind::busy : no_room ? ErrorKind::no_room : ErrorKind::unspecified, std::move(text));
}

// The failure after which SQLite last rolled back a transaction by itself, on this thread:
// the connection it ended, and SQLite's codes. Plain values, so that no thread registers a
// destructor for it.
struct EndedTransaction {
    const sqlite3* handle = nullptr;
    int code = SQLITE_OK;
    int system_errno = 0;
};
thread_local EndedTransaction t_ended_transaction;

// SQLite rolls a whole transaction back by itself after a statement met one of these
// (sqlite3VdbeHalt), unless only the statement's own changes had to go.
bool may_end_transaction(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_NOMEM || primary == SQLITE_FULL || primary == SQLITE_IOERR;
}

}  // namespace

Error message_from(sqlite3* handle) {
    if (handle == nullptr)
        return failure_with_code(SQLITE_NOMEM, 0, sqlite3_errstr(SQLITE_NOMEM));
    const int code = sqlite3_extended_errcode(handle);
    if (may_end_transaction(code) && sqlite3_get_autocommit(handle) != 0)
        t_ended_transaction = {handle, code, sqlite3_system_errno(handle)};
    Error error = failure_with_code(code, sqlite3_system_errno(handle), sqlite3_errmsg(handle));
    // A file of the store that an open connection cannot open later on (its log or its shared
    // memory, opened at the first statement that needs them, in a process out of open files)
    // is named as a failed open names it: SQLite's text alone does not say which store.
    if ((sqlite3_extended_errcode(handle) & 0xff) == SQLITE_CANTOPEN) {
        const char* file = sqlite3_db_filename(handle, "main");
        if (file != nullptr && *file != '\0')
            return Error(error.kind(), error + ": " + file);
    }
    return error;
}

void forget_failure_that_ended_transaction(const Database& database) noexcept {
    if (t_ended_transaction.handle == database.handle())
        t_ended_transaction = {};
}

std::optional<Error> failure_that_ended_transaction(const Database& database) {
    if (t_ended_transaction.handle != database.handle() || !database.is_autocommit())
        return std::nullopt;
    const EndedTransaction ended = std::exchange(t_ended_transaction, {});
    return failure_with_code(ended.code, ended.system_errno, sqlite3_errstr(ended.code));
}

namespace {

// What SQLite adds to a store's name for the files it opens beside it.
constexpr std::array<std::string_view, 3> k_companion_suffixes = {"-wal", "-shm", "-journal"};

}  // namespace

std::string store_with_second_name_text(const std::filesystem::path& linked, SecondName second) {
    std::string store = linked.filename().string();
    for (std::string_view suffix : k_companion_suffixes)
        if (store.ends_with(suffix))
            store.resize(store.size() - suffix.size());
    std::string named;
    for (std::string_view suffix : k_companion_suffixes)
        named += ", " + store + std::string(suffix);
    const std::string what = second == SecondName::hard_link ? " has more than one name (a hard link)"
                                                             : " is a symbolic link to a file elsewhere";
    return "The store file " + linked.string() + what +
           ", and Tovik cannot keep its processes apart on such a file. Copy the data folder without links (cp -a "
           "rather than cp -al), or copy the store and the files beside it (" +
           store + named + ", where there are any) to each data folder instead of linking them; nothing was written "
           "to them.";
}

std::vector<StoreFileWithSecondName> store_files_with_second_name(const std::filesystem::path& path) {
    std::vector<StoreFileWithSecondName> found;
    auto store = platform::file_names_of(path, platform::LastLink::followed);
    if (store && store->kind == platform::FileKind::regular && store->links > 1)
        found.push_back({path, SecondName::hard_link, StoreFileKind::store});
    // SQLite names the files beside the store after the store's real file, its links followed.
    const std::filesystem::path real_store = platform::real_location_of(path);
    const std::string real = real_store.string();
    auto look_at = [&found](const std::filesystem::path& file, StoreFileKind kind) {
        auto names = platform::file_names_of(file, platform::LastLink::looked_at);
        if (!names)
            return;
        if (names->kind == platform::FileKind::symbolic_link)
            found.push_back({file, SecondName::symbolic_link, kind});
        else if (names->kind == platform::FileKind::regular && names->links > 1)
            found.push_back({file, SecondName::hard_link, kind});
    };
    for (std::string_view suffix : k_companion_suffixes)
        look_at(real + std::string(suffix), StoreFileKind::beside_store);
    // The writers' queue beside it orders the store's writers of every process: shared with
    // another folder's store (a folder copied with its links), it would make each store's
    // writers wait for the other's. Its files are never opened through a symbolic link, so
    // one replaced by a link would leave every writer unordered while the link stands.
    const std::filesystem::path queue = writer_turn_folder_beside(real_store);
    for (const char* file : platform::turn_queue_files)
        look_at(queue / file, StoreFileKind::writers_queue);
    return found;
}

std::string second_name_text(const StoreFileWithSecondName& file) {
    if (file.kind == StoreFileKind::writers_queue)
        return platform::lock_file_with_second_name_text(file.path, file.second == SecondName::hard_link
                                                                        ? platform::LockFileLink::hard_link
                                                                        : platform::LockFileLink::symbolic_link);
    return store_with_second_name_text(file.path, file.second);
}

Result<> refuse_store_with_second_name(const std::filesystem::path& path) {
    const std::vector<StoreFileWithSecondName> found = store_files_with_second_name(path);
    if (!found.empty())
        return fail(second_name_text(found.front()));
    return {};
}

Result<> refuse_store_companions_with_second_name(const std::filesystem::path& path) {
    for (const StoreFileWithSecondName& file : store_files_with_second_name(path))
        if (file.kind != StoreFileKind::store)
            return fail(second_name_text(file));
    return {};
}

Result<Database> Database::open_with_flags(const std::filesystem::path& path, int flags) {
    const std::string& text = path.native();
    if (auto nul = text.find('\0'); nul != std::string::npos)
        return fail("nul byte found in provided data at position: " + std::to_string(nul));
    // Only a connection that may write can damage the file; a read-only look (a backup's
    // verification of a file the person linked) stays allowed.
    if ((flags & SQLITE_OPEN_READWRITE) != 0)
        TRY(refuse_store_with_second_name(path));

    install_sqlite_allocator();
    sqlite3* handle = nullptr;
    int code = sqlite3_open_v2(text.c_str(), &handle, flags, nullptr);
    if (code != SQLITE_OK) {
        // The path as it was given, rather than the one message_from would add.
        Error message = handle == nullptr ? message_from(handle)
                                          : failure_with_code(sqlite3_extended_errcode(handle),
                                                              sqlite3_system_errno(handle), sqlite3_errmsg(handle));
        sqlite3_close(handle);
        if ((code & 0xff) == SQLITE_CANTOPEN)
            return fail(message.kind(), message + ": " + text);
        return fail(std::move(message));
    }
    return Database(handle);
}

// The connection is the new object's from the start: when its statement cache cannot be
// made, no destructor runs, so it is closed here rather than left open with its files.
Database::Database(sqlite3* handle) try
    : m_handle(handle), m_statements(std::make_shared<StatementCache>(handle)) {
    register_busy_timeout_of(handle);
} catch (...) {
    sqlite3_close(handle);
}

Database::Database(Database&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_statements(std::move(other.m_statements)),
      m_pool_place(std::move(other.m_pool_place)), m_commit_notices(std::move(other.m_commit_notices)) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close();
        m_handle = std::exchange(other.m_handle, nullptr);
        m_statements = std::move(other.m_statements);
        m_pool_place = std::move(other.m_pool_place);
        m_commit_notices = std::move(other.m_commit_notices);
    }
    return *this;
}

Database::~Database() { close(); }

std::size_t Database::idle_statement_count() const {
    return m_statements ? m_statements->idle_count() : 0;
}

std::size_t Database::held_statement_count() const {
    return m_statements ? m_statements->held_count() : 0;
}

void Database::return_to_pool(PoolPlace place) {
    m_pool_place = std::make_unique<PoolPlace>(std::move(place));
}

CommitNotices& Database::commit_notices() {
    if (!m_commit_notices)
        m_commit_notices = std::make_unique<CommitNotices>();
    return *m_commit_notices;
}

void Database::close() {
    // Whatever still waits for a commit belongs to a transaction that closing rolls back.
    m_commit_notices.reset();
    if (m_pool_place && m_handle != nullptr) {
        // The pool decides whether the connection is clean enough to keep; what it does
        // not keep it drops without a place, which closes it below.
        PoolPlace place = std::move(*m_pool_place);
        m_pool_place.reset();
        // Keeping it may fail to allocate, as closing often runs while an allocation
        // failure unwinds; the connection is then closed as it is dropped.
        try {
            keep_idle_connection(std::move(*this), std::move(place));
        } catch (const std::bad_alloc&) {
        }
        return;
    }
    m_pool_place.reset();
    // sqlite3_close rolls back an open transaction. The idle statements go first; those
    // still held are finalised by their owners, which must not outlive the connection.
    if (m_statements)
        m_statements->close();
    if (m_handle != nullptr)
        forget_busy_timeout_of(m_handle);
    // The store's last close empties the log into the store file, memory or not.
    const MemoryReserveInUse reserve;
    sqlite3_close(m_handle);
}

// The statements are compiled one at a time, each after the one before it has run (a
// batch may create a table and then its index). The first that may write outside a
// transaction takes the writers' turn (writer_turn.h), and the batch keeps it to its end:
// its writes follow one another as one writer's, and a batch of reads and settings takes
// none. A batch that begins a transaction takes the turn as any transaction does: at its
// "BEGIN IMMEDIATE", or at the first write inside a deferred one it began.
Result<> Database::execute_batch(std::string_view sql) {
    std::string text(sql);
    const char* rest = text.c_str();
    WriterTurn turn;
    bool began_deferred = false;
    // Each statement is finalised however its work ends, also by an allocation failure on
    // the way (its error's text): a statement left unfinalised keeps its connection from
    // ever closing, and with it the connection's files.
    struct Finalize {
        void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
    };
    while (*rest != '\0') {
        sqlite3_stmt* compiled = nullptr;
        const char* next = nullptr;
        const int prepared = sqlite3_prepare_v2(m_handle, rest, -1, &compiled, &next);
        const std::unique_ptr<sqlite3_stmt, Finalize> statement(compiled);
        if (prepared != SQLITE_OK)
            return fail(message_from(m_handle));
        rest = next;
        // Blanks or a comment alone compile to nothing.
        if (statement == nullptr)
            continue;
        if (!turn.holds_turn()) {
            const TransactionBegun begun = transaction_begun_by(statement.get());
            if (begun == TransactionBegun::writing ||
                (began_deferred && sqlite3_stmt_readonly(statement.get()) == 0 && !is_autocommit()))
                turn = wait_for_writer_turn(*this);
            else if (sqlite3_stmt_readonly(statement.get()) == 0)
                turn = wait_for_writer_turn_to_step(statement.get());
            began_deferred = began_deferred || begun == TransactionBegun::deferred;
        }
        int code = SQLITE_ROW;
        while (code == SQLITE_ROW)
            code = sqlite3_step(statement.get());
        if (code != SQLITE_DONE)
            return fail(message_from(m_handle));
    }
    return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
    std::vector<sqlite3_stmt*>* idle_list = nullptr;
    if (sqlite3_stmt* kept = m_statements->take(sql, idle_list))
        return Statement(kept, m_statements, idle_list);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_handle, sql.data(), static_cast<int>(sql.size()), &statement,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return fail(message_from(m_handle));
    }
    if (statement == nullptr)
        return fail("The statement text is empty.");
    m_statements->hold_new();
    return Statement(statement, m_statements);
}

Result<> Database::execute(std::string_view sql) {
    Statement statement = TRY(prepare(sql));
    return statement.run();
}

std::int64_t Database::changes() const {
    return sqlite3_changes64(m_handle);
}

std::int64_t Database::total_changes() const {
    return sqlite3_total_changes64(m_handle);
}

bool Database::is_autocommit() const {
    return sqlite3_get_autocommit(m_handle) != 0;
}

bool Database::holds_write_lock() const {
    return sqlite3_txn_state(m_handle, "main") == SQLITE_TXN_WRITE;
}

std::filesystem::path Database::file_path() const {
    const char* name = sqlite3_db_filename(m_handle, "main");
    return name ? std::filesystem::path(name) : std::filesystem::path();
}

}  // namespace tovik::store
