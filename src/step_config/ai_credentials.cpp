/*
 * Answers readiness by mapping the step type to its skill and capability, resolving the execution
 * for that pair, and reading one flag from the resolution's validation result.
 */
#include "step_config/ai_credentials.h"

#include <nlohmann/json.hpp>

#include "step_config/execution_resolution.h"
#include "step_config/step_routes.h"

namespace tovik::step_config {

bool step_type_has_ai_skill(std::string_view step_type) {
    return ai_step_skill_binding(step_type).has_value();
}

Result<bool> step_ai_credential_ready(store::Database& connection, std::string_view worker_id,
                                      std::string_view plan_step_id, std::string_view step_type) {
    auto binding = ai_step_skill_binding(step_type);
    // Answers before the connection is used, so a step without AI costs no query.
    if (!binding)
        return false;
    auto execution =
        TRY(resolve_step_ai_execution(connection, worker_id, plan_step_id, binding->skill_id, binding->capability_id));
    auto ready = execution.validation.find("credentialReady");
    // A missing or non-boolean flag counts as not ready instead of failing, so callers see an
    // error only when the resolution itself fails.
    return ready != execution.validation.end() && ready->is_boolean() && ready->get<bool>();
}

}  // namespace tovik::step_config
