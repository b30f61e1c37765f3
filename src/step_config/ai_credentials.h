#pragma once
// Whether the AI account that a plan step would use is ready, for the setup requirements
// of the step catalogue.

#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::step_config {

// False at once for a step type without an AI skill; otherwise the `credentialReady` flag
// of the step's resolved AI execution. Store failures answer their text.
Result<bool> step_ai_credential_ready(store::Database& connection, std::string_view worker_id,
                                      std::string_view plan_step_id, std::string_view step_type);

// Whether the step type is carried out by an AI skill.
bool step_type_has_ai_skill(std::string_view step_type);

}  // namespace tovik::step_config
