#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "store/time_and_ids/schedule_time_zone.h"

namespace tovik::store {
namespace {

using nlohmann::json;

TEST(ScheduleTimeZone, NamedZoneOrUtc) {
    struct Case {
        const char* name;
        json config;
        const char* zone;
    } const cases[] = {
        {"no timezone", {{"time", "09:00"}}, "UTC"},
        {"named zone", {{"timezone", "America/New_York"}}, "America/New_York"},
        {"alias", {{"timezone", "US/Pacific"}}, "US/Pacific"},
        {"letter case counts", {{"timezone", "america/new_york"}}, "UTC"},
        {"not a string", {{"timezone", 5}}, "UTC"},
        {"unknown name", {{"timezone", "Mars/Olympus"}}, "UTC"},
        {"not an object", json::array({"America/New_York"}), "UTC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MUST(schedule_time_zone(c.config)).name(), c.zone);
    }
}

}  // namespace
}  // namespace tovik::store
