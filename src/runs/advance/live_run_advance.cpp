#include "runs/advance/live_run_advance.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "browser/focused/idle_panes.h"
#include "browser/pane/run_browser.h"
#include "ipc/blocking_pool.h"
#include "marketplace/run_authority.h"
#include "platform/file_names.h"
#include "platform/shell/shell.h"
#include "runs/locations/execution_modes.h"
#include "runs/control/focused_run_state.h"
#include "runs/jobs/job_posting_claim.h"
#include "runs/jobs/job_posting_read.h"
#include "runs/advance/live_step_executor.h"
#include "runs/local/repeat_group_step.h"
#include "runs/advance/run_end_after_failure.h"
#include "runs/advance/run_failure_reason.h"
#include "runs/advance/run_end_notes.h"
#include "runs/advance/run_end_room.h"
#include "runs/advance/run_finish.h"
#include "runs/local/seller_message_step.h"
#include "runs/local/step_inputs.h"
#include "runs/advance/step_admission.h"
#include "runs/advance/step_failure.h"
#include "run_records/kept_page_writes.h"
#include "runs/browser/website_action_approval.h"
#include "runs/calls/task_call_settlement.h"
#include "runs/fault_points.h"
#include "repeat_items/repeat_group_advance.h"
#include "store/carriers/run_carriers.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "support/out_of_memory.h"
#include "support/thread_kept.h"

namespace tovik::runs {

namespace {

using InFlightKey = std::pair<std::string, std::string>;  // runtime identifier, run id

// An advance in progress: whether a nested call asked for one more pass, and the step a
// completion admitted in its own commit, which the next pass carries out (with the run's
// authority as its admission found it).
struct InFlight {
    bool again = false;
    std::optional<AdmittedStep> admitted;
    marketplace::RunAuthorityLook::Answer authority;
};

// The advances in progress on this thread. Per thread: advances on other threads are kept
// apart by the store's immediate transactions.
using InFlightRuns = std::map<InFlightKey, InFlight>;

// The runs whose advance stopped because another connection held the store (a backup, the
// agent server): nothing of that pass was written, so the scheduler's next tick advances
// them again instead of failing them with the store's "database is locked". A run stopped
// while its admitted attempt was being carried out keeps that attempt, which the retry
// carries out again: admission would find its step running and admit nothing.
std::mutex busy_stopped_mutex;
std::map<InFlightKey, std::optional<AdmittedStep>> busy_stopped_runs;  // guarded by busy_stopped_mutex

void retry_at_next_tick(const InFlightKey& key, std::optional<AdmittedStep> attempt) {
    std::lock_guard lock(busy_stopped_mutex);
    auto& kept = busy_stopped_runs[key];
    if (attempt)
        kept = std::move(attempt);
}

std::map<InFlightKey, std::optional<AdmittedStep>> take_busy_stopped_runs() {
    std::lock_guard lock(busy_stopped_mutex);
    return std::exchange(busy_stopped_runs, {});
}

// The tag of the kept report on `attempt`.
std::string kept_report_tag(const StepAttemptIdentity& attempt) {
    return run_records::page_report_tag(attempt.runtime_id, attempt.run_id, attempt.step_run_id,
                                        attempt.attempt_number);
}

// Writes each pane's kept page writes on the blocking pool, one pane's one after another in
// the order they were kept; a write that meets the busy store again, or that cannot be
// made for want of memory, stops its pane's writing until a later tick.
std::int64_t write_kept_page_writes(const platform::shell::AppHandle& app) {
    std::int64_t handed = 0;
    for (const std::string& pane : run_records::begin_writing_kept_page_writes()) {
        try {
            ipc::run_blocking(app, [app, pane] {
                while (std::optional<run_records::KeptPageWrite> next = run_records::next_kept_page_write(pane)) {
                    Result<> written;
                    try {
                        written = next->write(app);
                    } catch (const std::bad_alloc&) {
                        written = fail_out_of_memory();
                    }
                    if (!written &&
                        (written.error().is(ErrorKind::busy) || written.error().is(ErrorKind::out_of_memory))) {
                        run_records::stop_writing_kept_page_writes(pane, std::move(next));
                        return;
                    }
                    if (!written)
                        std::cerr << "[tovik-browser] a page's write could not be made: " << written.error() << '\n';
                }
            });
            ++handed;
        } catch (const std::bad_alloc&) {
            run_records::stop_writing_kept_page_writes(pane, std::nullopt);
        }
    }
    return handed;
}

Result<> finish_live_run(const platform::shell::AppHandle& app, std::string_view runtime_id,
                         std::string_view run_id) {
    std::optional<FinishedRun> finished;
    {
        store::Database connection = TRY(store::open_database());
        finished = TRY(finish_worker_run(connection, runtime_id, run_id));
        if (!finished)
            return {};
    }
    if (!is_isolated_test_mode(finished->execution_mode) && finished->execution_mode != "call_task" &&
        !finished->message_step_completed)
        prepare_seller_messages_after_run(finished->worker_id, run_id);
    // Its page stays as the run left it: one that moves by itself would go on without a run.
    if (app.valid())
        browser::stop_site_pane(app, runtime_id, platform::shell::LoadUnderWay::kept);
    emit_focused_run_state(app, runtime_id, run_id);
    // Only a called child has a call to settle; other runs skip the settlement's transaction.
    if (finished->execution_mode == "call_task")
        TRY(settle_task_call_child_run(app, run_id));
    // The run's panes go now that nothing uses them, closed by the main thread when it comes
    // to it: the run's end never waits for that thread. The scheduler's next tick lets go of
    // those that something still used then, and of those of runs that failed.
    if (app.valid())
        (void)browser::hand_over_idle_panes_closing(app);
    return {};
}

// Fails the run at the step it could not start and answers the message as the error. A
// busy store is not the step's fault: its failure is answered as it is, for the advance to
// try again at the next tick. Nor is a program that is closing, whose next start recovers
// the run.
Result<> fail_at_step(const platform::shell::AppHandle& app, store::Database& connection,
                      std::string_view runtime_id, std::string_view run_id, const Error& message) {
    if (message.is(ErrorKind::busy) || message.is(ErrorKind::closing))
        return fail(message);
    TRY(fail_run_at_step(connection, runtime_id, run_id, RunFailureReason(message).error()));
    TRY(settle_task_call_child_run(app, run_id));
    emit_focused_run_state(app, runtime_id, run_id);
    return fail(message);
}

// Executes the admitted attempt and applies the step's failure choice when it fails. An
// attempt that could not write because the store was busy is kept for the next tick.
Result<> carry_out_attempt(const platform::shell::AppHandle& app, store::Database& connection,
                           std::string_view runtime_id, std::string_view run_id, const AdmittedStep& step) {
    // An attempt that ran out of memory fails as any failed attempt does, by the step's
    // failure choice, rather than staying running with nothing to carry it on.
    Result<> executed;
    bool out_of_memory = false;
    try {
        executed = execute_live_run_steps(connection, app, runtime_id, run_id, step);
    } catch (const std::bad_alloc&) {
        executed = fail_out_of_memory();
        out_of_memory = true;
    }
    if (executed)
        return {};
    if (!executed.error().is(ErrorKind::busy)) {
        auto recovered = recover_failed_live_step(
            app, StepAttemptIdentity{std::string(runtime_id), std::string(run_id), step.step_run_id,
                                     step.attempt_number},
            executed.error());
        // Memory may have run out after the attempt ended, before it asked for the run's
        // next pass (which its failure choice then does not ask for either): one more pass
        // admits the next step or finishes the run, and finds nothing to do otherwise.
        if (recovered && out_of_memory)
            return advance_live_run(app, runtime_id, run_id);
        if (recovered || !recovered.error().is(ErrorKind::busy))
            return recovered;
    }
    retry_at_next_tick({std::string(runtime_id), std::string(run_id)}, step);
    return {};
}

Result<> advance_live_run_once(const platform::shell::AppHandle& app, std::string_view runtime_id,
                               std::string_view run_id) {
    // The run's authority is looked at once for the step this pass admits and carries out
    // (here, at its admission and at its website check), and its input items are read once
    // for its work and its completion.
    const marketplace::RunAuthorityLook authority_look(run_id);
    const StepInputLook input_look;
    store::Database connection = TRY(store::open_database());
    if (auto permitted = marketplace::check_signed_run_website_permission(connection, run_id); !permitted)
        return fail_at_step(app, connection, runtime_id, run_id, permitted.error());
    if (auto settled = settle_repeated_group_iteration(connection, runtime_id, run_id); !settled) {
        emit_focused_run_state(app, runtime_id, run_id);
        return settled;
    }
    AdmissionOutcome outcome = begin_step_attempt(connection, runtime_id, run_id);
    if (auto* failed = std::get_if<admission::Failed>(&outcome))
        return fail_at_step(app, connection, runtime_id, run_id, failed->message);
    if (std::holds_alternative<admission::Finished>(outcome))
        return finish_live_run(app, runtime_id, run_id);
    if (auto* step = std::get_if<AdmittedStep>(&outcome))
        return carry_out_attempt(app, connection, runtime_id, run_id, *step);
    if (std::holds_alternative<admission::Idle>(outcome)) {
        // A running posting reader spans many page loads: whatever moves the run on (its
        // continuation after a pause, say) reads its next posting.
        auto reader = TRY(query_step_run_attempt_for_profile(connection, runtime_id, run_id));
        if (reader) {
            { store::Database closing = std::move(connection); }
            if (!TRY(continue_with_next_browser_step(app, *reader)))
                return advance_live_run(app, runtime_id, run_id);
        }
    }
    // Waiting for an approval, for a posting, or nothing to admit now. An approval names
    // the page it was asked on before the person is shown it.
    if (std::holds_alternative<admission::Waiting>(outcome)) {
        { store::Database closing = std::move(connection); }
        name_pending_approval_page(app, runtime_id, run_id);
    }
    emit_focused_run_state(app, runtime_id, run_id);
    return {};
}

// The pass that carries out an attempt admitted before it: one kept by a busy store, when
// that attempt is still its run's current one and may go on now, or one that the previous
// step's completion admitted in its commit. The attempt stands running, so a connection
// that cannot be had for a busy store keeps it for the next tick, and memory that runs out
// before it is under way fails it by its step's choice, as an attempt that ran out does.
// `connection` is the advance's: taken here when the advance has none yet, and kept by it
// for the next pass.
Result<> carry_out_kept_attempt(const platform::shell::AppHandle& app, std::string_view runtime_id,
                                std::string_view run_id, const AdmittedStep& step,
                                marketplace::RunAuthorityLook::Answer authority,
                                std::optional<store::Database>& connection) {
    try {
        const marketplace::RunAuthorityLook authority_look(run_id, std::move(authority));
        const StepInputLook input_look;
        if (!connection) {
            auto opened = store::open_database();
            if (!opened && opened.error().is(ErrorKind::busy)) {
                retry_at_next_tick({std::string(runtime_id), std::string(run_id)}, step);
                return {};
            }
            if (!opened)
                return fail(opened.error());
            connection.emplace(std::move(*opened));
        }
        return carry_out_attempt(app, *connection, runtime_id, run_id, step);
    } catch (const std::bad_alloc&) {
    }
    TRY(recover_failed_live_step(
        app, StepAttemptIdentity{std::string(runtime_id), std::string(run_id), step.step_run_id, step.attempt_number},
        out_of_memory_error()));
    return advance_live_run(app, runtime_id, run_id);
}

// Refuses the store of the connection that carries the run from step to step once its file
// has gained a second name (a hard link made while the run goes on): a connection opened for
// the next step would be refused so, and the kept one must not write the steps on into a
// file that two names now share. The run is then left as it stands. One look at the file's
// names a step; the files beside it are looked at as every connection is handed out.
Result<> refuse_a_carrying_store_given_a_second_name(const store::Database& connection) {
    const std::filesystem::path file = connection.file_path();
    if (file.empty())
        return {};
    const std::optional<platform::FileNames> names = platform::file_names_of(file, platform::LastLink::followed);
    if (!names || names->links <= 1)
        return {};
    return store::refuse_store_with_second_name(file);
}

// Drives the run pass after pass; the first pass carries out `kept` when given, every
// other pass admits the next step. A pass stopped by a busy store ends the advance
// without an error, the run kept for the next tick; one stopped because the program is
// closing ends it the same way, the run left for the next start.
Result<> advance_passes(const platform::shell::AppHandle& app, std::string_view runtime_id, std::string_view run_id,
                        const AdmittedStep* kept) {
    InFlightKey key{std::string(runtime_id), std::string(run_id)};
    InFlightRuns& in_flight_runs = support::thread_kept<InFlightRuns>();
    auto [entry, inserted] = in_flight_runs.try_emplace(key);
    if (!inserted) {
        entry->second.again = true;
        return {};
    }
    // The mark goes however the advance ends, an allocation failure too: one left behind
    // would turn every later advance of the run on this thread into a request for one
    // more pass that nobody makes.
    struct InFlightMark {
        InFlightRuns& runs;
        const InFlightKey& key;
        ~InFlightMark() { runs.erase(key); }
    } const mark{in_flight_runs, key};
    // The node of a map stays where it is while it lives, and this advance removes it.
    InFlight& state = entry->second;
    // One connection carries the run from step to step while each completion admits the
    // next: handing it back to the pool and taking it again at every step cost a step a
    // look at the store's files and the connection's settings set again, with nothing of
    // the operation's changed in between. A pass that failed, or left a transaction open,
    // gives it back; the next pass takes one anew.
    std::optional<store::Database> connection;
    Result<> result;
    while (true) {
        std::optional<AdmittedStep> admitted = std::exchange(state.admitted, std::nullopt);
        // The program is closing: the run stops at this boundary between its steps, with
        // nothing of a next step begun, and is left for the next start, which fails it as
        // interrupted. Driving it on would keep the window's end waiting for the whole run.
        // A step already admitted is carried out, as one admitted by this pass would be.
        if (!admitted && kept == nullptr && app.valid() && app.shell().closing().stop_requested())
            break;
        state.again = false;
        if (connection) {
            result = refuse_a_carrying_store_given_a_second_name(*connection);
            if (!result) {
                connection.reset();
                break;
            }
        }
        if (kept != nullptr)
            result = carry_out_kept_attempt(app, runtime_id, run_id, *kept, {}, connection);
        else if (admitted)
            result = carry_out_kept_attempt(app, runtime_id, run_id, *admitted, std::move(state.authority), connection);
        else
            result = advance_live_run_once(app, runtime_id, run_id);
        kept = nullptr;
        if (connection && (!result || !connection->is_autocommit()))
            connection.reset();
        if (!result && result.error().is(ErrorKind::busy)) {
            retry_at_next_tick(key, std::exchange(state.admitted, std::nullopt));
            result = {};
            break;
        }
        if (!result && result.error().is(ErrorKind::closing)) {
            result = {};
            break;
        }
        if (!result || !(state.again || state.admitted))
            break;
    }
    return result;
}

enum class KeptAttempt { carry_out, wait, stale };

// Whether the kept attempt is still the running attempt of its step run, and whether its
// run and owner let it go on now (a paused run keeps it until it continues).
Result<KeptAttempt> kept_attempt_state(std::string_view runtime_id, std::string_view run_id, const AdmittedStep& step) {
    store::Database connection = TRY(store::open_database());
    auto state = TRY(store::query_row(
        connection,
        "SELECT r.status='running' AND b.control_state='running' FROM worker_step_runs sr JOIN worker_runs r ON "
        "r.id=sr.worker_run_id JOIN execution_runtime_bindings b ON b.run_id=r.id AND b.worker_id=r.worker_id "
        "WHERE sr.id=?1 AND r.id=?2 AND b.profile_id=?3 AND sr.status='running' AND sr.attempt_count=?4 AND "
        "r.status IN ('running','paused')",
        [](const store::Row& row) { return row.boolean(0); }, step.step_run_id, run_id, runtime_id, step.attempt_number));
    if (!state)
        return KeptAttempt::stale;
    return *state ? KeptAttempt::carry_out : KeptAttempt::wait;
}

enum class CompletedRunEnd { written, waits_for_room, not_written };

// The finish of a run whose every step completed. A disk without room for it gives up the
// room kept for ending runs and tries once more; one still full keeps the run for the retry
// of runs a busy store stopped (the store watch's next look, the scheduler's next tick, a
// tool call's wait before it ends), so that the run is completed once room is back rather
// than failed with all its work done.
CompletedRunEnd finish_completed_run(const platform::shell::AppHandle& app, const std::string& runtime_id,
                                     const std::string& run_id) {
    try {
        Result<> finished = finish_live_run(app, runtime_id, run_id);
        if (!finished && finished.error().is(ErrorKind::no_room)) {
            if (auto path = store::database_file_path())
                (void)give_up_run_end_room(path->parent_path());
            finished = finish_live_run(app, runtime_id, run_id);
        }
        if (finished)
            return CompletedRunEnd::written;
        if (finished.error().is(ErrorKind::no_room)) {
            retry_at_next_tick({runtime_id, run_id}, std::nullopt);
            return CompletedRunEnd::waits_for_room;
        }
    } catch (const std::bad_alloc&) {
    }
    return CompletedRunEnd::not_written;
}

// Fails the run at its next step (when it has not failed yet), settles it as a called child
// and logs the failure as the run's reason reads (a full disk's sentence, not the store's
// text). A run that still stands running or queued then, with nothing left
// to drive it (an attempt under way whose failure could not be written, a full disk that
// kept every write out), ends failed with the failure as every such run does.
void fail_in_background(const platform::shell::AppHandle& app, const std::string& runtime_id,
                        const std::string& run_id, const Error& advance_failure) {
    const RunFailureReason reason(advance_failure);
    const Error& failure = reason.error();
    std::optional<bool> failed;
    if (auto connection = store::open_database())
        if (auto at_step = fail_run_at_step(*connection, runtime_id, run_id, failure))
            failed = *at_step;
    // No step was left to fail: every step had completed, and what failed was the run's
    // finish. The run is finished now rather than left running with nothing to drive it,
    // where every later start of its task would be refused.
    if (failed == false && finish_completed_run(app, runtime_id, run_id) == CompletedRunEnd::waits_for_room) {
        std::cerr << "[tovik-local-execution] " << failure << '\n';
        return;
    }
    if (failed != true)
        end_run_after_failure(run_id, failure);
    if (auto settled = settle_task_call_child_run(app, run_id); !settled)
        std::cerr << "[tovik-local-reconcile] " << settled.error() << '\n';
    std::cerr << "[tovik-local-execution] " << failure << '\n';
}

// The body of an advance on the blocking pool: a failed advance fails the run. One that
// ran out of memory has let go of what it held on the way out (an attempt under way failed
// by its step's choice, carry_out_attempt), and the run goes on from where it stands: its
// next step, or its finish. Should that run out of memory too, the run fails with the
// sentence; should even that, it is left for the next start's recovery.
void advance_in_background(const platform::shell::AppHandle& app, const std::string& runtime_id,
                           const std::string& run_id, const AdmittedStep* kept) {
    try {
        // Memory runs out as an exception, or as the sentence of a store statement whose
        // SQLite allocation failed: either way the run goes on once more from where it stands.
        Result<> advanced;
        try {
            advanced = advance_passes(app, runtime_id, run_id, kept);
        } catch (const std::bad_alloc&) {
            advanced = fail_out_of_memory();
        }
        if (!advanced && advanced.error().is(ErrorKind::out_of_memory)) {
            try {
                advanced = advance_passes(app, runtime_id, run_id, nullptr);
            } catch (const std::bad_alloc&) {
                advanced = fail_out_of_memory();
            }
        }
        if (!advanced)
            fail_in_background(app, runtime_id, run_id, advanced.error());
        emit_focused_run_state(app, runtime_id, run_id);
    } catch (const std::bad_alloc&) {
        std::fputs("[tovik-local-execution] A run's advance stopped for want of memory.\n", stderr);
        end_run_after_failure(run_id, k_out_of_memory_text);
    }
}

// Whether the run's next pass would go straight to admitting its next step, so that its
// admission may share the commit of the step that just completed: the program is not
// closing (it stops a run between its steps), the run's website permission stands (the
// pass would fail the run otherwise) and no repeated group of the run iterates (the pass
// would move it on first). Looked at under the write lock, where nothing else changes them.
bool admits_in_completion(store::Database& connection, const platform::shell::AppHandle& app,
                          const StepAttemptIdentity& attempt) {
    if (app.valid() && app.shell().closing().stop_requested())
        return false;
    if (!marketplace::check_signed_run_website_permission(connection, attempt.run_id))
        return false;
    // A failed look leaves the question to the next pass, which meets the failure itself.
    auto group = repeat_items::has_active_repeat_group(connection, attempt.run_id, attempt.runtime_id);
    return group && !*group;
}

// Hands the step admitted in a completion's commit to this thread's advance of the run,
// which carries it out next; without one under way, an advance begins with it.
// Allocates nothing while an advance is under way.
Result<> carry_on_with_admitted(const platform::shell::AppHandle& app, const InFlightKey& key, AdmittedStep&& step,
                                marketplace::RunAuthorityLook::Answer&& authority) {
    InFlightRuns& in_flight_runs = support::thread_kept<InFlightRuns>();
    auto found = in_flight_runs.find(key);
    if (found == in_flight_runs.end())
        return advance_passes(app, key.first, key.second, &step);
    found->second.admitted = std::move(step);
    found->second.authority = std::move(authority);
    return {};
}

}  // namespace

Result<> complete_step_and_advance(store::Database& connection, const platform::shell::AppHandle& app,
                                   const StepAttemptIdentity& attempt, const std::optional<std::string>& output_json) {
    // Made before the commit: once the next attempt is recorded running, nothing may fail
    // (an allocation included) before it is handed on.
    const InFlightKey key{attempt.runtime_id, attempt.run_id};
    std::optional<AdmittedStep> next;
    marketplace::RunAuthorityLook::Answer authority;
    bool waiting = false;
    bool abandoned = false;
    {
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        TRY(record_step_completion(connection, attempt, output_json));
        // The next step's own look at the run's authority, as its pass would make.
        marketplace::RunAuthorityLook next_look(attempt.run_id);
        if (admits_in_completion(connection, app, attempt)) {
            // Any outcome but an admitted step or a wait for approval has rolled its part
            // back; the next pass meets it again and acts on it as it does without this.
            auto outcome = admit_in_transaction(connection, attempt.runtime_id, attempt.run_id);
            abandoned = !outcome;
            if (outcome && std::holds_alternative<AdmittedStep>(*outcome))
                next.emplace(std::get<AdmittedStep>(std::move(*outcome)));
            waiting = outcome && std::holds_alternative<admission::Waiting>(*outcome);
        }
        // SQLite ends the whole transaction itself on some failures (memory that ran out
        // inside the admission): nothing of the step is written then either.
        abandoned = abandoned || connection.is_autocommit();
        if (!abandoned) {
            fault_point(connection, "completion.before_commit");
            TRY(transaction.commit());
            authority = next_look.take_answer();
        }
    }
    if (abandoned) {
        // The completion is written alone, and the run moves on as it does after it.
        TRY(complete_step_run(connection, attempt, output_json));
        return advance_live_run(app, attempt.runtime_id, attempt.run_id);
    }
    if (waiting) {
        name_pending_approval_page(app, attempt.runtime_id, attempt.run_id);
        emit_focused_run_state(app, attempt.runtime_id, attempt.run_id);
        return {};
    }
    if (next)
        return carry_on_with_admitted(app, key, std::move(*next), std::move(authority));
    return advance_live_run(app, attempt.runtime_id, attempt.run_id);
}

Result<> advance_live_run(const platform::shell::AppHandle& app, std::string_view runtime_id,
                          std::string_view run_id) {
    return advance_passes(app, runtime_id, run_id, nullptr);
}

Result<> write_or_keep_report(const platform::shell::AppHandle& app, const StepAttemptIdentity& attempt,
                              std::function<Result<>(const platform::shell::AppHandle&)> write) {
    return run_records::write_or_keep_page_write(app, attempt.runtime_id, kept_report_tag(attempt), std::move(write));
}

std::int64_t retry_runs_stopped_by_busy_store(const platform::shell::AppHandle& app) {
    // The pages' reports come first: a kept report completes the attempt that a kept run
    // would otherwise find still running.
    std::int64_t retried = write_kept_page_writes(app);
    for (auto& [key, kept] : take_busy_stopped_runs()) {
        if (kept) {
            auto state = kept_attempt_state(key.first, key.second, *kept);
            if (!state || *state == KeptAttempt::wait) {
                // Still busy, or held by the user: the attempt waits for a later tick.
                retry_at_next_tick(key, std::move(kept));
                continue;
            }
            if (*state == KeptAttempt::stale)
                kept.reset();
        }
        // A retry that cannot be handed over for want of memory waits for a later tick.
        try {
            ipc::run_blocking(app, [app, key, kept] {
                advance_in_background(app, key.first, key.second, kept ? &*kept : nullptr);
            });
            ++retried;
        } catch (const std::bad_alloc&) {
            retry_at_next_tick(key, std::move(kept));
        }
    }
    return retried;
}

bool keeps_running_runs_stopped_by_busy_store() {
    std::vector<std::string> run_ids;
    {
        std::lock_guard lock(busy_stopped_mutex);
        for (const auto& [key, kept] : busy_stopped_runs)
            run_ids.push_back(key.second);
    }
    if (run_ids.empty())
        return false;
    auto connection = store::open_database();
    if (!connection)
        return true;
    // A run that another process took up since (continued there after a pause) is that
    // process's to carry.
    auto carrier = store::this_process_carrier(*connection);
    if (!carrier)
        return true;
    for (const std::string& run_id : run_ids) {
        auto running = store::query_bool(*connection, "SELECT EXISTS(SELECT 1 FROM worker_runs WHERE id=?1 AND "
                                                       "status='running' AND carrier_id=?2)",
                                         run_id, *carrier);
        if (!running || *running)
            return true;
    }
    return false;
}

namespace {

// A run that failed leaves its page where it stands, as a run that ends in any other way does
// (browser::stop_site_pane): a load under way stops, the page moves nowhere by itself (one
// that sends itself on forever would go on asking its website), and a page whose script never
// ends has its process ended rather than keep a core.
void stop_pane_of_failed_run(const platform::shell::AppHandle& app, const StepAttemptIdentity& attempt) {
    auto connection = store::open_database();
    if (!connection)
        return;
    auto failed = store::query_bool(
        *connection, "SELECT EXISTS(SELECT 1 FROM worker_runs WHERE id=?1 AND status='failed')", attempt.run_id);
    if (failed && *failed)
        browser::stop_site_pane(app, attempt.runtime_id);
}

}  // namespace

Result<> recover_failed_live_step(const platform::shell::AppHandle& app, const StepAttemptIdentity& attempt,
                                  const Error& failure) {
    // The step did not fail: the program is closing under it. Its attempt stays running,
    // which the next start's recovery reads as work that Tovik's closing interrupted.
    if (failure.is(ErrorKind::closing))
        return {};
    AfterFailure after = AfterFailure::wait;
    {
        store::Database connection = TRY(store::open_database());
        after = TRY(apply_step_failure_choice(connection, attempt, RunFailureReason(failure).error()));
    }
    if (after == AfterFailure::advance)
        TRY(advance_live_run(app, attempt.runtime_id, attempt.run_id));
    else
        stop_pane_of_failed_run(app, attempt);
    // A failure that ended a called child run settles its call; any other run is left alone.
    TRY(settle_task_call_child_run(app, attempt.run_id));
    emit_focused_run_state(app, attempt.runtime_id, attempt.run_id);
    return {};
}

void publish_focused_run_state(const platform::shell::AppHandle& app, std::string_view runtime_id,
                               std::string_view run_id) {
    // A page that misses this state for want of memory hears the advance's.
    try {
        emit_focused_run_state(app, runtime_id, run_id);
    } catch (const std::bad_alloc&) {
    }
    try {
        ipc::run_blocking(app, [app, runtime = std::string(runtime_id), run = std::string(run_id)] {
            advance_in_background(app, runtime, run, nullptr);
        });
    } catch (const std::bad_alloc&) {
        // With no memory or thread to hand the advance over, the run fails with the sentence
        // rather than staying running with nothing to drive it. Memory may stay short until
        // the process ends: the sentence is left first for a later start's repair, from the
        // note named at the run's start, which needs none (failing the run removes it again).
        (void)leave_kept_run_end_note(run_id, k_out_of_memory_text);
        try {
            fail_in_background(app, std::string(runtime_id), std::string(run_id), out_of_memory_error());
            emit_focused_run_state(app, runtime_id, run_id);
        } catch (const std::bad_alloc&) {
            // Listed without allocating, it is failed by this process once memory is back.
            end_run_after_failure(run_id, k_out_of_memory_text);
        }
    }
}

}  // namespace tovik::runs
