/*
 * Builds small JSON Schema fragments as fresh values with no shared state, so callers may nest or
 * change the result.
 */
#include "ai/skills/schema_forms.h"

#include <nlohmann/json.hpp>

namespace tovik::ai::skills::schema_forms {

nlohmann::json typed(const char* type, std::optional<int> max_length) {
    nlohmann::json schema{{"type", type}};
    // Tests presence, not value: a limit of 0 is still written, while a missing one leaves the key
    // out.
    if (max_length)
        schema["maxLength"] = *max_length;
    return schema;
}

nlohmann::json nullable(const char* type, std::optional<int> max_length) {
    nlohmann::json schema{{"type", nlohmann::json::array({type, "null"})}};
    if (max_length)
        schema["maxLength"] = *max_length;
    return schema;
}

// For example, string items with bounds 1 and 100 give
// {"type":"array","items":{"type":"string"},"minItems":1,"maxItems":100}.
nlohmann::json list_of(nlohmann::json items, std::optional<int> min_items, std::optional<int> max_items) {
    nlohmann::json schema{{"type", "array"}, {"items", std::move(items)}};
    if (min_items)
        schema["minItems"] = *min_items;
    if (max_items)
        schema["maxItems"] = *max_items;
    return schema;
}

nlohmann::json choice(nlohmann::json values) { return nlohmann::json{{"type", "string"}, {"enum", std::move(values)}}; }

}  // namespace tovik::ai::skills::schema_forms
