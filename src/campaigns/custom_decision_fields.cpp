/*
 * Checks the user's own decision fields one by one and rebuilds each as a new object of five known
 * members, so whatever else the input carried is dropped. The first bad field refuses the whole
 * list; no partial result is returned.
 */
#include "campaigns/custom_decision_fields.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/text.h"

namespace tovik::campaigns {

namespace {

using nlohmann::json;

// Matched exactly, case included. The count must equal the number of names: a larger one would pad
// the array with empty texts, and a field without a type would then pass the check.
constexpr std::array<std::string_view, 16> k_custom_field_types = {
    "text",    "longText", "url",     "number",   "money",    "boolean",  "choice",   "multiChoice",
    "chips",   "media",    "sources", "distance", "location", "schedule", "approval", "document"};

// The text under `key`, or the empty text when the field lacks it or holds another type.
std::string text_member(const json& field, const char* key) {
    // A field that is no object yields an empty id here and is refused by the caller's id check.
    if (!field.is_object())
        return {};
    auto value = field.find(key);
    return value != field.end() && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace

Result<json> normalize_campaign_custom_fields(const std::vector<json>& fields) {
    if (fields.size() > 40)
        return fail("Keep an assignment to 40 custom fields or fewer");
    std::set<std::string> seen;
    json normalised = json::array();
    for (const json& field : fields) {
        const std::string id(support::trim_white_space(text_member(field, "id")));
        const std::string label(support::trim_white_space(text_member(field, "label")));
        const std::string type = text_member(field, "fieldType");
        // Ids are compared after trimming, so "a" and " a " clash. A numeric id such as 5 reads as
        // empty and is refused. The type is not trimmed, so " text" is unknown.
        if (id.empty() || label.empty() || seen.contains(id) ||
            std::ranges::find(k_custom_field_types, std::string_view(type)) == k_custom_field_types.end())
            return fail("Each custom decision needs a unique name and supported field type");
        seen.insert(id);
        auto required = field.find("required");
        auto options = field.find("options");
        normalised.push_back({{"id", id},
                              {"label", label},
                              {"fieldType", type},
                              {"required", required != field.end() && required->is_boolean() && required->get<bool>()},
                              {"options", options != field.end() ? *options : json::array()}});
    }
    return normalised;
}

}  // namespace tovik::campaigns
