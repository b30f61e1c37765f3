#pragma once
// The lower-cased form of JSON values that the cited-fact matching compares. Pure, any
// thread; never fails. The folded matching form of texts is `facts/match_text.h`.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tovik::grounding {

// A JSON string's own text lower-cased; any other value's compact JSON text lower-cased.
std::string lowercase_json_text(const nlohmann::json& value);

}  // namespace tovik::grounding
