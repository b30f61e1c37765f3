/*
 * Fills a set of function slots through which item steps read their input and get their reports
 * accepted by the run engine. Where an engine function does not fit a slot, a small adapter here
 * changes the arguments or the result; the others are assigned directly. The adapters keep no
 * state and work on the connection they are given, so they take part in whatever transaction the
 * caller has open on it.
 */
#include "runs/local/item_step_services.h"

#include "runs/local/connected_inputs.h"
#include "runs/advance/live_step_completion.h"
#include "runs/local/step_inputs.h"
#include "steps/step_type_table.h"

namespace tovik::runs {

namespace {

// Only the presence of a record counts. A failed read stays a failure and is not reported as "no
// connections".
Result<bool> step_run_has_input_connections(store::Database& connection, std::string_view run_id,
                                            std::string_view step_run_id) {
    auto source = TRY(load_step_run_input_connections(connection, run_id, step_run_id));
    return source.has_value();
}

// The single connected source feeds the "items" input; a two-input step's keys
// ("first_items", "second_items") are read through their own saved connections, as the
// merge itself reads them.
Result<std::optional<nlohmann::json>> connected_items_input(store::Database& connection, std::string_view run_id,
                                                            std::string_view step_run_id, std::string_view input_key,
                                                            bool allow_earlier_runs) {
    // A named input is never answered with an empty optional: a missing source is a failure from
    // the resolver. The whole source value is handed on, not the item list taken from it.
    if (input_key != "items") {
        auto input = TRY(resolve_connected_step_input(connection, run_id, step_run_id, input_key,
                                                      allow_earlier_runs ? EarlierRuns::allowed : EarlierRuns::refused));
        return std::optional<nlohmann::json>(std::move(input.value));
    }
    auto input = TRY(load_preceding_step_items(connection, run_id, step_run_id));
    // This run's own input comes first, even when earlier runs are allowed. With none recorded and
    // earlier runs not allowed, the caller gets an empty optional and must handle it.
    if (input || !allow_earlier_runs)
        return input;
    return TRY(load_prior_step_outputs_for_test(connection, run_id, step_run_id));
}

// The execution mode is not checked in this adapter, so callers should use it for test runs alone.
Result<std::optional<nlohmann::json>> earlier_run_items_for_test(store::Database& connection, std::string_view run_id,
                                                                 std::string_view step_run_id) {
    return TRY(load_prior_step_outputs_for_test(connection, run_id, step_run_id));
}

Result<std::string> accept_item_step_report(store::Database& connection, std::string_view profile_id,
                                            std::string_view run_id, std::string_view step_run_id,
                                            std::int64_t attempt) {
    // The attempt number is part of the identity, so a report is judged for one attempt and not
    // for the step run as a whole.
    StepAttemptIdentity identity{std::string(profile_id), std::string(run_id), std::string(step_run_id), attempt};
    return accept_live_step_response(connection, identity);
}

}  // namespace

items::RunStepServices engine_item_step_services() {
    items::RunStepServices services;
    services.has_input_connections = step_run_has_input_connections;
    services.resolve_connected_step_inputs = connected_items_input;
    services.load_preceding_step_items = load_preceding_step_items;
    services.load_prior_step_outputs_for_test = earlier_run_items_for_test;
    services.accept_live_step_response = accept_item_step_report;
    services.item_step_of = steps::item_step_of;
    return services;
}

}  // namespace tovik::runs
