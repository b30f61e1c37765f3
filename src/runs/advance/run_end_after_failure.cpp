#include "runs/advance/run_end_after_failure.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/process_marks.h"
#include "records/runs/run_status.h"
#include "run_records/attempt_writes.h"
#include "run_records/run_transitions.h"
#include "run_records/step_run_transitions.h"
#include "run_records/worker_status.h"
#include "runs/advance/run_end_notes.h"
#include "runs/advance/run_end_room.h"
#include "runs/scheduler/run_schedule_resume.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/memory_reserve.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"

namespace tovik::runs {

namespace {

struct RunToEnd {
    std::string worker_id;
    std::string execution_mode;
};

struct OpenStepRun {
    std::string id;
    std::string label;
};

// A run whose failure could not be written yet, with the reason it is to be failed with.
struct RunLeftRunning {
    std::string run_id;
    std::string reason;
};

// The same, kept without allocating, for a run listed while memory is short: the list's
// own copy would need memory then, and a run listed nowhere would stand running for as long
// as its process lives, refusing every later start of its task.
struct RunListedWithoutMemory {
    std::array<char, 128> run_id{};
    std::size_t run_id_size = 0;
    std::array<char, 1024> reason{};
    std::size_t reason_size = 0;
};
constexpr std::size_t k_runs_listed_without_memory = 32;

std::mutex runs_left_running_mutex;
std::vector<RunLeftRunning> runs_left_running;  // guarded by runs_left_running_mutex
std::array<RunListedWithoutMemory, k_runs_listed_without_memory>
    runs_listed_without_memory;  // guarded by runs_left_running_mutex; an entry with no id is free
// Whether either list holds a run: asked without the lock by the frequent looks.
std::atomic<bool> any_run_left_running{false};

// Keeps the run in the fixed list. A reason longer than its room is cut at a character's
// start (the memory sentence and a store's text fit whole). Allocates nothing.
void list_run_without_memory(std::string_view run_id, std::string_view reason) noexcept {
    if (run_id.empty() || run_id.size() > RunListedWithoutMemory{}.run_id.size())
        return;
    std::size_t kept = std::min(reason.size(), RunListedWithoutMemory{}.reason.size());
    while (kept < reason.size() && kept > 0 && (static_cast<unsigned char>(reason[kept]) & 0xC0) == 0x80)
        --kept;
    std::lock_guard lock(runs_left_running_mutex);
    for (RunListedWithoutMemory& entry : runs_listed_without_memory)
        if (entry.run_id_size == 0) {
            std::copy(run_id.begin(), run_id.end(), entry.run_id.begin());
            entry.run_id_size = run_id.size();
            std::copy(reason.begin(), reason.begin() + static_cast<std::ptrdiff_t>(kept), entry.reason.begin());
            entry.reason_size = kept;
            any_run_left_running.store(true);
            return;
        }
}

void list_run_left_running(std::string_view run_id, std::string_view reason) {
    try {
        std::lock_guard lock(runs_left_running_mutex);
        runs_left_running.push_back({std::string(run_id), std::string(reason)});
        any_run_left_running.store(true);
        return;
    } catch (...) {
    }
    list_run_without_memory(run_id, reason);
}

std::optional<std::filesystem::path> data_folder() {
    auto path = store::database_file_path();
    if (!path)
        return std::nullopt;
    return path->parent_path();
}

// Whether the run stands ended after the call: false when its failure could not be written.
// A run that stands ended needs no note left for a later repair.
bool try_write_run_failed(store::Database& connection, std::string_view run_id, std::string_view reason) {
    try {
        auto ended = write_run_failed(connection, run_id, reason);
        if (!ended || !*ended)
            return false;
        if (auto folder = data_folder())
            remove_run_end_note(*folder, run_id);
        return true;
    } catch (...) {
        return false;
    }
}

// The listed runs, each tried on `connection`; those still not ended stay listed. Answers
// whether it ended any.
bool fail_listed_runs(store::Database& connection) {
    std::lock_guard lock(runs_left_running_mutex);
    const std::size_t listed = runs_left_running.size();
    std::erase_if(runs_left_running, [&](const RunLeftRunning& left) {
        return try_write_run_failed(connection, left.run_id, left.reason);
    });
    bool ended = runs_left_running.size() != listed;
    bool still_listed = !runs_left_running.empty();
    for (RunListedWithoutMemory& entry : runs_listed_without_memory) {
        if (entry.run_id_size == 0)
            continue;
        if (try_write_run_failed(connection, std::string_view(entry.run_id.data(), entry.run_id_size),
                                 std::string_view(entry.reason.data(), entry.reason_size))) {
            entry.run_id_size = 0;
            ended = true;
        } else {
            still_listed = true;
        }
    }
    any_run_left_running.store(still_listed);
    return ended;
}

}  // namespace

Result<> mark_run_owner_needs_attention(store::Database& connection, std::string_view run_id,
                                        std::string_view worker_id, std::int64_t now) {
    TRY(store::execute(connection,
                       "UPDATE browser_runtime_state SET control_state='needs_attention',updated_at=?2 WHERE run_id=?1",
                       run_id, now));
    return store::execute(connection,
                          "UPDATE local_execution_sessions SET control_state='needs_attention',updated_at=?2 "
                          "WHERE run_id=?1 AND worker_id=?3",
                          run_id, now, worker_id);
}

Result<bool> write_run_failed(store::Database& connection, std::string_view run_id, std::string_view reason) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    auto run = TRY(store::query_row(
        connection, "SELECT worker_id,execution_mode FROM worker_runs WHERE id=?1 AND status IN ('running','queued')",
        [](const store::Row& row) -> Result<RunToEnd> { return RunToEnd{TRY(row.text(0)), TRY(row.text(1))}; },
        run_id));
    if (!run)
        return true;
    const std::int64_t now = store::now_ms();
    auto step = TRY(store::query_row(
        connection,
        "SELECT sr.id,COALESCE(sr.label_snapshot,s.label,'Task step') FROM worker_step_runs sr LEFT JOIN "
        "worker_steps s ON s.id=sr.worker_step_id WHERE sr.worker_run_id=?1 AND sr.status IN ('running','queued') "
        "ORDER BY sr.position,sr.id LIMIT 1",
        [](const store::Row& row) -> Result<OpenStepRun> { return OpenStepRun{TRY(row.text(0)), TRY(row.text(1))}; },
        run_id));
    if (step)
        TRY(run_records::fail_step_run(connection, step->id,
                                       {.from = {records::step_run_statuses::running, records::step_run_statuses::queued},
                                        .at = now,
                                        .error = reason,
                                        .clears = run_records::StepClears::wait}));
    TRY(run_records::fail_running_attempts_of_run(connection, run_id, now, reason));
    const bool failed = TRY(run_records::fail_run(
        connection, run_id,
        {.from = {records::run_statuses::running, records::run_statuses::queued},
         .summary = reason,
         .failed_step = step ? run_records::FailedStepLabel::text(step->label) : run_records::FailedStepLabel::kept(),
         .at = now,
         .clears = run_records::Clears::wait}));
    if (!failed)
        return fail("This run changed before it could finish.");
    // The worker as the engine's own end would leave it: a validation run gives the schedule
    // back, a full live run holds the worker for the user; a step test and a called child
    // leave it alone.
    if (run->execution_mode == "validation")
        TRY(restore_worker_schedule_after_run(connection, run_id, now, LastRun::keep));
    else if (!records::is_isolated_test_mode(run->execution_mode) && run->execution_mode != "call_task")
        TRY(run_records::mark_worker_needs_attention(connection, run->worker_id, now));
    TRY(mark_run_owner_needs_attention(connection, run_id, run->worker_id, now));
    TRY(transaction.commit());
    return true;
}

void end_run_after_failure(store::Database& connection, std::string_view run_id, std::string_view reason) {
    if (try_write_run_failed(connection, run_id, reason))
        return;
    // The reason is left first, for a later start's repair should this process not end the
    // run at all (ending it removes the note again): from the note named at the run's start,
    // which needs no memory, or else named now. The room on the disk is given up whether this
    // process still finds it or not: another process may have given it up a moment ago, and
    // the room it freed is there for this run too.
    const bool noted = leave_kept_run_end_note(run_id, reason);
    try {
        if (auto folder = data_folder()) {
            (void)give_up_run_end_room(*folder);
            if (!noted)
                (void)leave_run_end_note(*folder, run_id, reason);
        }
    } catch (...) {
    }
    if (try_write_run_failed(connection, run_id, reason))
        return;
    list_run_left_running(run_id, reason);
}

void end_run_after_failure(std::string_view run_id, std::string_view reason) {
    try {
        if (auto connection = store::open_database()) {
            end_run_after_failure(*connection, run_id, reason);
            return;
        }
    } catch (...) {
    }
    // No connection to be had, most often for want of memory, which may stay short until the
    // process ends: the reason is left for a later start's repair at once.
    (void)leave_kept_run_end_note(run_id, reason);
    list_run_left_running(run_id, reason);
}

bool fail_runs_left_running(store::Database& connection) {
    if (!any_run_left_running.load())
        return false;
    try {
        return fail_listed_runs(connection);
    } catch (...) {
        return false;
    }
}

void list_runs_this_process_left_running(std::string_view reason) noexcept {
    const store::MemoryReserveInUse reserve;
    try {
        auto connection = store::open_database();
        if (!connection)
            return;
        const std::string carrier = platform::this_process_mark_id();
        auto listed = connection->prepare(
            "SELECT id FROM worker_runs WHERE status IN ('running','queued') AND carrier_id=?1");
        if (!listed || !listed->bind_text(1, carrier))
            return;
        std::vector<std::string> left;
        while (listed->step().value_or(false))
            if (auto id = listed->row().text(0))
                left.push_back(std::move(*id));
        for (const std::string& run_id : left)
            list_run_left_running(run_id, reason);
    } catch (...) {
    }
}

void fail_runs_left_before_store_use_ends() noexcept {
    if (!any_run_left_running.load())
        return;
    const store::MemoryReserveInUse reserve;
    try {
        if (auto connection = store::open_database())
            fail_listed_runs(*connection);
    } catch (...) {
    }
}

void fail_runs_left_at_process_end() noexcept {
    if (!any_run_left_running.load())
        return;
    // Memory may still be short: this is the process's last work.
    const store::MemoryReserveInUse reserve;
    try {
        auto path = store::database_file_path();
        if (!path)
            return;
        (void)give_up_run_end_room(path->parent_path());
        {
            // A connection of this moment alone, closed again before the notes are written:
            // its close, the process's last, empties the log once more.
            auto opened = store::Database::open_with_flags(*path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
            if (opened && store::apply_connection_settings(*opened, store::busy_timeout()))
                fail_listed_runs(*opened);
        }
        std::lock_guard lock(runs_left_running_mutex);
        for (const RunLeftRunning& left : runs_left_running)
            (void)leave_run_end_note(path->parent_path(), left.run_id, left.reason);
        for (const RunListedWithoutMemory& entry : runs_listed_without_memory)
            if (entry.run_id_size != 0)
                (void)leave_run_end_note(path->parent_path(), std::string_view(entry.run_id.data(), entry.run_id_size),
                                         std::string_view(entry.reason.data(), entry.reason_size));
    } catch (...) {
    }
}

namespace {

// Whether the run still stands running or queued, looked at on a connection that only reads
// (a store that refuses writers, given a second name, still lets one look): an advance that
// failed after the run's own end was written lists a run that has ended. A look that cannot
// be made answers true.
bool still_stands_unended(std::string_view run_id) {
    auto path = store::database_file_path();
    if (!path)
        return true;
    auto opened = store::Database::open_with_flags(*path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    if (!opened)
        return true;
    auto unended = store::query_bool(
        *opened, "SELECT EXISTS(SELECT 1 FROM worker_runs WHERE id=?1 AND status IN ('running','queued'))", run_id);
    return !unended || *unended;
}

}  // namespace

std::optional<std::string> reason_of_run_left_running() noexcept {
    if (!any_run_left_running.load())
        return std::nullopt;
    // Memory may still be short: this is the process's last work, and the runs listed
    // without memory are looked at too.
    const store::MemoryReserveInUse reserve;
    try {
        std::vector<RunLeftRunning> listed;
        {
            std::lock_guard lock(runs_left_running_mutex);
            listed = runs_left_running;
            for (const RunListedWithoutMemory& entry : runs_listed_without_memory)
                if (entry.run_id_size != 0)
                    listed.push_back({std::string(entry.run_id.data(), entry.run_id_size),
                                      std::string(entry.reason.data(), entry.reason_size)});
        }
        for (const RunLeftRunning& left : listed)
            if (still_stands_unended(left.run_id))
                return left.reason;
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace tovik::runs
