#include "runs/live_run_advance.h"

#include <iostream>
#include <map>
#include <string>
#include <utility>

#include "ipc/blocking_pool.h"
#include "marketplace/run_authority.h"
#include "runs/execution_modes.h"
#include "runs/focused_run_state.h"
#include "runs/job_posting_claim.h"
#include "runs/job_posting_read.h"
#include "runs/live_step_executor.h"
#include "runs/repeat_group_step.h"
#include "runs/run_finish.h"
#include "runs/seller_message_step.h"
#include "runs/step_admission.h"
#include "runs/step_failure.h"
#include "runs/task_call_settlement.h"
#include "store/connection.h"

namespace tovik::runs {

namespace {

using InFlightKey = std::pair<std::string, std::string>;  // runtime identifier, run id

// The advances in progress on this thread, each with whether a nested call asked for one
// more pass. Per thread: advances on other threads are kept apart by the store's
// immediate transactions.
thread_local std::map<InFlightKey, bool> in_flight_runs;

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
    emit_focused_run_state(app, runtime_id, run_id);
    // Only a called child has a call to settle; other runs skip the settlement's transaction.
    if (finished->execution_mode == "call_task")
        return settle_task_call_child_run(app, run_id);
    return {};
}

// Fails the run at the step it could not start and answers the message as the error.
Result<> fail_at_step(const platform::shell::AppHandle& app, store::Database& connection,
                      std::string_view runtime_id, std::string_view run_id, const std::string& message) {
    TRY(fail_run_at_step(connection, runtime_id, run_id, message));
    TRY(settle_task_call_child_run(app, run_id));
    emit_focused_run_state(app, runtime_id, run_id);
    return fail(message);
}

Result<> advance_live_run_once(const platform::shell::AppHandle& app, std::string_view runtime_id,
                               std::string_view run_id) {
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
    if (auto* step = std::get_if<AdmittedStep>(&outcome)) {
        auto executed = execute_live_run_steps(connection, app, runtime_id, run_id, *step);
        if (executed)
            return {};
        return recover_failed_live_step(
            app, StepAttemptIdentity{std::string(runtime_id), std::string(run_id), step->step_run_id,
                                     step->attempt_number},
            executed.error());
    }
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
    // Waiting for an approval, for a posting, or nothing to admit now.
    emit_focused_run_state(app, runtime_id, run_id);
    return {};
}

}  // namespace

Result<> advance_live_run(const platform::shell::AppHandle& app, std::string_view runtime_id,
                          std::string_view run_id) {
    InFlightKey key{std::string(runtime_id), std::string(run_id)};
    auto [entry, inserted] = in_flight_runs.try_emplace(key, false);
    if (!inserted) {
        entry->second = true;
        return {};
    }
    Result<> result;
    while (true) {
        in_flight_runs[key] = false;
        result = advance_live_run_once(app, runtime_id, run_id);
        if (!result || !in_flight_runs[key])
            break;
    }
    in_flight_runs.erase(key);
    return result;
}

Result<> recover_failed_live_step(const platform::shell::AppHandle& app, const StepAttemptIdentity& attempt,
                                  std::string_view failure) {
    AfterFailure after = AfterFailure::wait;
    {
        store::Database connection = TRY(store::open_database());
        after = TRY(apply_step_failure_choice(connection, attempt, failure));
    }
    if (after == AfterFailure::advance)
        TRY(advance_live_run(app, attempt.runtime_id, attempt.run_id));
    // A failure that ended a called child run settles its call; any other run is left alone.
    TRY(settle_task_call_child_run(app, attempt.run_id));
    emit_focused_run_state(app, attempt.runtime_id, attempt.run_id);
    return {};
}

void publish_focused_run_state(const platform::shell::AppHandle& app, std::string_view runtime_id,
                               std::string_view run_id) {
    emit_focused_run_state(app, runtime_id, run_id);
    ipc::run_blocking([app, runtime = std::string(runtime_id), run = std::string(run_id)] {
        auto advanced = advance_live_run(app, runtime, run);
        if (!advanced) {
            if (auto connection = store::open_database())
                (void)fail_run_at_step(*connection, runtime, run, advanced.error());
            if (auto settled = settle_task_call_child_run(app, run); !settled)
                std::cerr << "[tovik-local-reconcile] " << settled.error() << '\n';
            std::cerr << "[tovik-local-execution] " << advanced.error() << '\n';
        }
        emit_focused_run_state(app, runtime, run);
    });
}

}  // namespace tovik::runs
