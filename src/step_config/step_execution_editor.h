#pragma once
// The view that a step's AI settings show: the saved configuration, the effective
// resolution, the catalogues, the AI accounts (never their secret references), the saved
// prompts the step may use and the fixed choices and limits.

#include <functional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/ai/prompt_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::step_config {

// Whether the plan step type catalogue lists the step type with that capability. The
// catalogue lives in the steps area, above this one, so the caller hands it in.
using StepCapabilityCheck = std::function<bool(std::string_view step_type, std::string_view capability_id)>;

// For a step type without an AI skill: {compatible: false, reason} without reading the
// store. A requested capability (when not empty) other than the step's own must be one
// the catalogue lists for the step type. Reads on the caller's connection, so inside a
// save's transaction it already shows the new configuration.
Result<nlohmann::json> build_step_execution_editor(store::Database& connection,
                                                   const records::StepEditorRequest& request,
                                                   const StepCapabilityCheck& capability_listed);

}  // namespace tovik::step_config
