#include "runs/local/repeat_group_step.h"

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "browser/live_run_services.h"
#include "repeat_items/repeat_group_advance.h"
#include "repeat_items/repeat_group_start.h"
#include "runs/control/execution_control_state.h"
#include "runs/locations/execution_modes.h"
#include "runs/fault_points.h"
#include "runs/local/item_step_services.h"
#include "runs/control/run_control.h"
#include "runs/advance/step_failure_text.h"
#include "task_calls/websites/website_permissions.h"

namespace tovik::runs {

namespace {

Result<bool> run_may_go_on(store::Database& connection, std::string_view runtime_id, std::string_view run_id) {
    return read_run_call_role(connection, runtime_id, run_id, PausedParent::refused);
}

// The websites reviewed for the task call the run is a child of, as the upper areas
// installed them for the browser; nothing for a run outside a call. Without an installed
// reader the group is refused rather than left unrestricted.
Result<std::optional<nlohmann::json>> child_call_authority(store::Database& connection, std::string_view run_id) {
    auto services = browser::live_run_services();
    auto authority = TRY(browser::read_scope_authority(services->child_call_authority, connection, run_id));
    if (!authority)
        return std::optional<nlohmann::json>{};
    return std::optional<nlohmann::json>(
        nlohmann::json{{"allowedOrigins", authority->allowed_origins}, {"id", authority->id}});
}

Result<> check_called_action_websites(const nlohmann::json& settings, const nlohmann::json& authority) {
    std::set<std::string> allowed;
    if (auto origins = authority.find("allowedOrigins"); origins != authority.end() && origins->is_array())
        for (const nlohmann::json& origin : *origins)
            if (origin.is_string())
                allowed.insert(origin.get<std::string>());
    return task_calls::check_configured_website_addresses(allowed, settings, task_calls::TemplatedAddresses::check);
}

Result<std::int64_t> set_control_state(store::Database& connection, std::string_view runtime_id,
                                       std::string_view run_id, std::string_view state, std::int64_t now) {
    return update_execution_control_state(connection, runtime_id, run_id, state, now, std::nullopt);
}

}  // namespace

repeat_items::RepeatGroupServices engine_repeat_group_services() {
    repeat_items::RepeatGroupServices services;
    services.steps = engine_item_step_services();
    services.read_run_call_role = run_may_go_on;
    services.resolve_child_call_authority = child_call_authority;
    services.check_called_action_websites = check_called_action_websites;
    services.update_execution_control_state = set_control_state;
    return services;
}

Result<> start_repeat_items_step(store::Database& connection, const StepAttemptIdentity& attempt,
                                 const AdmittedStep& step, const nlohmann::json& settings) {
    auto services = engine_repeat_group_services();
    bool test = is_isolated_test_mode(step.execution_mode);
    // Without a saved connection the group repeats over the nearest preceding item step's
    // list, as every other item step does.
    auto input = services.steps.resolve_connected_step_inputs(connection, attempt.run_id, attempt.step_run_id, "items",
                                                              test);
    if (!input)
        return fail(step_could_not(step.label, StepPhase::start, input.error()));
    if (!*input)
        return fail(step_could_not(step.label, StepPhase::start,
                                   "No input was recorded for this step. Run the source steps first."));
    items::ItemList incoming = items::output_items_array(std::move(**input));
    items::LiveStepRun live{attempt.runtime_id, attempt.run_id, attempt.step_run_id, attempt.attempt_number};
    // The group's start commits on this connection next.
    fault_point(connection, "group.before_start");
    auto started = repeat_items::start_repeat_group(connection, services, live, settings, std::move(incoming));
    if (!started)
        return fail(step_could_not(step.label, StepPhase::start, started.error()));
    return {};
}

Result<> settle_repeated_group_iteration(store::Database& connection, std::string_view runtime_id,
                                         std::string_view run_id) {
    // A checkpoint, when one is due, commits on this connection next.
    fault_point(connection, "group.before_checkpoint");
    TRY(repeat_items::advance_repeat_group(connection, engine_repeat_group_services(), run_id, runtime_id));
    return {};
}

}  // namespace tovik::runs
