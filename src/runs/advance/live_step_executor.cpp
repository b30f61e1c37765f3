#include "runs/advance/live_step_executor.h"

#include <nlohmann/json.hpp>

#include "items/live/control_decisions.h"
#include "items/operations/item_conditions.h"
#include "items/operations/item_lists.h"
#include "items/operations/local_item_operations.h"
#include "items/live/save_results_step.h"
#include "items/operations/user_items_input.h"
#include "json/parse.h"
#include "json/writer.h"
#include "records/workers/step_type.h"
#include "runs/calls/call_step.h"
#include "runs/local/document_steps.h"
#include "runs/control/execution_control_state.h"
#include "runs/locations/execution_modes.h"
#include "runs/control/focused_run_state.h"
#include "runs/local/item_step_services.h"
#include "runs/jobs/job_queue_step.h"
#include "runs/advance/live_run_advance.h"
#include "runs/advance/live_step_completion.h"
#include "runs/local/merge_compare_steps.h"
#include "runs/local/repeat_group_step.h"
#include "runs/advance/step_failure_text.h"
#include "runs/local/step_inputs.h"
#include "runs/browser/step_website_scope.h"
#include "runs/local/timed_wait.h"
#include "runs/step_runners.h"
#include "runs/browser/website_step_dispatch.h"
#include "runs/local/workflow_question_steps.h"
#include "steps/step_type_table.h"
#include "steps/wait_config.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/query.h"
#include "store/row_readers/row_readers.h"
#include "store/sqlite/transaction.h"
#include "workers/readiness/run_step_checks.h"

namespace tovik::runs {

namespace {

// The items a one-input step works on, and whether they came from an earlier run.
struct GatheredItems {
    items::ItemList items;
    bool from_earlier_run = false;
};

Result<GatheredItems> gather_step_items(store::Database& connection, std::string_view run_id,
                                        const AdmittedStep& step) {
    auto input = TRY(load_preceding_step_items(connection, run_id, step.step_run_id));
    if (input)
        return GatheredItems{items::output_items_array(std::move(*input)), false};
    if (!is_isolated_test_mode(step.execution_mode))
        return fail("No input was recorded for this step. Run the source steps first.");
    auto earlier = TRY(load_prior_step_outputs_for_test(connection, run_id, step.step_run_id));
    return GatheredItems{items::output_items_array(std::move(earlier)), true};
}

void mark_earlier_run_input(nlohmann::json& output) {
    if (!output.contains("summary") || !output["summary"].is_object())
        output["summary"] = nlohmann::json::object();
    output["summary"]["inputSource"] = "latest_completed_run";
}

// The output a step that the engine builds in process answers, or the attempt's failure text.
using StepOutput = Result<nlohmann::json> (*)(store::Database& connection, std::string_view run_id,
                                              const AdmittedStep& step, const nlohmann::json& settings);

Result<nlohmann::json> create_items_output(store::Database&, std::string_view, const AdmittedStep&,
                                           const nlohmann::json& settings) {
    if (auto missing = workers::check_user_items_provided(records::step_types::create_items.id(), settings))
        return fail(*missing);
    return items::validate_user_items_input(settings);
}

Result<nlohmann::json> document_output(store::Database& connection, std::string_view run_id,
                                       const AdmittedStep& step, const nlohmann::json& settings) {
    return document_step_output(connection, run_id, step, settings);
}

Result<nlohmann::json> item_operation_output(store::Database& connection, std::string_view run_id,
                                             const AdmittedStep& step, const nlohmann::json& settings) {
    auto gathered = TRY(gather_step_items(connection, run_id, step));
    auto output = items::run_local_item_operation(step.step_type, settings, std::move(gathered.items));
    if (!output)
        return fail(step_could_not(step.label, StepPhase::finish, output.error()));
    if (gathered.from_earlier_run)
        mark_earlier_run_input(*output);
    return std::move(*output);
}

// Evaluates the condition on its input and records the decision, which completes the
// step run and skips the steps it closes off.
Result<> run_condition_step(store::Database& connection, const StepAttemptIdentity& attempt,
                            const AdmittedStep& step, const nlohmann::json& settings) {
    auto gathered = TRY(gather_step_items(connection, attempt.run_id, step));
    auto decision = items::evaluate_item_condition(settings, std::move(gathered.items));
    if (!decision)
        return fail(step_could_not(step.label, StepPhase::finish, decision.error()));
    if (gathered.from_earlier_run)
        mark_earlier_run_input(*decision);
    items::LiveStepRun live{attempt.runtime_id, attempt.run_id, attempt.step_run_id, attempt.attempt_number};
    return items::record_control_decision(connection, engine_item_step_services(), live, settings,
                                          std::move(*decision));
}

// Stores the step's input as the worker's results (a test run only counts them) in one
// immediate transaction that first confirms the attempt is still current; the save
// completes the step run itself.
Result<> run_save_step(store::Database& connection, const StepAttemptIdentity& attempt, const AdmittedStep& step,
                       const nlohmann::json& settings) {
    auto worker_id = TRY(store::query_row(
        connection, "SELECT worker_id FROM worker_runs WHERE id=?1", store::read_text_row,
        attempt.run_id));
    if (!worker_id)
        return fail("Query returned no rows");
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    TRY(accept_live_step_response(connection, attempt));
    items::SaveStep save{*worker_id, attempt.run_id, attempt.step_run_id};
    auto mode = is_isolated_test_mode(step.execution_mode) ? items::SaveMode::dry_run : items::SaveMode::persist;
    TRY(items::run_save_results_step(connection, engine_item_step_services(), save, settings, mode));
    return transaction.commit();
}

// Parks a full run until the wait's time; a test run stores what a full run would do and
// goes on.
Result<> run_wait_step(store::Database& connection, const platform::shell::AppHandle& app,
                       const StepAttemptIdentity& attempt, const AdmittedStep& step, const nlohmann::json& settings) {
    auto resume_at = TRY(steps::start_wait_step(step.label, settings, std::max<std::int64_t>(store::now_ms(), 0)));
    if (is_isolated_test_mode(step.execution_mode)) {
        nlohmann::json preview = {{"waitCompleted", false},
                                  {"previewOnly", true},
                                  {"resumeAt", resume_at},
                                  {"clockUnit", "milliseconds"},
                                  {"message", "The wait is valid. A full run would pause here and continue automatically."}};
        TRY(complete_step_run(connection, attempt, json::to_text(preview)));
        return advance_live_run(app, attempt.runtime_id, attempt.run_id);
    }
    TRY(begin_timed_wait(connection, attempt, resume_at, step.label));
    emit_focused_run_state(app, attempt.runtime_id, attempt.run_id);
    return {};
}

// It reads the run's saved results and touches no website. The queue is filled only for the
// current attempt; a repeated fill adds nothing, as a result is queued once.
Result<> run_job_queue_step(store::Database& connection, const platform::shell::AppHandle& app,
                            const StepAttemptIdentity& attempt, const AdmittedStep& step,
                            const nlohmann::json& settings) {
    nlohmann::json output;
    {
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        TRY(accept_live_step_response(connection, attempt));
        auto queued = queue_job_matches_output(connection, attempt.run_id, step, settings);
        if (!queued)
            return fail(step_could_not(step.label, StepPhase::finish, queued.error()));
        output = std::move(*queued);
        TRY(transaction.commit());
    }
    TRY(complete_step_run(connection, attempt, json::to_text(output)));
    return advance_live_run(app, attempt.runtime_id, attempt.run_id);
}

// The run waits for the answer; the scheduler's resume pass continues it.
Result<> run_question_step(store::Database& connection, const platform::shell::AppHandle& app,
                           const StepAttemptIdentity& attempt, const AdmittedStep& step,
                           const nlohmann::json& settings) {
    auto admit = [&attempt](store::Database& admitting, std::string_view, std::string_view, std::string_view,
                            std::int64_t) { return accept_live_step_response(admitting, attempt); };
    TRY(ask_workflow_question(connection, attempt.runtime_id, attempt.run_id, step.step_run_id, step.attempt_number,
                              settings, admit));
    emit_focused_run_state(app, attempt.runtime_id, attempt.run_id);
    return {};
}

// A runner that stores the output the step builds in process and continues the run, its
// next step admitted in the same commit.
StepRunner storing_output(StepOutput output_of) {
    return [output_of](store::Database& connection, const platform::shell::AppHandle& app,
                       const StepAttemptIdentity& attempt, const AdmittedStep& step,
                       const nlohmann::json& settings) -> Result<> {
        auto output = TRY(output_of(connection, attempt.run_id, step, settings));
        return complete_step_and_advance(connection, app, attempt, json::to_text(output));
    };
}

// A runner for a step that settles its step run itself, after which the run continues.
using SettlingStep = Result<> (*)(store::Database& connection, const StepAttemptIdentity& attempt,
                                  const AdmittedStep& step, const nlohmann::json& settings);

StepRunner then_continuing(SettlingStep settle) {
    return [settle](store::Database& connection, const platform::shell::AppHandle& app,
                    const StepAttemptIdentity& attempt, const AdmittedStep& step,
                    const nlohmann::json& settings) -> Result<> {
        TRY(settle(connection, attempt, step, settings));
        return advance_live_run(app, attempt.runtime_id, attempt.run_id);
    };
}

}  // namespace

void register_run_engine_step_runners(StepRunners& runners) {
    // A task call starts its child run, whose own steps are checked against the call's scope.
    runners.add(
        records::step_types::call_task,
        [](store::Database&, const platform::shell::AppHandle& app, const StepAttemptIdentity& attempt,
           const AdmittedStep& step, const nlohmann::json&) { return start_call_step(app, attempt, step); },
        WebsiteScopeCheck::none);
    runners.add(records::step_types::queue_job_matches, run_job_queue_step, WebsiteScopeCheck::none);
    runners.add(records::step_types::wait_until, run_wait_step);
    runners.add(records::step_types::ask_question, run_question_step);
    runners.add(records::step_types::condition, then_continuing(run_condition_step));
    runners.add(records::step_types::save_result, then_continuing(run_save_step));
    runners.add(records::step_types::repeat_items, then_continuing(start_repeat_items_step));
    runners.add(records::step_types::create_items, storing_output(create_items_output));
    runners.add(records::step_types::merge_items, storing_output(run_merge_step));
    runners.add(records::step_types::compare_items, storing_output(run_compare_step));
    for (const steps::StepTypeRow& row : steps::step_type_rows())
        if (row.local_item_operation)
            runners.add(row.type, storing_output(item_operation_output));
    for (records::StepType type : document_step_types())
        runners.add(type, storing_output(document_output));
}

Result<> execute_live_run_steps(store::Database& connection, const platform::shell::AppHandle& app,
                                std::string_view runtime_id, std::string_view run_id, const AdmittedStep& step) {
    emit_focused_run_state(app, connection, runtime_id, run_id);
    // Settings that no longer read never stand for the step's defaults: a step carried out
    // with settings other than those its run was started with could go anywhere.
    // Admission hands on the settings it read for a run that owns its session.
    nlohmann::json parsed_here;
    if (!step.read_settings) {
        auto parsed = json::parse(step.settings);
        if (!parsed)
            return fail(step_could_not(step.label, StepPhase::start, "The saved action settings are unreadable."));
        parsed_here = std::move(*parsed);
    }
    const nlohmann::json& settings = step.read_settings ? *step.read_settings : parsed_here;
    StepAttemptIdentity attempt{std::string(runtime_id), std::string(run_id), step.step_run_id, step.attempt_number};
    const std::shared_ptr<const StepRunners> runners = installed_step_runners();
    const RegisteredStepRunner* runner = runners->find(step.step_type);
    if (!runner || runner->scope_check == WebsiteScopeCheck::before_running)
        TRY(check_step_website_scope(connection, runtime_id, run_id, step.step_run_id, step.step_type, settings));
    if (runner)
        return runner->run(connection, app, attempt, step, settings);
    // A browser run hands every other step to its website pane, whose bridge refuses the
    // types it cannot carry out. A browser-free run has no page to hand it to: the attempt
    // fails by its saved choice rather than hang.
    if (!TRY(run_owns_execution_session(connection, runtime_id, run_id)))
        return dispatch_website_step(connection, app, attempt, step, settings);
    return fail(step_could_not(step.label, StepPhase::start, "This action cannot run in this build yet."));
}

}  // namespace tovik::runs
