/*
 * Tries the configured name first and lets each failed check fall through to one UTC lookup, so an
 * unusable name gives UTC instead of an error.
 */
#include "store/time_and_ids/schedule_time_zone.h"

#include <nlohmann/json.hpp>

namespace tovik::store {

Result<support::TimeZone> schedule_time_zone(const nlohmann::json& schedule_config) {
    if (schedule_config.is_object()) {
        auto member = schedule_config.find("timezone");
        if (member != schedule_config.end() && member->is_string()) {
            if (auto zone = support::find_time_zone(member->get_ref<const std::string&>()))
                return *zone;
        }
    }
    return support::find_time_zone("UTC");
}

}  // namespace tovik::store
