#include "app/store_change_watch.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ended_process_repairs.h"
#include "ipc/blocking_pool.h"
#include "platform/process_marks.h"
#include "runs/advance/run_end_after_failure.h"
#include "store/carriers/run_carriers.h"
#include "platform/shell/shell.h"
#include "runs/advance/live_run_advance.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"

namespace tovik::app {

namespace {

constexpr std::chrono::milliseconds k_watch_interval{1000};
// A writer holding the store makes the question wait at most this long; the next one comes
// a second later anyway.
constexpr const char* k_short_busy_wait = "PRAGMA busy_timeout = 100";

struct StoreWatch {
    platform::shell::WeakAppHandle app;
    std::optional<store::Database> connection;
    std::optional<std::int64_t> seen_version;
    // A connection was lost after a version was seen: what changed meanwhile is unknown.
    bool missed = false;
    // The carriers of runs under way that looks found ended, each repaired for once.
    std::vector<std::string> ended_carriers;
    // A process that carried runs has ended and its work is not repaired yet.
    bool repair_due = false;
    // For the wait on the watch's own thread when the next look cannot be armed; made with
    // the watch, so that the wait allocates nothing.
    std::mutex wait_mutex;
    std::condition_variable_any wait;
};

// SQLite's data version of one connection changes exactly when another connection has
// committed since the last time that connection asked, so it costs one header read and
// never reads a table. A store held by a writer answers busy: the same connection asks
// again next time and still sees the change. Any other failure opens a new connection,
// whose versions start a count of their own, and the first one it answers is taken as a
// change, since one may have come meanwhile.
std::optional<std::int64_t> data_version(StoreWatch& watch) {
    if (!watch.connection) {
        auto opened = store::open_database();
        if (!opened || !opened->execute(k_short_busy_wait))
            return std::nullopt;
        watch.connection = std::move(*opened);
    }
    auto version = store::query_integer(*watch.connection, "PRAGMA data_version");
    if (!version) {
        if (!version.error().is(ErrorKind::busy)) {
            watch.connection.reset();
            watch.missed = watch.missed || watch.seen_version.has_value();
            watch.seen_version.reset();
        }
        return std::nullopt;
    }
    return *version;
}

void look_from_now_on(const std::shared_ptr<StoreWatch>& watch);

// Arms the next look a second from now; throws std::bad_alloc when there is no memory for
// the timer, the watch staying with the caller.
void watch_after_interval(const std::shared_ptr<StoreWatch>& watch, const platform::shell::AppHandle& app) {
    ipc::run_blocking_after(app, k_watch_interval, [watch]() { look_from_now_on(watch); });
}

// The carriers of the runs under way, as the store records them; a look through the index of
// live runs, which holds only those.
std::vector<std::string> carriers_of_live_runs(store::Database& connection) {
    std::vector<std::string> carriers;
    auto statement = connection.prepare(
        "SELECT DISTINCT carrier_id FROM worker_runs WHERE status IN ('running','paused','waiting','approval_required') "
        "AND carrier_id IS NOT NULL");
    if (!statement)
        return carriers;
    while (true) {
        auto row = statement->step();
        if (!row || !*row)
            break;
        if (auto carrier = statement->row().text(0))
            carriers.push_back(std::move(*carrier));
    }
    return carriers;
}

// A process beside this one that carried runs may end without ending them (killed, or out
// of memory for good), and may do so between two looks: its mark in the carriers' folder is
// then no longer held, or gone (a process that exits removes its own). Each look asks the
// carriers of the runs under way, and takes away the marks of gone processes; when a
// carrier has ended (each one once) or a mark was gone, it repairs what the ended process
// left (its runs failed, its claims let go) at once rather than at the scheduler's next
// tick. A repair that fails is tried again at the next look. Answers whether it changed the
// store.
bool repair_work_of_ended_carriers(StoreWatch& watch) {
    if (platform::remove_gone_marks(store::carrier_folder(*watch.connection)) > 0)
        watch.repair_due = true;
    store::CarrierCheck carriers(*watch.connection, store::RepairTime::later);
    for (const std::string& carrier : carriers_of_live_runs(*watch.connection))
        if (std::ranges::find(watch.ended_carriers, carrier) == watch.ended_carriers.end() && carriers.is_gone(carrier)) {
            watch.ended_carriers.push_back(carrier);
            watch.repair_due = true;
        }
    if (!watch.repair_due)
        return false;
    auto repaired = repair_work_of_ended_processes();
    if (!repaired)
        return false;
    watch.repair_due = false;
    return *repaired > 0;
}

// One look, and what it tells the pages. A look that runs out of memory (the question, the
// repair, the event) tells nothing and keeps the version it had: the next one still sees
// the change.
void look_once(StoreWatch& watch, const platform::shell::AppHandle& app) {
    try {
        // A live run of this process whose advance another program's hold on the store
        // stopped goes on within a second of the hold's end, in a process with no scheduler
        // (the page host) as in the window, whose next tick may be 15 s away.
        (void)runs::retry_runs_stopped_by_busy_store(app);
        if (auto version = data_version(watch)) {
            // A run of this process whose end could not be written when its work failed
            // (memory that was short, a disk that was full) is ended now, once that has
            // passed, rather than standing running for as long as the process lives.
            const bool ended = runs::fail_runs_left_running(*watch.connection);
            const bool repaired = repair_work_of_ended_carriers(watch) || ended;
            if ((watch.seen_version && *watch.seen_version != *version) || watch.missed || repaired)
                app.shell().emit_event(k_store_changed_event, nullptr);
            watch.seen_version = *version;
            watch.missed = false;
        }
    } catch (const std::bad_alloc&) {
    }
}

// Looks, then arms the next look. When even the timer of the next look cannot be had, the
// watch waits out the second on this thread and looks again, until the memory comes back
// or the application ends: it never stops following the store while its window lives.
void look_from_now_on(const std::shared_ptr<StoreWatch>& watch) {
    for (;;) {
        auto app = watch->app.lock();
        if (!app.valid())
            return;
        look_once(*watch, app);
        try {
            watch_after_interval(watch, app);
            return;
        } catch (const std::bad_alloc&) {
        }
        std::stop_token closing = app.shell().closing();
        std::unique_lock lock(watch->wait_mutex);
        watch->wait.wait_for(lock, closing, k_watch_interval, [] { return false; });
        if (closing.stop_requested())
            return;
    }
}

}  // namespace

void follow_store_changes(const platform::shell::AppHandle& app) {
    auto watch = std::make_shared<StoreWatch>();
    watch->app = platform::shell::WeakAppHandle(app);
    // The first look, at once, is the mark that later changes are measured from.
    ipc::run_blocking(app, [watch]() { look_from_now_on(watch); });
}

}  // namespace tovik::app
