#pragma once
// Which texts of a draft or of a marketing skill's output a reader takes as statements
// about the business, as the grounded fields the grounding check examines (label, JSON
// path, text). Blank texts are left out, except a draft's title and body. Pure, any thread.

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "facts/grounding_check.h"

namespace tovik::facts {

// "title" at "$.title" and "draft" at "$.content" (even when empty), then "call to action"
// at "$.call_to_action" when one is given and not blank.
std::vector<GroundedField> content_draft_grounding_fields(std::string_view title, std::string_view body,
                                                          const std::optional<std::string_view>& call_to_action);

// The fields of a structured marketing output: the content-plan list for the kind
// "content_plan" (exact bytes), the brand list for every other kind. Blank texts are
// dropped; an output that is not an object gives nothing.
std::vector<GroundedField> collect_marketing_grounding_fields(std::string_view kind, const nlohmann::json& output);

}  // namespace tovik::facts
