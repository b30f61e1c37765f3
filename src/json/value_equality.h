#pragma once
// Equality of JSON values where 1 and 1.0 differ: same JSON type and equal content;
// integers compare by value whichever signedness holds them, floating-point numbers only
// equal floating-point numbers.

#include <nlohmann/json_fwd.hpp>

namespace tovik::json {

bool values_equal(const nlohmann::json& left, const nlohmann::json& right);

}  // namespace tovik::json
