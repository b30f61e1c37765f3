/*
 * Carries out one admitted step of a live run and picks the path by step type: a wait, a question,
 * or item work done in this process. Item work goes through run_in_process, which returns the
 * output without storing it; execute_live_run_steps then stores it and moves the run on. A wait in
 * a full run and a question end with the run left waiting, so they publish its state and do not
 * advance it. Failures go back to the caller as sentences and are not recorded on the attempt
 * here.
 */
#include "runs/live_step_executor.h"

#include <array>

#include <nlohmann/json.hpp>

#include "items/item_lists.h"
#include "items/local_item_operations.h"
#include "items/user_items_input.h"
#include "json/parse.h"
#include "json/writer.h"
#include "runs/execution_modes.h"
#include "runs/focused_run_state.h"
#include "runs/live_run_advance.h"
#include "runs/live_step_completion.h"
#include "runs/step_inputs.h"
#include "runs/timed_wait.h"
#include "runs/workflow_question_steps.h"
#include "steps/wait_config.h"
#include "store/clock.h"
#include "workers/run_step_checks.h"

namespace tovik::runs {

namespace {

// The types handed to run_local_item_operation. "create_items" is left out because it has no input
// to load, so it has its own branch wherever this list is consulted.
constexpr std::array<std::string_view, 8> item_operation_types = {
    "deduplicate_items", "score_items",  "limit_items",     "edit_fields",
    "sort_items",        "filter_items", "aggregate_items", "inspect_listing_details",
};

bool is_item_operation(std::string_view step_type) {
    return std::find(item_operation_types.begin(), item_operation_types.end(), step_type) != item_operation_types.end();
}

// Builds the sentence a user reads: label "Sort", what "finish" and message "no field" give "Sort
// could not finish: no field".
std::string step_could_not(std::string_view label, std::string_view what, std::string_view message) {
    std::string text(label);
    text.append(" could not ").append(what).append(": ").append(message);
    return text;
}

// The output of the step's operation, or the attempt's failure text.
Result<nlohmann::json> run_in_process(store::Database& connection, std::string_view run_id, const AdmittedStep& step,
                                      const nlohmann::json& settings) {
    // This step is a source: its items come from its own settings, so it returns before the input
    // lookup below, which would fail for a step with nothing in front of it.
    if (step.step_type == "create_items") {
        if (auto missing = workers::check_user_items_provided("create_items", settings))
            return fail(*missing);
        return items::validate_user_items_input(settings);
    }
    // Two outcomes are kept apart here: a failed read leaves through TRY, while an empty result
    // means that no input was recorded and leads to the fallback for tests.
    auto input = TRY(load_preceding_step_items(connection, run_id, step.step_run_id));
    bool from_earlier_run = false;
    if (!input) {
        if (!is_isolated_test_mode(step.execution_mode))
            return fail("No input was recorded for this step. Run the source steps first.");
        input = TRY(load_prior_step_outputs_for_test(connection, run_id, step.step_run_id));
        from_earlier_run = true;
    }
    auto output = items::run_local_item_operation(step.step_type, settings, items::output_items_array(*input));
    if (!output)
        return fail(step_could_not(step.label, "finish", output.error()));
    // Marks a test result built on older data. A summary that is missing or not an object is
    // replaced first, because nlohmann's keyed access throws on a string, number or array.
    if (from_earlier_run) {
        if (!output->contains("summary") || !(*output)["summary"].is_object())
            (*output)["summary"] = nlohmann::json::object();
        (*output)["summary"]["inputSource"] = "latest_completed_run";
    }
    return std::move(*output);
}

// Parks a full run until the wait's time; a test run stores what a full run would do and
// goes on.
Result<> run_wait_step(store::Database& connection, const platform::shell::AppHandle& app,
                       const StepAttemptIdentity& attempt, const AdmittedStep& step, const nlohmann::json& settings) {
    // A clock set before the epoch would give a negative time, so the lower bound makes it 0
    // before the settings are judged against it.
    auto resume_at = steps::parse_wait_config(settings, std::max<std::int64_t>(store::now_ms(), 0));
    if (!resume_at)
        return fail(step_could_not(step.label, "start", resume_at.error()));
    if (is_isolated_test_mode(step.execution_mode)) {
        nlohmann::json preview = {{"waitCompleted", false},
                                  {"previewOnly", true},
                                  {"resumeAt", *resume_at},
                                  {"clockUnit", "milliseconds"},
                                  {"message", "The wait is valid. A full run would pause here and continue automatically."}};
        TRY(complete_step_run(connection, attempt, json::to_text(preview)));
        return advance_live_run(app, attempt.runtime_id, attempt.run_id);
    }
    // The wait is stored before the state is published, so the published state can already show
    // it. Advancing here would run the next step before its time.
    TRY(begin_timed_wait(connection, attempt, *resume_at, step.label));
    emit_focused_run_state(app, attempt.runtime_id, attempt.run_id);
    return {};
}

}  // namespace

Result<> execute_live_run_steps(store::Database& connection, const platform::shell::AppHandle& app,
                                std::string_view runtime_id, std::string_view run_id, const AdmittedStep& step) {
    emit_focused_run_state(app, runtime_id, run_id);
    // Unreadable settings become an empty object, so the step is judged by its own checks for
    // missing values rather than stopped by a parse error.
    auto parsed = json::parse(step.settings);
    nlohmann::json settings = parsed ? std::move(*parsed) : nlohmann::json::object();
    StepAttemptIdentity attempt{std::string(runtime_id), std::string(run_id), step.step_run_id, step.attempt_number};
    if (step.step_type == "wait_until")
        return run_wait_step(connection, app, attempt, step, settings);
    if (step.step_type == "ask_question") {
        // The run waits for the answer; the scheduler's resume pass continues it.
        auto admit = [&attempt](store::Database& admitting, std::string_view, std::string_view, std::string_view,
                                std::int64_t) { return accept_live_step_response(admitting, attempt); };
        // The callback holds `attempt` by reference, so it must not be kept or called after this
        // function returns.
        TRY(ask_workflow_question(connection, runtime_id, run_id, step.step_run_id, step.attempt_number, settings,
                                  admit));
        emit_focused_run_state(app, runtime_id, run_id);
        return {};
    }
    if (step.step_type != "create_items" && !is_item_operation(step.step_type))
        // The website, question, group, call, save and document steps are carried out
        // elsewhere; until they are, the attempt fails by its saved choice rather than hang.
        return fail(step_could_not(step.label, "start", "This action cannot run in this build yet."));
    auto output = TRY(run_in_process(connection, run_id, step, settings));
    // The output must be stored before the run advances, since a following step reads its input
    // from the store.
    TRY(complete_step_run(connection, attempt, json::to_text(output)));
    return advance_live_run(app, runtime_id, run_id);
}

}  // namespace tovik::runs
