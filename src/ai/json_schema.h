#pragma once
// The closed object schema that every skill schema is built from, and the checker of the
// small subset of JSON Schema that skill input and output schemas use: anyOf, type,
// properties with required and additionalProperties false, items, the length, count and
// range bounds, and enum. Every other keyword is ignored. Pure functions.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/ai/ai_skill_result.h"

namespace tovik::ai {

// {"type":"object","properties":properties,"required":[names...],"additionalProperties":false}.
nlohmann::json object_json_schema(nlohmann::json properties, const std::vector<std::string>& required);

// Appends one retryable issue per place where `value` does not satisfy `schema`, depth
// first (a member's missing required names before issues inside its members, members in
// ascending key order, then unexpected members, then the value's own enum issue). A value
// that satisfies the schema appends nothing. A keyword whose value is of an unexpected kind
// has no effect, and a schema that is not an object accepts every value.
void validate_json_schema(const nlohmann::json& schema, const nlohmann::json& value, std::string_view path,
                          std::vector<records::AiValidationIssue>& issues);

}  // namespace tovik::ai
