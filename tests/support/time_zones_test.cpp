#include "support/time_zones.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace tovik::support {
namespace {

constexpr const char* k_refused_time = "That local time is ambiguous or does not exist";

TimeZone zone(const char* name) {
    return find_time_zone(name).value();
}

LocalDateTime at(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                 unsigned second = 0, unsigned millisecond = 0) {
    return {{year, month, day}, {hour, minute, second, millisecond}};
}

TEST(TimeZones, FindsOnlyExactDatabaseNames) {
    for (const char* name : {"Europe/Berlin", "America/New_York", "UTC", "Etc/UTC", "US/Pacific",
                             "America/Argentina/Buenos_Aires"}) {
        SCOPED_TRACE(name);
        auto found = find_time_zone(name);
        ASSERT_TRUE(found.has_value()) << found.error();
        EXPECT_EQ(found->name(), name);
    }
    for (const char* name : {"europe/berlin", "", "Europe/Berlin ", " UTC", "utc", "Europe/Atlantis",
                             "localtime", "posixrules", "posix/Europe/Berlin", "right/UTC",
                             "../zoneinfo/UTC", "/usr/share/zoneinfo/UTC", "Europe//Berlin",
                             "zone.tab", "Europe"}) {
        SCOPED_TRACE(name);
        auto found = find_time_zone(name);
        ASSERT_FALSE(found.has_value());
        EXPECT_EQ(found.error(), "Choose a valid timezone");
    }
}

TEST(TimeZones, ResolvesWallClockTimesAroundClockChanges) {
    enum class Kind { once, repeated, skipped };
    struct Case {
        const char* name;
        const char* zone;
        LocalDateTime local;
        Kind kind;
        std::int64_t earliest = 0;
        std::int64_t latest = 0;
    };
    const Case cases[] = {
        {"Berlin summer", "Europe/Berlin", at(2025, 7, 1, 12, 0), Kind::once, 1751364000000, 1751364000000},
        {"Berlin last moment before the gap", "Europe/Berlin", at(2025, 3, 30, 1, 59, 59, 999), Kind::once,
         1743296399999, 1743296399999},
        {"Berlin in the gap", "Europe/Berlin", at(2025, 3, 30, 2, 30), Kind::skipped},
        {"Berlin after the gap", "Europe/Berlin", at(2025, 3, 30, 3, 0), Kind::once, 1743296400000, 1743296400000},
        {"Berlin repeated hour", "Europe/Berlin", at(2025, 10, 26, 2, 30), Kind::repeated, 1761438600000,
         1761442200000},
        {"New York in the gap", "America/New_York", at(2025, 3, 9, 2, 30), Kind::skipped},
        {"New York after the gap", "America/New_York", at(2025, 3, 9, 3, 0), Kind::once, 1741503600000,
         1741503600000},
        {"New York repeated hour", "America/New_York", at(2025, 11, 2, 1, 30), Kind::repeated, 1762061400000,
         1762065000000},
        // Zone files list transitions only up to 2037; later years follow the files' rules.
        {"Berlin gap after the listed years", "Europe/Berlin", at(2038, 3, 28, 2, 30), Kind::skipped},
        {"Berlin summer after the listed years", "Europe/Berlin", at(2038, 7, 1, 12, 0), Kind::once,
         2161591200000, 2161591200000},
        {"Berlin gap in 2100", "Europe/Berlin", at(2100, 3, 28, 2, 30), Kind::skipped},
        {"Berlin repeated hour in 2100", "Europe/Berlin", at(2100, 10, 31, 2, 30), Kind::repeated,
         4128625800000, 4128629400000},
        {"New York repeated hour in 2100", "America/New_York", at(2100, 11, 7, 1, 30), Kind::repeated,
         4129248600000, 4129252200000},
        {"Sydney summer across the new year in 2100", "Australia/Sydney", at(2100, 1, 15, 12, 0), Kind::once,
         4103658000000, 4103658000000},
        {"UTC epoch", "UTC", at(1970, 1, 1, 0, 0), Kind::once, 0, 0},
        {"UTC before the epoch", "UTC", at(1969, 12, 31, 23, 59, 59, 999), Kind::once, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimeZone tz = zone(c.zone);
        auto earliest = to_utc_millis(tz, c.local, LocalTimeChoice::earliest);
        auto latest = to_utc_millis(tz, c.local, LocalTimeChoice::latest);
        auto reject = to_utc_millis(tz, c.local, LocalTimeChoice::reject);
        switch (c.kind) {
        case Kind::once:
            EXPECT_EQ(earliest.value(), c.earliest);
            EXPECT_EQ(latest.value(), c.earliest);
            EXPECT_EQ(reject.value(), c.earliest);
            break;
        case Kind::repeated:
            EXPECT_EQ(earliest.value(), c.earliest);
            EXPECT_EQ(latest.value(), c.latest);
            ASSERT_FALSE(reject.has_value());
            EXPECT_EQ(reject.error(), k_refused_time);
            break;
        case Kind::skipped:
            for (const auto* refused : {&earliest, &latest, &reject}) {
                ASSERT_FALSE(refused->has_value());
                EXPECT_EQ(refused->error(), k_refused_time);
            }
            break;
        }
    }
}

TEST(TimeZones, ShowsTheWallClockOfAnInstant) {
    struct Case {
        const char* name;
        const char* zone;
        std::int64_t utc_millis;
        LocalDateTime local;
    };
    const Case cases[] = {
        {"Berlin first 02:30", "Europe/Berlin", 1761438600000, at(2025, 10, 26, 2, 30)},
        {"Berlin second 02:30", "Europe/Berlin", 1761442200000, at(2025, 10, 26, 2, 30)},
        {"Berlin before the gap", "Europe/Berlin", 1743296399999, at(2025, 3, 30, 1, 59, 59, 999)},
        {"Berlin after the gap", "Europe/Berlin", 1743296400000, at(2025, 3, 30, 3, 0)},
        {"New York second 01:30", "America/New_York", 1762065000000, at(2025, 11, 2, 1, 30)},
        {"Berlin summer 2100", "Europe/Berlin", 4118119200000, at(2100, 7, 1, 12, 0)},
        {"Sydney summer 2100", "Australia/Sydney", 4103658000000, at(2100, 1, 15, 12, 0)},
        {"UTC before the epoch", "UTC", -1, at(1969, 12, 31, 23, 59, 59, 999)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto local = to_local_date_time(zone(c.zone), c.utc_millis);
        ASSERT_TRUE(local.has_value()) << local.error();
        EXPECT_EQ(*local, c.local);
    }
}

// Every instant must come back from its own wall-clock time, also across the seam where
// the listed transitions end (October 2037) and the zone's rule takes over.
TEST(TimeZones, InstantsRoundTripAcrossTheEndOfListedTransitions) {
    TimeZone berlin = zone("Europe/Berlin");
    const std::int64_t from = 2137968000000;  // 2037-10-01T00:00:00Z
    const std::int64_t to = 2173824000000;    // 2038-11-20T00:00:00Z
    for (std::int64_t t = from; t < to; t += 59 * 60 * 1000 + 1) {
        auto local = to_local_date_time(berlin, t);
        ASSERT_TRUE(local.has_value());
        auto earliest = to_utc_millis(berlin, *local, LocalTimeChoice::earliest);
        auto latest = to_utc_millis(berlin, *local, LocalTimeChoice::latest);
        ASSERT_TRUE(earliest.has_value() && latest.has_value()) << t;
        ASSERT_TRUE(*earliest == t || *latest == t) << t;
    }
}

TEST(TimeZones, RefusesDatesAndTimesOutsideTheCalendar) {
    TimeZone utc = zone("UTC");
    const LocalDateTime invalid[] = {
        at(2025, 2, 29, 12, 0), at(2025, 13, 1, 0, 0), at(2025, 0, 1, 0, 0), at(2025, 1, 0, 0, 0),
        at(2025, 1, 1, 24, 0),  at(2025, 1, 1, 0, 60), at(2025, 1, 1, 0, 0, 60), at(2025, 1, 1, 0, 0, 0, 1000),
        at(40000, 1, 1, 0, 0),  at(2025, 257, 1, 0, 0), at(2025, 1, 257, 0, 0),
    };
    for (const auto& local : invalid) {
        auto instant = to_utc_millis(utc, local, LocalTimeChoice::earliest);
        ASSERT_FALSE(instant.has_value());
        EXPECT_EQ(instant.error(), "That local date or time does not exist in the calendar.");
    }
    EXPECT_EQ(to_utc_millis(utc, at(2024, 2, 29, 12, 0), LocalTimeChoice::reject).value(), 1709208000000);

    for (std::int64_t extreme : {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        auto local = to_local_date_time(utc, extreme);
        ASSERT_FALSE(local.has_value());
        EXPECT_EQ(local.error(), "That moment lies outside the supported calendar.");
    }
}

TEST(TimeZones, KnowsTheComputersZone) {
    auto local = local_time_zone();
    ASSERT_TRUE(local.has_value()) << local.error();
    EXPECT_TRUE(find_time_zone(local->name()).has_value());
}

}  // namespace
}  // namespace tovik::support
