#include "store/sqlite/writer_turn.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cctype>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/folders.h"
#include "store/sqlite/busy_timeouts.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/whole_call_wait.h"
#include "support/thread_kept.h"

namespace tovik::store {

namespace {

// The turns held now, by thread and queue. A thread that holds the turn of a store and
// begins another write transaction on it (on a second connection, or in work its first
// one calls) is not queued again: it would wait for itself. A write of the same thread to
// another store queues for that store's turn as any other writer. A folder is named by the
// text real_turn_folder_of made for it, the same for every writer of one store, so texts
// are compared whole rather than part by part.
struct Holder {
    std::thread::id thread;
    std::string folder;
};
std::mutex g_holders_mutex;
std::vector<Holder> g_holders;  // guarded by g_holders_mutex

bool holds_a_turn(std::thread::id thread, std::string_view folder) {
    std::lock_guard lock(g_holders_mutex);
    return std::ranges::any_of(g_holders, [&](const Holder& holder) {
        return holder.thread == thread && holder.folder == folder;
    });
}

// The queue's folder beside the store file: ".tovik.sqlite.writer-turns" for tovik.sqlite.
// It lies beside the file the store really is, its links followed (the file's own, or its
// folder's): every process that reaches the store through a link, and every one that does
// not, then queues in the same folder. A file not made yet lies in its folder's real place.
std::filesystem::path real_turn_folder_of(const std::filesystem::path& store_file) {
    return writer_turn_folder_beside(platform::real_location_of(store_file));
}

// real_turn_folder_of, looked up once for the store file a thread last wrote to: following
// the links takes a look at every folder of the path, and a thread writes to one store
// again and again, so the file's name is compared as text and the folder is answered
// without a copy. The answer stays valid until the thread's next look.
const std::filesystem::path& turn_folder_of(std::string_view store_file) {
    struct LastLookUp {
        std::string store;
        std::filesystem::path folder;
    };
    LastLookUp& last = support::thread_kept<LastLookUp>();
    if (store_file != last.store || last.folder.empty()) {
        std::filesystem::path folder = real_turn_folder_of(std::filesystem::path(store_file));
        last.store = store_file;
        last.folder = std::move(folder);
    }
    return last.folder;
}

// The start of a statement's text, without the blanks and comments before it, in upper
// case as its first words are compared. Kept in place rather than in a string: a statement
// is classified while it is compiled and not yet owned by anything that would finalise it,
// so the classification must not be able to fail for want of memory.
class LeadingText {
public:
    explicit LeadingText(const char* sql) noexcept {
        std::string_view text = sql != nullptr ? sql : "";
        for (;;) {
            while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
                text.remove_prefix(1);
            if (text.starts_with("--")) {
                const std::size_t end = text.find('\n');
                text.remove_prefix(end == std::string_view::npos ? text.size() : end);
            } else if (text.starts_with("/*")) {
                const std::size_t end = text.find("*/");
                text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
            } else {
                break;
            }
        }
        // The words compared all stand near the start.
        m_size = std::min(text.size(), m_letters.size());
        for (std::size_t at = 0; at < m_size; ++at)
            m_letters[at] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[at])));
    }

    bool starts_with(std::string_view word) const noexcept { return view().starts_with(word); }
    bool contains(std::string_view word) const noexcept { return view().find(word) != std::string_view::npos; }

private:
    std::string_view view() const noexcept { return {m_letters.data(), m_size}; }

    std::array<char, 64> m_letters{};
    std::size_t m_size = 0;
};

// Statements that SQLite does not call read-only but that are no write the queue orders
// (see wait_for_writer_turn_to_step).
bool orders_itself(sqlite3_stmt* statement) {
    const LeadingText text(sqlite3_sql(statement));
    for (std::string_view word : {"BEGIN", "COMMIT", "END", "ROLLBACK", "SAVEPOINT", "RELEASE"})
        if (text.starts_with(word))
            return true;
    if (text.starts_with("PRAGMA"))
        return text.contains("JOURNAL_MODE") || text.contains("WAL_CHECKPOINT");
    if (text.starts_with("VACUUM"))
        return text.contains("INTO");
    return false;
}

}  // namespace

std::filesystem::path writer_turn_folder_beside(const std::filesystem::path& real_store) {
    return real_store.parent_path() / ("." + real_store.filename().string() + ".writer-turns");
}

WriterTurn::WriterTurn(WriterTurn&& other) noexcept
    : m_turn(std::move(other.m_turn)), m_thread(other.m_thread), m_folder(std::move(other.m_folder)),
      m_shortened(std::exchange(other.m_shortened, nullptr)), m_full_timeout(other.m_full_timeout),
      m_progress_wait(std::move(other.m_progress_wait)) {
    other.m_turn.reset();
}

WriterTurn& WriterTurn::operator=(WriterTurn&& other) noexcept {
    if (this != &other) {
        end();
        m_turn = std::move(other.m_turn);
        m_thread = other.m_thread;
        m_folder = std::move(other.m_folder);
        m_shortened = std::exchange(other.m_shortened, nullptr);
        m_full_timeout = other.m_full_timeout;
        m_progress_wait = std::move(other.m_progress_wait);
        other.m_turn.reset();
    }
    return *this;
}

WriterTurn::~WriterTurn() { end(); }

void WriterTurn::end() {
    if (m_shortened != nullptr) {
        sqlite3* connection = std::exchange(m_shortened, nullptr);
        // Setting the timeout replaces a busy handler set in its place, which may then go.
        if (!set_connection_busy_timeout(connection, m_full_timeout) && m_progress_wait)
            (void)sqlite3_busy_handler(connection, nullptr, nullptr);
    }
    m_progress_wait.reset();
    if (!m_turn)
        return;
    m_turn.reset();
    std::lock_guard lock(g_holders_mutex);
    auto holder = std::ranges::find_if(g_holders, [&](const Holder& held) {
        return held.thread == m_thread && held.folder == m_folder;
    });
    if (holder != g_holders.end())
        g_holders.erase(holder);
}

namespace {

// The name SQLite opened the connection's store by; empty for a store without a file.
std::string_view store_file_of(sqlite3* connection) {
    const char* file = sqlite3_db_filename(connection, "main");
    return file != nullptr ? std::string_view(file) : std::string_view();
}

}  // namespace

WriterTurn wait_for_writer_turn(const Database& database) {
    return wait_for_writer_turn_of(database.handle(), store_file_of(database.handle()));
}

WriterTurn wait_for_writer_turn_to_step(sqlite3_stmt* statement) {
    // A read pays for the first test only.
    if (sqlite3_stmt_readonly(statement) != 0 || sqlite3_stmt_busy(statement) != 0)
        return WriterTurn();
    sqlite3* connection = sqlite3_db_handle(statement);
    if (sqlite3_get_autocommit(connection) == 0)
        return WriterTurn();
    try {
        if (orders_itself(statement))
            return WriterTurn();
        return wait_for_writer_turn_of(connection, store_file_of(connection));
    } catch (const std::bad_alloc&) {
        return WriterTurn();
    }
}

TransactionBegun transaction_begun_by(sqlite3_stmt* statement) noexcept {
    const LeadingText text(sqlite3_sql(statement));
    if (!text.starts_with("BEGIN"))
        return TransactionBegun::none;
    const bool writing = text.contains("IMMEDIATE") || text.contains("EXCLUSIVE");
    return writing ? TransactionBegun::writing : TransactionBegun::deferred;
}

WriterTurn wait_for_writer_turn(const std::filesystem::path& file) { return wait_for_writer_turn_of(nullptr, file); }

// The whole wait of a writer for the store, its turn and SQLite's lock together, is the
// connection's busy timeout from the moment it began: the turn is waited for with that
// patience (its draw included), and the lock then with what is left of it, but never less
// than k_lock_wait_floor. The connection's timeout is shortened to that rest until the turn
// ends, which sets it back.
WriterTurn wait_for_writer_turn_of(sqlite3* connection, const std::filesystem::path& file) {
    return wait_for_writer_turn_of(connection, std::string_view(file.native()));
}

WriterTurn wait_for_writer_turn_of(sqlite3* connection, std::string_view file) {
    WriterTurn turn;
    const std::thread::id thread = std::this_thread::get_id();
    // The turn only orders; a write that cannot be ordered (no memory for a path, a folder
    // that cannot be made) goes on as writes did without it.
    try {
        if (file.empty())
            return turn;
        const std::filesystem::path& folder = turn_folder_of(file);
        if (holds_a_turn(thread, folder.native()))
            return turn;
        std::chrono::milliseconds full = busy_timeout();
        if (connection != nullptr)
            full = connection_busy_timeout(connection).value_or(full);
        // The first write of a call waits for its turn only for what is left of the call's
        // whole wait (whole_call_wait.h), but at least k_lock_wait_floor, and for the lock at
        // least k_call_first_write_floor, so that calls that waited it out together (ten
        // beside a call stopped inside its start) each still commits, one after another.
        std::chrono::milliseconds patience = full;
        std::chrono::milliseconds lock_floor = std::min(k_lock_wait_floor, full);
        bool call_first_write = false;
        if (const auto left = take_whole_call_wait_left()) {
            patience = std::min(full, std::max(*left, k_lock_wait_floor));
            lock_floor = std::min(full, k_call_first_write_floor);
            call_first_write = true;
        }
        const auto began = std::chrono::steady_clock::now();
        std::optional<platform::QueuedTurn> queued = platform::QueuedTurn::wait_for_turn(folder, patience);
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        // A turn that came at once with the connection's whole patience changes nothing; one
        // that took a while (or a draw that did not come, after a wait of its own), or one
        // given less patience, leaves the lock only the rest of it, and at least the floor.
        // The first write of a call waits for the lock beyond its floor while the log shows
        // the writers ahead of it committing (log_progress_wait.h), which a plain timeout
        // cannot tell from a holder stopped with the lock.
        if (connection != nullptr && (waited.count() > 0 || patience < full)) {
            const auto rest = std::max(patience - waited, lock_floor);
            if (call_first_write)
                turn.m_progress_wait =
                    LogProgressWait::set_on(connection, file, rest, std::min(full, k_call_first_write_ceiling));
            if (turn.m_progress_wait || set_connection_busy_timeout(connection, rest)) {
                turn.m_shortened = connection;
                turn.m_full_timeout = full;
            }
        }
        if (!queued)
            return turn;
        // Both copies are made before the turn is handed over, so that a copy that finds no
        // memory leaves no holder recorded.
        Holder holder{thread, folder.native()};
        std::string held_folder = folder.native();
        std::lock_guard lock(g_holders_mutex);
        g_holders.push_back(std::move(holder));
        turn.m_turn = std::move(queued);
        turn.m_thread = thread;
        turn.m_folder = std::move(held_folder);
    } catch (const std::bad_alloc&) {
    }
    return turn;
}

}  // namespace tovik::store
