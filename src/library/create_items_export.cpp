/*
 * Empties a filled item list in place and flags the settings, so a second run finds nothing left
 * to change.
 */
#include "library/create_items_export.h"

#include <nlohmann/json.hpp>

#include "records/workers/step_type.h"

namespace tovik::library {

void strip_create_items_for_export(std::string_view step_type, nlohmann::json& settings) {
    if (step_type != records::step_types::create_items || !settings.is_object())
        return;
    auto items = settings.find("items");
    if (items == settings.end() || !items->is_array() || items->empty())
        return;
    *items = nlohmann::json::array();
    // Adds the member or overwrites an earlier value, false included.
    settings["requiresUserItems"] = true;
}

}  // namespace tovik::library
