#include "runs/advance/live_step_executor.h"

#include <array>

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
#include "runs/browser/website_step_dispatch.h"
#include "runs/local/workflow_question_steps.h"
#include "steps/wait_config.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/query.h"
#include "store/row_readers/row_readers.h"
#include "store/sqlite/transaction.h"
#include "workers/readiness/run_step_checks.h"

namespace tovik::runs {

namespace {

constexpr std::array<records::StepType, 8> item_operation_types = {
    records::step_types::deduplicate_items, records::step_types::score_items, records::step_types::limit_items,
    records::step_types::edit_fields, records::step_types::sort_items, records::step_types::filter_items,
    records::step_types::aggregate_items, records::step_types::inspect_listing_details};

bool is_item_operation(std::string_view step_type) {
    return std::find(item_operation_types.begin(), item_operation_types.end(), step_type) != item_operation_types.end();
}

// The steps whose output the executor builds in process and stores itself.
bool runs_in_process(std::string_view step_type) {
    return step_type == records::step_types::create_items || step_type == records::step_types::merge_items ||
           step_type == records::step_types::compare_items || is_item_operation(step_type) ||
           is_document_step_type(step_type);
}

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

// The output of the step's operation, or the attempt's failure text.
Result<nlohmann::json> run_in_process(store::Database& connection, std::string_view run_id, const AdmittedStep& step,
                                      const nlohmann::json& settings) {
    if (step.step_type == records::step_types::create_items) {
        if (auto missing = workers::check_user_items_provided(records::step_types::create_items.id(), settings))
            return fail(*missing);
        return items::validate_user_items_input(settings);
    }
    if (step.step_type == records::step_types::merge_items)
        return run_merge_step(connection, run_id, step, settings);
    if (step.step_type == records::step_types::compare_items)
        return run_compare_step(connection, run_id, step, settings);
    if (is_document_step_type(step.step_type))
        return document_step_output(connection, run_id, step);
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

}  // namespace

Result<> execute_live_run_steps(store::Database& connection, const platform::shell::AppHandle& app,
                                std::string_view runtime_id, std::string_view run_id, const AdmittedStep& step) {
    emit_focused_run_state(app, runtime_id, run_id);
    auto parsed = json::parse(step.settings);
    nlohmann::json settings = parsed ? std::move(*parsed) : nlohmann::json::object();
    StepAttemptIdentity attempt{std::string(runtime_id), std::string(run_id), step.step_run_id, step.attempt_number};
    if (step.step_type == records::step_types::call_task)
        return start_call_step(app, attempt, step);
    if (step.step_type == records::step_types::queue_job_matches) {
        // It reads the run's saved results and touches no website. The queue is filled only
        // for the current attempt; a repeated fill adds nothing, as a result is queued once.
        nlohmann::json output;
        {
            auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
            TRY(accept_live_step_response(connection, attempt));
            auto queued = queue_job_matches_output(connection, run_id, step, settings);
            if (!queued)
                return fail(step_could_not(step.label, StepPhase::finish, queued.error()));
            output = std::move(*queued);
            TRY(transaction.commit());
        }
        TRY(complete_step_run(connection, attempt, json::to_text(output)));
        return advance_live_run(app, runtime_id, run_id);
    }
    TRY(check_step_website_scope(connection, runtime_id, step.step_run_id, step.step_type, settings));
    if (step.step_type == records::step_types::wait_until)
        return run_wait_step(connection, app, attempt, step, settings);
    if (step.step_type == records::step_types::ask_question) {
        // The run waits for the answer; the scheduler's resume pass continues it.
        auto admit = [&attempt](store::Database& admitting, std::string_view, std::string_view, std::string_view,
                                std::int64_t) { return accept_live_step_response(admitting, attempt); };
        TRY(ask_workflow_question(connection, runtime_id, run_id, step.step_run_id, step.attempt_number, settings,
                                  admit));
        emit_focused_run_state(app, runtime_id, run_id);
        return {};
    }
    if (step.step_type == records::step_types::condition || step.step_type == records::step_types::save_result) {
        TRY(step.step_type == records::step_types::condition ? run_condition_step(connection, attempt, step, settings)
                                                             : run_save_step(connection, attempt, step, settings));
        return advance_live_run(app, runtime_id, run_id);
    }
    if (step.step_type == records::step_types::repeat_items) {
        TRY(start_repeat_items_step(connection, attempt, step, settings));
        return advance_live_run(app, runtime_id, run_id);
    }
    if (!runs_in_process(step.step_type)) {
        // A browser run hands every other step to its website pane, whose bridge refuses
        // the types it cannot carry out. A browser-free run has no page to hand it to: the
        // attempt fails by its saved choice rather than hang.
        if (!TRY(run_owns_execution_session(connection, runtime_id, run_id)))
            return dispatch_website_step(connection, app, attempt, step, settings);
        return fail(step_could_not(step.label, StepPhase::start, "This action cannot run in this build yet."));
    }
    auto output = TRY(run_in_process(connection, run_id, step, settings));
    TRY(complete_step_run(connection, attempt, json::to_text(output)));
    return advance_live_run(app, runtime_id, run_id);
}

}  // namespace tovik::runs
