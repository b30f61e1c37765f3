#pragma once
// Reading the members of a schedule configuration and of its rules the way every schedule
// function reads them: a missing member, a member of another JSON type and a whole
// configuration that is not an object all count as "not there".

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "json/value_helpers.h"

namespace tovik::workers {

// The member `key` of an object; nullptr for anything else (json::object_member).
const nlohmann::json* member(const nlohmann::json& value, std::string_view key);
// The same, with a JSON null standing for a missing member.
using json::member_or_null;

using json::whole_number;

enum class UnitSet {
    minutes_and_hours,
    with_days,
};
// The milliseconds of a "minutes", "hours" (or, when allowed, "days") unit text.
std::optional<int64_t> unit_millis(const nlohmann::json& unit, UnitSet allowed);

}  // namespace tovik::workers
