#pragma once
// The small JSON Schema pieces the skill schemas are written with. Pure, any thread.

#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace tovik::ai::skills::schema_forms {

// {"type": type}, with "maxLength" when given.
nlohmann::json typed(const char* type, std::optional<int> max_length = std::nullopt);
// A value of `type` or null, written as the two-name type list [type, "null"].
nlohmann::json nullable(const char* type, std::optional<int> max_length = std::nullopt);
nlohmann::json list_of(nlohmann::json items, std::optional<int> min_items = std::nullopt,
                       std::optional<int> max_items = std::nullopt);
// A text limited to `values` (an array, kept in its order).
nlohmann::json choice(nlohmann::json values);

}  // namespace tovik::ai::skills::schema_forms
