/*
 * Gives JSON values one lower-cased text form for comparison.
 */
#include "grounding/text_matching.h"

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "support/text.h"

namespace tovik::grounding {

std::string lowercase_json_text(const nlohmann::json& value) {
    // Writing a string out as JSON would add quotes and escapes.
    if (value.is_string())
        return support::to_lowercase(value.get_ref<const std::string&>());
    return support::to_lowercase(tovik::json::to_text(value));
}

}  // namespace tovik::grounding
