#pragma once
// The output schema as Anthropic's structured output accepts it: numeric bounds and
// length and count limits moved out of each schema object into its description, where
// the model still reads them. The answer is checked against the unchanged schema.

#include <nlohmann/json_fwd.hpp>

namespace tovik::ai::claude {

// A new schema; `schema` is not changed. A value that is not an object comes back as is.
nlohmann::json prepare_structured_output_schema(const nlohmann::json& schema);

}  // namespace tovik::ai::claude
