#pragma once
// A step's saved AI configuration: saving it with a numbered version and reading the
// portable export of a worker's configurations, which carries no account identifier
// and no secret.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/ai/ai_configuration_inputs.h"
#include "step_config/step_execution_editor.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::step_config {

// Checks the input against the step's binding, the offered models and the ready
// accounts, stores the configuration (budget clamped) and its next version, and answers
// the step's editor view, all in one immediate transaction; any failure rolls it back
// and answers the first failing check's sentence or the store's text.
Result<nlohmann::json> save_step_execution_configuration(const records::SaveStepConfigurationInput& input,
                                                         const StepCapabilityCheck& capability_listed);

// {version 1, kind "portable_step_execution", steps, ...} with the worker's saved
// configurations, oldest first, passed through `scrub_export_value`.
Result<nlohmann::json> export_step_execution_configuration(std::string_view worker_id);

// A copy without credentials: texts beginning "keychain://", "credential://" or
// "secret://" become null; object members whose keys name secrets, local paths or
// personal documents are dropped (and `criteria` with `criteriaSource` when that is
// "candidate_profile"); everything else is kept, at every depth.
nlohmann::json scrub_export_value(const nlohmann::json& value);

}  // namespace tovik::step_config
