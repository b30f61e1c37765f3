#pragma once
// An optional field as JSON: its value when it holds one, else null. The value keeps its own
// JSON kind (an unsigned field stays unsigned), as the hand-built answers and events that
// write optional fields need. Only for sources that already use the full JSON header.

#include <nlohmann/json.hpp>

namespace tovik::json {

template <class Optional>
nlohmann::json value_or_null(const Optional& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace tovik::json
