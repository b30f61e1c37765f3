/*
 * Scans a list in order for an id; the pointer returned refers into the caller's list.
 */
#include "runs/json_lists.h"

#include <nlohmann/json.hpp>

namespace tovik::runs {

const nlohmann::json* json_list_contains_id(std::string_view id, std::span<const nlohmann::json> list) {
    for (const nlohmann::json& entry : list) {
        if (!entry.is_object())
            continue;
        auto found = entry.find("id");
        // The type check comes first because `get_ref` throws on a non-string.
        if (found != entry.end() && found->is_string() && found->get_ref<const std::string&>() == id)
            return &entry;
    }
    return nullptr;
}

}  // namespace tovik::runs
