#pragma once
// What a content step works from: content the AI generates, or text and media the user
// supplies. A step's content input names its current creative artifact and keeps a
// numbered history of its modes.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/ai/prompt_inputs.h"
#include "records/workers/step_content_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::step_config {

// {inputMode, artifact (with its `versions`, newest first) or null, history (newest
// first), updatedAt}; "generated", null, [] and null for a step without a content input.
Result<nlohmann::json> load_step_content_input(store::Database& connection, std::string_view worker_id,
                                               std::string_view plan_step_id);

// Upserts the step's content input and adds a history version unless the newest one
// already has this mode and artifact. Runs inside the caller's transaction.
Result<> record_step_content_input(store::Database& connection, std::string_view worker_id,
                                   std::string_view plan_step_id, std::string_view step_type,
                                   std::string_view input_mode, const std::optional<std::string>& artifact_id);

// Stores the trimmed text as the next version of the step's text artifact (a new one
// when the step has none) and answers the content input view; the same text again only
// changes the mode. One immediate transaction.
Result<nlohmann::json> save_step_text_input(const records::SaveStepTextInput& input);

// The content input view with `applicable`, `supportedModes` and `acceptedMediaTypes`.
Result<nlohmann::json> get_step_content_input(const records::StepContentInputRequest& request);

}  // namespace tovik::step_config
