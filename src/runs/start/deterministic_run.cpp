#include "runs/start/deterministic_run.h"

#include <filesystem>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc/command_table.h"
#include "json/writer.h"
#include "run_records/run_transitions.h"
#include "run_records/run_writes.h"
#include "run_records/step_run_transitions.h"
#include "run_records/step_run_writes.h"
#include "run_records/worker_status.h"
#include "runs/fault_points.h"
#include "runs/advance/foreign_holds.h"
#include "runs/advance/run_end_after_failure.h"
#include "runs/advance/run_end_notes.h"
#include "runs/advance/run_end_room.h"
#include "runs/advance/run_failure_reason.h"
#include "runs/recovery/interrupted_run_recovery.h"
#include "runs/start/plan_decisions.h"
#include "runs/start/reusable_task_contract.h"
#include "runs/scheduler/run_schedule_resume.h"
#include "steps/step_config_validation.h"
#include "store/app_tables/activity.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/query.h"
#include "store/row_readers/row_readers.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "support/answer_after_commit.h"
#include "support/out_of_memory.h"
#include "workers/definition/live_run_guard.h"
#include "workers/plans/plan_run_check.h"
#include "workers/plans/recipe_run_refusal.h"
#include "workers/saved_answer.h"
#include "workers/views/worker_detail.h"
#include "workers/definition/worker_queries.h"

namespace tovik::runs {

namespace {

struct ValidationRun {
    std::string id;
    std::string worker_id;
    std::string worker_name;
    workers::VerifiedRunPlan plan;
    std::filesystem::path data_dir;  // the store's folder, which holds the room for the run's end
};

// The step that ended the run early: its label and the sentence to show.
struct StoppedStep {
    std::string label;
    std::string message;
};

std::optional<std::string> plan_step_for(const ValidationRun& run, const std::string& worker_step_id) {
    auto found = run.plan.plan_step_ids.find(worker_step_id);
    if (found == run.plan.plan_step_ids.end())
        return std::nullopt;
    return found->second;
}

const records::ResponsibilityPlanDefinition* plan_of(const ValidationRun& run) {
    return run.plan.plan ? &*run.plan.plan : nullptr;
}

Result<> open_run(store::Database& connection, const ValidationRun& run,
                  const std::vector<records::WorkerStep>& enabled_steps, std::int64_t now) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    TRY(workers::ensure_worker_free_to_run(connection, run.worker_id, std::nullopt));
    TRY(run_records::insert_validation_run(connection, run.id, run.worker_id, now, run.plan.plan_version_id));
    fault_point(connection, "validation.run_inserted");
    TRY(save_run_schedule_resume_state(connection, run.id));
    std::set<std::string> selected;
    for (const auto& step : enabled_steps)
        selected.insert(step.id);
    TRY(record_plan_decisions(connection, run.id, run.plan.plan_version_id, plan_of(run), selected, RunRange::full));
    TRY(run_records::mark_worker_running(connection, run.worker_id, now));
    TRY(store::record_activity(connection, run.worker_id, run.id, "worker_started",
                               run.worker_name + " started a validation run.", {{"executionMode", "validation"}}));
    fault_point(connection, "validation.before_start_commit");
    return transaction.commit();
}

// The step run of `step` as its check ended it, between `started_at` and `completed_at`;
// the caller adds its contract, output or failure. It refers to the texts it is made from.
run_records::CheckedStepRun checked_step_run(const ValidationRun& run, const records::WorkerStep& step,
                                             const std::string& step_run_id,
                                             const std::optional<std::string>& plan_step_id, std::int64_t started_at,
                                             std::int64_t completed_at) {
    return {.id = step_run_id,
            .run_id = run.id,
            .worker_step_id = step.id,
            .position = step.position,
            .started_at = started_at,
            .completed_at = completed_at,
            .plan_step_id = plan_step_id,
            .step_type = step.step_type,
            .label = step.label,
            .config_json = step.config_json};
}

// One step in one transaction: the step is checked (which only reads its configuration,
// in memory) and its step run written as the check ended it, completed with its result
// stored (a saved result never outlives an unfinished step) or failed with the check's
// sentence, only while the run itself is still running. Nobody could meet the step run
// while its check runs, so it is never written as running first: one durable commit a
// step costs half of one to begin it and one to end it. Answers the check's sentence when
// the step failed it; fails with the store's text, and then nothing of the step is kept.
Result<std::optional<std::string>> carry_out_step(store::Database& connection, const ValidationRun& run,
                                                  const records::WorkerStep& step, const std::string& step_run_id,
                                                  const std::optional<std::string>& contract) {
    const std::int64_t started_at = store::now_ms();
    auto outcome = steps::validate_step_config(step);
    const std::int64_t now = store::now_ms();
    const std::optional<std::string> output =
        outcome ? std::optional<std::string>(json::to_text(outcome->output)) : std::nullopt;
    const std::optional<std::string> plan_step_id = plan_step_for(run, step.id);
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    run_records::CheckedStepRun checked = checked_step_run(run, step, step_run_id, plan_step_id, started_at, now);
    checked.contract_json = contract;
    checked.output_json = output;
    if (!outcome)
        checked.error = outcome.error();
    TRY(run_records::insert_checked_validation_step_run(connection, checked));
    if (connection.changes() != 1)
        return fail("This run changed before its next step could start.");
    fault_point(connection, "validation.step_completed");
    if (!outcome) {
        fault_point(connection, "validation.before_step_commit");
        TRY(transaction.commit());
        return std::optional<std::string>(outcome.error());
    }
    if (outcome->saved_result) {
        const auto& result = *outcome->saved_result;
        nlohmann::json metadata = {{"executionMode", "validation"}, {"origin", "configured-save-result"}};
        auto insert = TRY(connection.prepare(
            "INSERT INTO worker_results (id, worker_id, worker_run_id, source_url, title, content, metadata_json, "
            "fingerprint, is_new, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, ?9)"));
        TRY(insert.bind_all(store::new_id("result"), run.worker_id, run.id, result.source_url, result.title,
                            result.content, json::to_text(metadata), run.worker_id + ":" + step.id, now));
        TRY(insert.run());
        fault_point(connection, "validation.result_saved");
    }
    fault_point(connection, "validation.before_step_commit");
    TRY(transaction.commit());
    return std::optional<std::string>{};
}

// The step run of a step whose own transaction failed (or was never reached), written
// failed with `message` in a transaction of its own, only while the run is still running.
Result<> record_failed_step(store::Database& connection, const ValidationRun& run, const records::WorkerStep& step,
                            const std::string& step_run_id, const std::string& message) {
    const std::int64_t now = store::now_ms();
    const std::optional<std::string> plan_step_id = plan_step_for(run, step.id);
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    run_records::CheckedStepRun checked = checked_step_run(run, step, step_run_id, plan_step_id, now, now);
    checked.error = message;
    TRY(run_records::insert_checked_validation_step_run(connection, checked));
    return transaction.commit();
}

// Ends the run as completed, or failed at `stopped`, with the worker's schedule given back.
// Guarded by the run's own status: a run something else already ended stays as it is.
Result<> close_run(store::Database& connection, const ValidationRun& run, const std::optional<StoppedStep>& stopped) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    std::int64_t now = store::now_ms();
    constexpr run_records::RunStatuses running = {records::run_statuses::running};
    const bool closed =
        stopped ? TRY(run_records::fail_run(connection, run.id,
                                            {.from = running,
                                             .summary = stopped->message,
                                             .failed_step = run_records::FailedStepLabel::text(stopped->label),
                                             .at = now}))
                : TRY(run_records::complete_run(connection, run.id, {.from = running, .at = now}));
    if (!closed)
        return fail("This run changed before it could finish.");
    fault_point(connection, "validation.run_closed");
    TRY(restore_worker_schedule_after_run(connection, run.id, now, LastRun::keep));
    if (stopped)
        TRY(store::record_activity(connection, run.worker_id, run.id, "worker_failed",
                                   "Run stopped at “" + stopped->label + "”: " + stopped->message,
                                   {{"failedStep", stopped->label}}));
    else
        TRY(store::record_activity(connection, run.worker_id, run.id, "worker_completed",
                                   run.worker_name + " completed definition validation.",
                                   {{"browserActionPerformed", false}}));
    fault_point(connection, "validation.before_close_commit");
    return transaction.commit();
}

// The step under way, if any (its step run named `step_run_id`, rolled back with its
// transaction), is recorded failed, and the run fails, with `message`; true once the run
// stands ended, by this call or by something else that ended it before.
bool close_as_failed(store::Database& connection, const ValidationRun& run, const records::WorkerStep* step,
                     const std::optional<std::string>& step_run_id, const std::string& label,
                     const std::string& message) {
    if (step && step_run_id)
        (void)record_failed_step(connection, run, *step, *step_run_id, message);
    if (close_run(connection, run, StoppedStep{label, message}))
        return true;
    auto still_running = store::query_bool(
        connection, "SELECT EXISTS(SELECT 1 FROM worker_runs WHERE id=?1 AND status='running')", run.id);
    return still_running && !*still_running;
}

// After a store failure mid-run: the step under way, if any, is recorded failed and the run
// fails, with the store's text as a run's reason reads (run_failure_reason.h), so neither the run nor its worker is left 'running'. On a
// full disk the writes that fail them can fail as the step's did: the run then ends the way
// every run ends that its engine could not end (run_end_after_failure.h), which writes
// less, gives up the room kept for ending runs, and fails the run later in this process, at
// its end at the latest, where even that could not be written.
void fail_after_store_error(store::Database& connection, const ValidationRun& run, const records::WorkerStep* step,
                            const std::optional<std::string>& step_run_id, const std::string& label,
                            const Error& failure) {
    const RunFailureReason reason(failure);
    const Error& message = reason.error();
    if (close_as_failed(connection, run, step, step_run_id, label, message))
        return;
    end_run_after_failure(connection, run.id, message);
}

// After an allocation failed while the run stood 'running' (a step's contract, its check,
// a write before its commit): the run fails with the memory sentence here, in this process,
// instead of staying 'running' with nothing carrying it, where every later run of the task
// would be refused and another process would fail it as though Tovik had closed. Failing
// it allocates too, so it is tried again while memory still runs out; the unwinding of the
// failed work has given back what that work held.
// An exception of another kind (a library that throws where the run expects none) fails
// the run the same way, with the sentence that the call then answers.
void fail_after_exception(store::Database& connection, const ValidationRun& run, const records::WorkerStep* step,
                          const std::optional<std::string>& step_run_id, std::string_view label,
                          std::string_view message) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            fail_after_store_error(connection, run, step, step_run_id, std::string(label), std::string(message));
            return;
        } catch (...) {
        }
    }
    // Memory that stays short: the run is listed, without allocating, to be failed later in
    // this process, at its end at the latest with the memory kept for it, and its reason is
    // left for a later start's repair from the note named at the run's start, which needs
    // none.
    end_run_after_failure(connection, run.id, message);
}

// The step last begun, and its step run's id until that step run is committed.
struct StepUnderWay {
    const records::WorkerStep* step = nullptr;
    std::optional<std::string> step_run_id;
};

Result<std::optional<StoppedStep>> run_steps(store::Database& connection, const ValidationRun& run,
                                             const std::vector<records::WorkerStep>& enabled_steps,
                                             StepUnderWay& under_way) {
    // Each step's contract is looked up in the plan's index rather than through the plan.
    std::optional<workers::PlanNodeIndex> plan_nodes;
    if (const records::ResponsibilityPlanDefinition* plan = plan_of(run))
        plan_nodes.emplace(*plan);
    for (const auto& step : enabled_steps) {
        // Named before the step is carried out, so that memory running out at any moment
        // before its commit finds the step to record failed.
        under_way = {&step, store::new_id("step_run")};
        const std::string& step_run_id = *under_way.step_run_id;
        auto contract = build_reusable_task_contract(connection, plan_nodes ? &*plan_nodes : nullptr,
                                                     plan_step_for(run, step.id));
        if (!contract) {
            fail_after_store_error(connection, run, nullptr, std::nullopt, step.label, contract.error());
            return fail(contract.error());
        }
        // Another program's hold on the store keeps the step out without writing any of
        // it: the step is carried out again once the hold has ended, as a live run's is.
        auto carried =
            carry_through_foreign_holds([&] { return carry_out_step(connection, run, step, step_run_id, *contract); });
        if (!carried) {
            fail_after_store_error(connection, run, &step, step_run_id, step.label, carried.error());
            return fail(carried.error());
        }
        under_way.step_run_id.reset();
        if (*carried)
            return std::optional<StoppedStep>(StoppedStep{step.label, std::move(**carried)});
    }
    return std::optional<StoppedStep>{};
}

// The steps and the run's end, once the run has been recorded as running.
Result<> run_and_close(store::Database& connection, const ValidationRun& run,
                       const std::vector<records::WorkerStep>& enabled_steps, StepUnderWay& under_way) {
    std::optional<StoppedStep> stopped = TRY(run_steps(connection, run, enabled_steps, under_way));
    if (auto closed = carry_through_foreign_holds([&] { return close_run(connection, run, stopped); }); !closed) {
        // The run could not close as it should have, completed or stopped at a step that
        // failed its check (whose step run holds the check's sentence): it fails with the
        // store's text instead of staying 'running' until the next start.
        fail_after_store_error(connection, run, nullptr, std::nullopt,
                               stopped ? stopped->label : enabled_steps.back().label, closed.error());
        return fail(closed.error());
    }
    return {};
}

// The whole validation run on `connection`; answers once the run has ended (completed or
// failed at a step) and fails only when it could not start or a store write failed.
Result<> run_validation(store::Database& connection, std::string_view worker_id) {
    fail_runs_left_running(connection);
    // Each half reaches its runs through an index that holds only runs under way (a running
    // run through idx_worker_runs_live, whose condition the first half repeats; a queued one
    // through the status index, the unary plus keeping SQLite off the worker's history), so
    // the check costs the same however many runs the worker has ended.
    auto has_run_in_progress = [&] {
        return store::query_bool(connection,
                                 "SELECT EXISTS(SELECT 1 FROM worker_runs WHERE worker_id=?1 AND status IN "
                                 "('running','paused','waiting','approval_required') AND status='running') OR "
                                 "EXISTS(SELECT 1 FROM worker_runs WHERE +worker_id=?1 AND status='queued')",
                                 worker_id);
    };
    // A run met here may be one nobody carries any more, as a live start finds too.
    if (TRY(has_run_in_progress())) {
        TRY(repair_runs_of_ended_carriers(connection));
        if (TRY(has_run_in_progress()))
            return fail("This worker already has a run in progress");
    }
    auto name =
        TRY(store::query_row(connection, "SELECT name FROM workers WHERE id=?1", store::read_text_row, worker_id));
    if (!name)
        return fail("Worker not found");
    TRY(workers::refuse_run_of_unavailable_recipe(connection, worker_id));
    // Every step, read once: the enabled ones are run, and the plan check matches all of them.
    const std::vector<records::WorkerStep> steps = TRY(workers::load_worker_steps(connection, worker_id));
    std::vector<records::WorkerStep> enabled_steps;
    for (const auto& step : steps)
        if (step.is_enabled)
            enabled_steps.push_back(step);
    if (enabled_steps.empty())
        return fail("Enable at least one step before running this worker");

    ValidationRun run{store::new_id("run"), std::string(worker_id), *name, {}, {}};
    run.data_dir = TRY(store::database_file_path()).parent_path();
    std::int64_t now = store::now_ms();
    run.plan = TRY(workers::verify_active_plan_for_run(connection, worker_id, steps));
    // The room that lets the run's end be written on a disk that fills while it runs: sized
    // by the task's last run before this one is written, and again by this one's own rows.
    TRY(keep_room_to_end_next_run(connection, run.data_dir, worker_id));
    // Named before the run is written, so that memory which stays short from the run's
    // commit on still finds room to leave the run's end for a later repair.
    keep_run_end_note_room(run.data_dir, run.id);

    // The run fails at the step under way, or the last one begun when the exception came
    // between steps or as the run closed. Memory that runs out once the run's opening has
    // committed (its commit's notices, what follows it) fails it the same way: failing a run
    // that was never written changes nothing.
    StepUnderWay under_way;
    auto step_label = [&] { return (under_way.step ? *under_way.step : enabled_steps.front()).label; };
    try {
        TRY(open_run(connection, run, enabled_steps, now));
        keep_room_to_end_run(connection, run.data_dir, run.id);
        return run_and_close(connection, run, enabled_steps, under_way);
    } catch (const std::bad_alloc&) {
        fail_after_exception(connection, run, under_way.step, under_way.step_run_id, step_label(),
                             k_out_of_memory_text);
        return fail_out_of_memory();
    } catch (...) {
        fail_after_exception(connection, run, under_way.step, under_way.step_run_id, step_label(),
                             ipc::k_unexpected_end_text);
        throw;
    }
}

}  // namespace

Result<platform::shell::AnswerBody> run_worker(std::string_view worker_id) {
    store::Database connection = TRY(store::open_database());
    TRY(run_validation(connection, worker_id));
    // The run has ended and stays as it ended, whatever the reading of its task answers.
    const records::WorkerDetail ended =
        TRY(support::answer_after_commit([&] { return workers::load_worker_detail(connection, worker_id); }));
    return workers::saved_answer(ended);
}

}  // namespace tovik::runs
