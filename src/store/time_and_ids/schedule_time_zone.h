#pragma once
// The time zone a worker's schedule configuration names.

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"
#include "support/time_zones.h"

namespace tovik::store {

// The zone named by the string member "timezone" of the configuration object, looked up
// exactly (letter case counts); UTC for anything else: no such member, a member that is
// not a string, an unknown name, or a configuration that is not an object. Fails only
// when the system's zone database cannot provide UTC itself. Any thread.
Result<support::TimeZone> schedule_time_zone(const nlohmann::json& schedule_config);

}  // namespace tovik::store
