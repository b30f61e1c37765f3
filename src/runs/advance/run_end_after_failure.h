#pragma once
// The one way a run ends when its engine could not write its end: a store write that failed
// (a full disk, most often), or memory that ran out, while the run stood running. Both
// engines, the validation run and the live runs (started by the user, a schedule or a
// call), end such a run here, so that no run stands 'running' or 'queued' once the process
// that ran it has ended: a run left so would refuse every later start of its task, and
// another process would fail it as though Tovik had closed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// Fails the run `run_id` that stands running or queued with `reason`, writing little (so
// that it fits where the run's own end did not): its first open step run and the attempts
// still running fail with the reason, the run fails with it as its summary, the worker is
// given back its schedule (a validation run) or needs attention (a full live run), and the
// run's execution owner needs attention. One immediate transaction on `connection`, which
// has none open. Answers true once the run stands ended, by this call or before it.
Result<bool> write_run_failed(store::Database& connection, std::string_view run_id, std::string_view reason);

// The run's execution owner, a browser or a local session, needs the user's attention.
// Writes inside the caller's transaction.
Result<> mark_run_owner_needs_attention(store::Database& connection, std::string_view run_id,
                                        std::string_view worker_id, std::int64_t now);

// Ends the run failed with `reason` after its engine could not write its own end:
// write_run_failed, and when that fails too the room kept for ending runs (run_end_room.h)
// is given up, the reason left for a later start's repair (run_end_notes.h), and it is tried
// again, whether this process still found the room or another gave it up first. A run still
// not ended is listed in this process (without allocating, when memory is short) and failed
// at its next run start, scheduler tick or look of the store watch
// (fail_runs_left_running), or as the process ends (fail_runs_left_at_process_end); a run
// that ends removes its note. Any thread; never throws.
void end_run_after_failure(store::Database& connection, std::string_view run_id, std::string_view reason);

// The same on a connection of its own; with none to be had the run is listed at once.
void end_run_after_failure(std::string_view run_id, std::string_view reason);

// Fails, on `connection`, the listed runs of this process, each with its own reason; those
// still not written stay listed. Answers whether it ended any; with none listed it touches
// nothing, so that it may be asked often. Any thread; never throws.
bool fail_runs_left_running(store::Database& connection);

// As a process that carries runs for one call ends (tovik-invoke), once its work has
// stopped: every run it carries that still stands running or queued, which nothing drives
// any more (its advance was never handed over, or stopped where nothing listed it, for want
// of memory), is listed to be failed with `reason` before the process ends. Looked at with
// the memory kept for the process's last work at hand. Never throws.
void list_runs_this_process_left_running(std::string_view reason) noexcept;

// As the process ends, before its store use ends (store::end_store_use), while its kept
// connections still hold the store's schema: the listed runs are failed on one of them with
// the memory kept for the process's last work at hand (store/sqlite/memory_reserve.h), so
// that memory that stayed short since a run's advance stopped still lets the run's end, a
// short write, be made in the process that carried it. Call it after the process's threads
// have stopped using the store. Never throws.
void fail_runs_left_before_store_use_ends() noexcept;

// As the process ends, once its own connections are closed and the store's log emptied
// (store::end_store_use), when room may be back: the listed runs are failed on a
// connection opened for it and closed again; each run that even this cannot fail leaves its
// reason for the repair of a later start (run_end_notes.h). Call it after the process's
// threads have stopped using the store. Never throws.
void fail_runs_left_at_process_end() noexcept;

// The reason of the first run this process still lists as left running (its failure not
// written yet) that still stands running or queued in the store (a look that only reads,
// one that cannot be made counting as running), so that a call that carried it can say that
// it could not; nothing when there is none or the reason cannot be copied. Call it once the
// process's threads have stopped using the store. Any thread; never throws.
std::optional<std::string> reason_of_run_left_running() noexcept;

}  // namespace tovik::runs
