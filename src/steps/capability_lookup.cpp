/*
 * Searches a span of capabilities in order for an id, and copies lists of texts into JSON arrays.
 */
#include "steps/capability_lookup.h"

#include <nlohmann/json.hpp>

namespace tovik::steps {

const records::StepCapability* find_capability_by_id(std::span<const records::StepCapability> capabilities,
                                                     std::string_view id) {
    // The result points into the caller's span and is valid only as long as that storage.
    for (const records::StepCapability& capability : capabilities)
        if (capability.id == id)
            return &capability;
    return nullptr;
}

nlohmann::json json_string_array(std::span<const std::string_view> texts) {
    // Created as an array from the start, so an empty span gives [] and not null.
    nlohmann::json array = nlohmann::json::array();
    for (std::string_view text : texts)
        array.push_back(text);
    return array;
}

nlohmann::json json_string_array(std::span<const std::string> texts) {
    nlohmann::json array = nlohmann::json::array();
    for (const std::string& text : texts)
        array.push_back(text);
    return array;
}

}  // namespace tovik::steps
