/*
 * Looks up configuration members and turns a unit word into milliseconds, answering nullptr or
 * none where the JSON has another type.
 */
#include "workers/schedules/schedule_values.h"

#include <limits>
#include <string>

#include <nlohmann/json.hpp>

namespace tovik::workers {

const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
    return json::object_member(value, key);
}

std::optional<int64_t> unit_millis(const nlohmann::json& unit, UnitSet allowed) {
    if (!unit.is_string())
        return std::nullopt;
    const std::string& text = unit.get_ref<const std::string&>();
    if (text == "minutes")
        return 60'000;
    if (text == "hours")
        return 3'600'000;
    // Days count as a fixed 24 hours, and without UnitSet::with_days the word gives none, like an
    // unknown unit.
    if (text == "days" && allowed == UnitSet::with_days)
        return 86'400'000;
    return std::nullopt;
}

}  // namespace tovik::workers
