#pragma once
// Whether an answer to an information request has the form its expected answer type
// accepts. It only accepts or refuses; the answer is never rewritten.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::questions {

// Nothing when `answer` fits `answer_type`, else "Enter a valid " and the type with its
// underscores as spaces ("Enter a valid date time"). Unknown types are always refused.
Result<> normalize_answer_for_field_type(std::string_view answer_type, const nlohmann::json& answer);

}  // namespace tovik::questions
