#include "runs/recovery/interrupted_run_recovery.h"

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/writer.h"
#include "records/runs/run_status.h"
#include "records/workers/step_type.h"
#include "records/workers/website_step_types.h"
#include "run_records/attempt_writes.h"
#include "run_records/run_transitions.h"
#include "run_records/run_writes.h"
#include "run_records/step_run_transitions.h"
#include "run_records/worker_status.h"
#include "runs/locations/execution_modes.h"
#include "runs/advance/run_end_after_failure.h"
#include "runs/advance/run_end_notes.h"
#include "runs/advance/run_finish.h"
#include "runs/calls/task_call_startup_recovery.h"
#include "runs/recovery/gone_page_repair.h"
#include "steps/wait_config.h"
#include "store/app_tables/activity.h"
#include "store/sqlite/connection.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/query.h"
#include "store/row_readers/run_row_readers.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"

namespace tovik::runs {

namespace {

constexpr std::string_view local_run_message =
    "Tovik closed before this step finished. Completed earlier steps were kept; review the run before retrying from "
    "here.";
constexpr std::string_view browser_run_message =
    "Tovik closed before this step finished. Completed earlier steps were kept; open the browser to review and retry "
    "from here.";

Result<bool> run_has_local_session(store::Database& connection, const std::string& run_id,
                                   const std::string& worker_id) {
    auto statement = TRY(connection.prepare(
        "SELECT EXISTS(SELECT 1 FROM local_execution_sessions WHERE run_id=?1 AND worker_id=?2)"));
    TRY(statement.bind_all(run_id, worker_id));
    TRY(statement.step());
    return statement.row().boolean(0);
}

// A run that failed at start-up: its worker (not for an isolated test) and its execution
// owner, a browser or a local session, need the user's attention.
Result<> ask_for_attention(store::Database& connection, const std::string& run_id, const std::string& worker_id,
                           const std::string& execution_mode, std::int64_t now) {
    if (!is_isolated_test_mode(execution_mode))
        TRY(run_records::mark_worker_needs_attention(connection, worker_id, now));
    return mark_run_owner_needs_attention(connection, run_id, worker_id, now);
}

// Why a saved wait cannot give a deadline, or the deadline.
Result<std::int64_t> wait_deadline(const std::optional<std::string>& config, std::int64_t started_at) {
    if (!config)
        return fail("The wait has no saved configuration.");
    auto settings = tovik::json::parse_or_discarded(*config);
    if (settings.is_discarded())
        return fail("The saved wait configuration is unreadable.");
    return steps::parse_wait_config(settings, started_at);
}

Result<> correct_one_wait(store::Database& connection, const store::WaitingStep& row, std::int64_t now) {
    const auto& [run_id, worker_id, execution_mode, step_run_id, started_at, config, output_text] = row;
    nlohmann::json output = nlohmann::json::object();
    if (output_text) {
        auto parsed = tovik::json::parse_or_discarded(*output_text);
        if (parsed.is_object())
            output = std::move(parsed);
    }
    if (output.contains("clockUnit") && output["clockUnit"] == "milliseconds")
        return {};
    auto deadline = wait_deadline(config, started_at);
    if (deadline) {
        output["resumeAt"] = *deadline;
        output["clockUnit"] = "milliseconds";
        if (!TRY(run_records::set_step_run_wait_deadline(connection, step_run_id, *deadline, json::to_text(output))))
            return {};
        TRY(run_records::set_run_resume_at(connection, run_id, *deadline));
        return store::record_activity(connection, worker_id, run_id, "wait_deadline_corrected",
                                      "Corrected this wait's deadline from its saved duration or date.",
                                      {{"stepRunId", step_run_id}, {"resumeAt", *deadline},
                                       {"clockUnit", "milliseconds"}});
    }
    std::string message = "This saved wait needs review before it can continue: " + deadline.error();
    if (!TRY(run_records::fail_step_run(connection, step_run_id,
                                        {.from = {records::step_run_statuses::waiting},
                                         .at = now,
                                         .error = message,
                                         .clears = run_records::StepClears::wait})))
        return {};
    TRY(run_records::fail_run(connection, run_id,
                              {.from = {records::run_statuses::waiting},
                               .summary = message,
                               .failed_step = run_records::FailedStepLabel::text("Wait until later"),
                               .at = now,
                               .clears = run_records::Clears::wait}));
    TRY(ask_for_attention(connection, run_id, worker_id, execution_mode, now));
    return store::record_activity(connection, worker_id, run_id, "wait_needs_review", message,
                                  {{"stepRunId", step_run_id}});
}

// A run with no step run left open that still reads 'running': the exit came after its
// last step ended and before the run was finished. Its work is all done, so it is finished
// as completed; failing it would ask the user to review a run that has nothing to retry.
// A validation run writes its step runs one at a time, so its settled step runs do not
// show that its work was done: it is failed as any interrupted run.
Result<bool> run_steps_all_settled(store::Database& connection, const std::string& run_id,
                                   std::string_view execution_mode) {
    if (execution_mode == "validation")
        return false;
    return store::query_bool(connection,
                             "SELECT EXISTS(SELECT 1 FROM worker_step_runs WHERE worker_run_id=?1) AND NOT EXISTS("
                             "SELECT 1 FROM worker_step_runs WHERE worker_run_id=?1 AND status NOT IN "
                             "('completed','skipped'))",
                             run_id);
}

Result<> complete_interrupted_run(store::Database& connection, const store::InterruptedRun& row, std::int64_t now) {
    const auto& [run_id, worker_id, execution_mode, step_run_id, label, step_type, step_status] = row;
    if (!TRY(complete_settled_run(connection, run_id, worker_id, execution_mode, now)))
        return {};
    TRY(store::execute(connection,
                       "UPDATE browser_runtime_state SET control_state='idle',updated_at=?2 WHERE run_id=?1", run_id,
                       now));
    return store::execute(connection,
                          "UPDATE local_execution_sessions SET control_state='idle',updated_at=?2 WHERE run_id=?1 "
                          "AND worker_id=?3",
                          run_id, now, worker_id);
}

// The data folder that holds the notes of runs whose own process could not fail them.
std::optional<std::filesystem::path> notes_folder() {
    auto path = store::database_file_path();
    if (!path)
        return std::nullopt;
    return path->parent_path();
}

Result<> recover_one_run(store::Database& connection, const store::InterruptedRun& row, std::int64_t now) {
    const auto& [run_id, worker_id, execution_mode, step_run_id, label, step_type, step_status] = row;
    if (!step_run_id && TRY(run_steps_all_settled(connection, run_id, execution_mode)))
        return complete_interrupted_run(connection, row, now);
    std::string type = step_type.value_or("task_step");
    // A run whose own process could not write its failure left what ended it (the store's
    // text, the memory sentence): that is the run's reason, since Tovik did not close under it.
    const std::optional<std::filesystem::path> folder = notes_folder();
    const std::optional<std::string> noted = folder ? read_run_end_note(*folder, run_id) : std::nullopt;
    std::string_view message = browser_run_message;
    if (noted)
        message = *noted;
    else if (records::is_website_changing_step_type(type) && step_status == "running")
        message = k_website_action_interrupted;
    else if (TRY(run_has_local_session(connection, run_id, worker_id)))
        message = local_run_message;
    if (step_run_id)
        TRY(run_records::fail_step_run(connection, *step_run_id,
                                       {.from = {records::step_run_statuses::running, records::step_run_statuses::queued},
                                        .at = now,
                                        .error = message,
                                        .clears = run_records::StepClears::wait}));
    // The attempt trigger closes the attempt of a step run that goes from running to
    // failed; every other attempt the exit left running (a paused run's step, a step run
    // whose status moved on without its attempt) is closed here the same way, so no
    // attempt of a finished run stays 'running'.
    TRY(run_records::fail_running_attempts_of_run(connection, run_id, now, message));
    TRY(run_records::fail_run(connection, run_id,
                              {.from = {records::run_statuses::running, records::run_statuses::paused},
                               .summary = message,
                               .failed_step = run_records::FailedStepLabel::text(label),
                               .at = now,
                               .clears = run_records::Clears::wait}));
    return record_run_interrupted(connection, row, message, "review_then_retry", now);
}

// The runs that `select` finds whose carrier is gone.
using RunSelection = Result<std::vector<store::InterruptedRun>> (*)(store::Database&);
Result<std::vector<store::InterruptedRun>> abandoned_runs(store::Database& connection, store::CarrierCheck& carriers,
                                                          RunSelection select) {
    std::vector<store::InterruptedRun> abandoned;
    for (auto& run : TRY(select(connection)))
        if (carriers.is_gone(TRY(store::select_run_carrier(connection, std::get<0>(run)))))
            abandoned.push_back(std::move(run));
    return abandoned;
}

// Takes the runs that their ended process left with page actions through the one rule of
// gone pages (fail_run_on_gone_page), read first and again under the write lock as the
// interrupted runs are. Answers how many it failed; the others are left to the repair of
// interrupted runs.
Result<std::int64_t> fail_runs_on_gone_pages(store::Database& connection, std::int64_t now,
                                             store::CarrierCheck& carriers) {
    if (TRY(abandoned_runs(connection, carriers, store::select_runs_with_page_actions)).empty())
        return 0;
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    std::int64_t failed = 0;
    for (const auto& run : TRY(abandoned_runs(connection, carriers, store::select_runs_with_page_actions)))
        if (TRY(fail_run_on_gone_page(connection, std::get<0>(run), now, carriers)))
            ++failed;
    TRY(transaction.commit());
    return failed;
}

}  // namespace

Result<> correct_wait_deadlines(store::Database& connection, std::int64_t now) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    auto rows = TRY(store::select_waiting_wait_steps(connection));
    for (const auto& row : rows)
        TRY(correct_one_wait(connection, row, now));
    return transaction.commit();
}

Result<std::int64_t> recover_interrupted_runs(store::Database& connection, std::int64_t now,
                                              store::CarrierCheck& carriers) {
    std::int64_t calls = 0;
    // At the start the workers of reviewed calls are marked whatever the calls' carriers,
    // as they always were; later only a reconciled call does it, so a quiet repair leaves
    // the store and its write lock alone.
    if (carriers.time() == store::RepairTime::start || TRY(has_abandoned_task_calls(connection, carriers))) {
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        calls = TRY(recover_task_calls_on_startup(connection, now, carriers));
        if (carriers.time() == store::RepairTime::start || calls > 0)
            TRY(run_records::mark_workers_with_reviewed_calls_needing_attention(connection, now));
        TRY(transaction.commit());
    }
    calls += TRY(fail_runs_on_gone_pages(connection, now, carriers));
    if (TRY(abandoned_runs(connection, carriers, store::select_interrupted_runs)).empty())
        return calls;
    // Read again under the write lock: a run read as abandoned before it may have been taken
    // up since by a live process, which then carries it.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    auto runs = TRY(abandoned_runs(connection, carriers, store::select_interrupted_runs));
    for (const auto& run : runs)
        TRY(recover_one_run(connection, run, now));
    TRY(transaction.commit());
    if (const std::optional<std::filesystem::path> folder = notes_folder())
        for (const auto& run : runs)
            remove_run_end_note(*folder, std::get<0>(run));
    return calls + static_cast<std::int64_t>(runs.size());
}

// A note is removed by its own process once its run stands ended, or by the repair that
// fails the run; a process killed between its run's end and the removal, or a run ended
// another way meanwhile (cancelled), leaves it. At the start those are removed: a note of a
// run that stands ended, or of one no longer in the store, is read by nobody. A note of a
// run still under way stays for whoever ends it.
Result<> remove_notes_of_ended_runs(store::Database& connection) {
    const std::optional<std::filesystem::path> folder = notes_folder();
    if (!folder)
        return {};
    for (const std::string& run_id : run_end_note_ids(*folder)) {
        const std::optional<std::string> status = TRY(store::query_row(
            connection, "SELECT status FROM worker_runs WHERE id=?1", [](const store::Row& row) { return row.text(0); },
            run_id));
        if (!status || *status == records::run_statuses::completed || *status == records::run_statuses::failed ||
            *status == records::run_statuses::cancelled)
            remove_run_end_note(*folder, run_id);
    }
    return {};
}

Result<std::int64_t> recover_interrupted_runs(store::Database& connection, std::int64_t now) {
    store::CarrierCheck carriers(connection, store::RepairTime::start);
    const std::int64_t recovered = TRY(recover_interrupted_runs(connection, now, carriers));
    TRY(remove_notes_of_ended_runs(connection));
    return recovered;
}

Result<> repair_runs_of_ended_carriers(store::Database& connection) {
    if (!connection.is_autocommit())
        return {};
    store::CarrierCheck carriers(connection, store::RepairTime::later);
    TRY(recover_interrupted_runs(connection, store::now_ms(), carriers));
    return {};
}

}  // namespace tovik::runs
