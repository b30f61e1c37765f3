#pragma once
// Small lookups that the reusable task contract of a plan node uses.

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/workers/step_catalogue.h"

namespace tovik::steps {

// The first capability whose id equals `id` exactly, or nullptr.
const records::StepCapability* find_capability_by_id(std::span<const records::StepCapability> capabilities,
                                                     std::string_view id);

// A JSON array of the texts as JSON strings, in the same order.
nlohmann::json json_string_array(std::span<const std::string_view> texts);
nlohmann::json json_string_array(std::span<const std::string> texts);

}  // namespace tovik::steps
