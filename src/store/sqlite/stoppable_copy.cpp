#include "store/sqlite/stoppable_copy.h"

#include <sqlite3.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "platform/folders.h"
#include "platform/os_error.h"
#include "platform/turn_queue.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/database.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/writer_turn.h"

namespace tovik::store {

namespace {

// Pages copied in one step: tens of milliseconds' worth, so that a stop and a slice's end
// (below) are taken up at once, and few enough steps that a large store is not slowed down.
constexpr int k_pages_per_step = 1024;
// SQLite's machine steps between two looks at the stop.
constexpr int k_steps_between_looks = 1000;
// How long a step waits for the store's locks in all before it gives up.
constexpr auto k_busy_patience = std::chrono::seconds(10);

// The stop travels through SQLite's user-data pointer as the number of its address.
void* stop_as_data(StopAsked stop) { return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(stop)); }

int look_at_stop(void* data) {
    const auto stop = reinterpret_cast<StopAsked>(reinterpret_cast<std::uintptr_t>(data));
    return stop != nullptr && stop() ? 1 : 0;
}

// The failure of work on `handle` that may have ended because `stop` said so.
Error failure_of(sqlite3* handle, StopAsked stop) {
    if (stop != nullptr && stop())
        return Error(ErrorKind::closing, work_stopped_text);
    return message_from(handle);
}

// Removes `file` and the files SQLite makes beside it; allocates nothing and never fails,
// since it often runs because memory ran out.
void remove_with_companions(const std::filesystem::path& file) noexcept {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        char name[PATH_MAX];
        if (std::snprintf(name, sizeof name, "%s%s", file.c_str(), suffix) < static_cast<int>(sizeof name))
            (void)::unlink(name);
    }
}

// Ends the live connection's read transaction however the copy ends.
class ReadHeld {
public:
    explicit ReadHeld(Database& live) : m_live(live) {}
    ReadHeld(const ReadHeld&) = delete;
    ReadHeld& operator=(const ReadHeld&) = delete;
    // SQLite's own call, which allocates nothing of ours: the end of a read cannot fail for
    // want of memory in a way that matters, and nothing may leave a destructor.
    ~ReadHeld() {
        if (!m_live.is_autocommit())
            (void)sqlite3_exec(m_live.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }

private:
    Database& m_live;
};

// The size of the live store's log, 0 when there is none.
std::uintmax_t log_bytes(const std::filesystem::path& log) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(log, error);
    return error ? 0 : size;
}

// The writers' turns of the live store, taken by the copy in slices while it reads the
// store's pages: the read keeps every commit made meanwhile in the store's log, and Tovik's
// writers, which commit as fast as the disk syncs all day, would otherwise grow it past its
// bound before a large store is read. Holding the turn for a slice of copying keeps them
// queued behind it; between two slices each writer that waited makes one transaction (the
// copy draws again at once, after them), so the log grows by about one transaction of each
// writer a slice, and no writer waits longer than a slice and a few transactions. A turn
// that does not come within its patience (a holder stopped in its turn) ends the slices:
// the copy goes on beside the writers as it did before, bound by the log's size.
class WriterTurnSlices {
public:
    // The slices only order: memory that runs out for them ends them, and the copy goes on.
    explicit WriterTurnSlices(const std::filesystem::path& live_file) noexcept {
        try {
            m_folder = writer_turn_folder_beside(platform::real_location_of(live_file));
        } catch (const std::bad_alloc&) {
            m_ended = true;
        }
    }

    // Takes the turn for the next slice, unless the slices have ended.
    void begin_slice() noexcept {
        if (m_ended)
            return;
        try {
            m_turn = platform::QueuedTurn::wait_for_turn(m_folder, k_slice_turn_patience);
        } catch (const std::bad_alloc&) {
            m_turn.reset();
        }
        if (!m_turn || !m_turn->came_in_order()) {
            m_turn.reset();
            m_ended = true;
        }
        m_slice_end = std::chrono::steady_clock::now() + k_slice;
    }
    // True at the slice's end, and after every step once the slices have ended, so that the
    // log's size is looked at as often as the copy goes on beside the writers.
    bool slice_over() const { return !m_turn || std::chrono::steady_clock::now() >= m_slice_end; }
    void end_slice() { m_turn.reset(); }

private:
    static constexpr auto k_slice = std::chrono::milliseconds(200);
    static constexpr auto k_slice_turn_patience = std::chrono::seconds(1);
    std::filesystem::path m_folder;
    std::optional<platform::QueuedTurn> m_turn;
    std::chrono::steady_clock::time_point m_slice_end{};
    bool m_ended = false;
};

// Copies the pages of `live` into the open empty database `pages`, from the live store as it
// stood when its read began, taking the writers' turns in slices meanwhile. Lets go with
// copy_log_bound_text (ErrorKind::busy) once the log `log` is larger than `log_bound` while
// the read keeps it from being checkpointed.
Result<> copy_pages(Database& live, Database& pages, const std::filesystem::path& log, std::uintmax_t log_bound,
                    StopAsked stop) {
    WriterTurnSlices slices(live.file_path());
    sqlite3_backup* backup = sqlite3_backup_init(pages.handle(), "main", live.handle(), "main");
    if (backup == nullptr)
        return fail(message_from(pages.handle()));
    const auto deadline = std::chrono::steady_clock::now() + k_busy_patience;
    int code = SQLITE_OK;
    bool stopped = false;
    while (true) {
        slices.begin_slice();
        do {
            code = sqlite3_backup_step(backup, k_pages_per_step);
            stopped = code == SQLITE_OK && stop != nullptr && stop();
        } while (code == SQLITE_OK && !stopped && !slices.slice_over());
        slices.end_slice();
        if (code == SQLITE_DONE)
            break;
        if ((code == SQLITE_BUSY || code == SQLITE_LOCKED) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (code != SQLITE_OK)
            break;
        if (stopped) {
            sqlite3_backup_finish(backup);
            return fail(ErrorKind::closing, work_stopped_text);
        }
        if (log_bytes(log) > log_bound) {
            sqlite3_backup_finish(backup);
            return fail(ErrorKind::busy, copy_log_bound_text);
        }
    }
    const int finished = sqlite3_backup_finish(backup);
    if (code != SQLITE_DONE || finished != SQLITE_OK)
        return fail(message_from(pages.handle()));
    return {};
}

// One attempt at the copy of `live`'s pages into a new `pages`, in one read transaction of
// `live` that ends with it.
Result<> copy_pages_once(Database& live, const std::filesystem::path& pages, const std::filesystem::path& log,
                         StopAsked stop) {
    remove_with_companions(pages);
    // One read transaction for every step: the pages all come from the same moment of the
    // store, and the steps never start over for the commits made meanwhile.
    ReadHeld held(live);
    if (auto begun = live.execute_batch("BEGIN; SELECT 1 FROM sqlite_master LIMIT 1;"); !begun)
        return fail(failure_of(live.handle(), stop));
    // The log may be over its limit already, kept so by a reader of another program: the
    // copy keeps it from growing by more than the bound allows beyond the limit.
    const std::uintmax_t allowed_growth =
        static_cast<std::uintmax_t>(k_copy_log_bound_bytes - k_write_ahead_log_limit_bytes);
    const std::uintmax_t log_bound = std::max(static_cast<std::uintmax_t>(k_copy_log_bound_bytes),
                                              log_bytes(log) + allowed_growth);
    auto opened = Database::open_with_flags(pages, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!opened)
        return fail(opened.error());
    // A scratch file, gone before the backup is flushed: no step of the copy waits for the
    // disk, so the live store's read lasts for the reading and writing of its pages.
    TRY(opened->execute_batch("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"));
    return copy_pages(live, *opened, log, log_bound, stop);
}

}  // namespace

void stop_statements_when(Database& database, StopAsked stop) {
    sqlite3_progress_handler(database.handle(), k_steps_between_looks, look_at_stop, stop_as_data(stop));
}

Result<> copy_store_compactly(Database& live, const std::filesystem::path& pages, const std::filesystem::path& copy,
                              StopAsked stop) {
    struct Removal {
        const std::filesystem::path& file;
        ~Removal() { remove_with_companions(file); }
    } removal{pages};
    const std::filesystem::path live_file = live.file_path();
    std::filesystem::path log = live_file;
    log += "-wal";
    stop_statements_when(live, stop);
    for (int attempt = 1;; ++attempt) {
        auto copied = copy_pages_once(live, pages, log, stop);
        if (copied)
            break;
        if (copied.error() != std::string_view(copy_log_bound_text) || attempt == k_copy_attempts)
            return copied;
        // Writers outran the copy: with its read ended, the log goes into the store file, and
        // the copy starts again from the store as it then stands, after a pause that grows.
        (void)checkpoint_write_ahead_log(live_file, k_idle_checkpoint_wait);
        std::this_thread::sleep_for(std::chrono::milliseconds(200) * attempt);
    }
    // The live store is read no more: the copy of its pages is compacted on its own.
    auto opened = Database::open_with_flags(pages, SQLITE_OPEN_READWRITE);
    if (!opened)
        return fail(opened.error());
    stop_statements_when(*opened, stop);
    TRY(opened->execute_batch("PRAGMA synchronous = OFF;"));
    auto vacuum = opened->prepare("VACUUM INTO ?1");
    if (!vacuum)
        return fail(failure_of(opened->handle(), stop));
    TRY(vacuum->bind_text(1, copy.string()));
    if (auto ran = vacuum->run(); !ran)
        return fail(failure_of(opened->handle(), stop));
    return {};
}

}  // namespace tovik::store
