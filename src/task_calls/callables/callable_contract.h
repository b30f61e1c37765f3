#pragma once
// The complete check of a callable version as its author publishes it and as this device
// loads it: nothing of the author's machine or accounts inside, a plan that is exactly
// the applied one and matches the actions, every capability and website declared, and
// results read from recorded returns. Pure; no store.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/task_calls/callable_snapshot.h"
#include "records/task_calls/permission_requirements.h"
#include "records/workers/plan_definition.h"
#include "records/marketplace/portable_task.h"
#include "support/result.h"
#include "task_calls/callables/plan_services.h"

namespace tovik::task_calls {

// Nothing, or the first refusal.
Result<> check_callable_contract(const records::Snapshot& snapshot, const PlanServices& services);

// One action's settings: free of secrets and local references, of a supported executor,
// structured, with whole-number limits, and accepted by the step settings check.
Result<> check_reusable_action_settings(const records::ActionSnapshot& action);

// The secret-field scan, then `check_portable_value`.
Result<> check_reusable_definition_value(const nlohmann::json& value);

// No local file path, no signed or authenticated web address and no execution-host,
// connection, account or network member anywhere in the value.
Result<> check_portable_value(const nlohmann::json& value);

// Whether a form-encoded query carries a credential, signature or session parameter.
bool url_has_secret_parameter(std::string_view query);

// Adds the capability, approval and website origins that one action (and a repeated
// group's body actions) requires to `required`.
Result<> collect_action_permissions(std::string_view step_type, const nlohmann::json& settings,
                                    records::PermissionRequirements& required);

// The output keys a plan step produces: a custom node's by the workers' custom-node
// check (whose refusal is answered), any other by its catalogue entry; a display type the
// catalogue lacks fails with `unsupported`.
Result<std::vector<std::string>> plan_step_outputs(const records::ResponsibilityPlanStep& step,
                                                   const PlanServices& services, std::string_view unsupported);

// The plan reduced to what a callable freezes: per step its identity, order, enabled
// state, type, settings, actions, timing and workstream; and the connections.
nlohmann::json callable_plan_form(const records::ResponsibilityPlanDefinition& plan);

}  // namespace tovik::task_calls
