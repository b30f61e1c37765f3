/*
 * Checks that POSIX TZ rule texts are parsed or refused as they should be, and that a parsed rule
 * gives the right offset from UTC at a given instant. `parse` returns either a rule or an error
 * text, and `utc_offset_at` then takes seconds since 1970 in UTC. Expected offsets come from
 * hand-worked tables and from the zones of the date library. `read_tzif_footer` supplies the rule
 * texts for the latter, so those tests need the compiled zone files under /usr/share/zoneinfo.
 */
#include "support/posix_time_zone_rule.h"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <string>

namespace tovik::support {
namespace {

// Counts whole days since 1970 and adds the time of day: 2 January 1970 at 01:00 gives 86400 +
// 3600 = 90000. The `LL` keeps the product in 64 bits.
std::int64_t utc_seconds(int year, unsigned month, unsigned day, int hour, int minute) {
    auto days = date::sys_days(date::year(year) / date::month(month) / date::day(day));
    return days.time_since_epoch().count() * 86400LL + hour * 3600 + minute * 60;
}

TEST(PosixTimeZoneRule, ComputesOffsetsAroundTransitions) {
    struct Case {
        const char* name;
        const char* rule;
        std::int64_t at;
        // Seconds to add to UTC, positive to the east. The rule text has the opposite sign, so
        // `CET-1` means 3600.
        std::int64_t offset;
    };
    // A change is given in the local time in force before it, and at 02:00 if no time is named.
    // Berlin's spring change, at 02:00 in UTC+1, is 01:00 UTC; its autumn change, at 03:00 in
    // UTC+2, is 01:00 UTC too. The time `/-1` means 23:00 on the day before, which in UTC-2 is
    // again 01:00 UTC. With `0/0,J365/25` daylight time ends at 05:00 UTC on 1 January, just when
    // the next year's begins, so 04:30 still belongs to the previous year's daylight time.
    const Case cases[] = {
        {"Berlin before spring change", "CET-1CEST,M3.5.0,M10.5.0/3", utc_seconds(2100, 3, 28, 0, 59), 3600},
        {"Berlin after spring change", "CET-1CEST,M3.5.0,M10.5.0/3", utc_seconds(2100, 3, 28, 1, 0), 7200},
        {"Berlin before autumn change", "CET-1CEST,M3.5.0,M10.5.0/3", utc_seconds(2100, 10, 31, 0, 59), 7200},
        {"Berlin after autumn change", "CET-1CEST,M3.5.0,M10.5.0/3", utc_seconds(2100, 10, 31, 1, 0), 3600},
        {"New York second Sunday of March", "EST5EDT,M3.2.0,M11.1.0", utc_seconds(2100, 3, 14, 7, 0), -4 * 3600},
        {"New York day before", "EST5EDT,M3.2.0,M11.1.0", utc_seconds(2100, 3, 13, 12, 0), -5 * 3600},
        {"Sydney summer spans the new year", "AEST-10AEDT,M10.1.0,M4.1.0/3", utc_seconds(2100, 1, 1, 0, 0), 11 * 3600},
        {"Sydney winter", "AEST-10AEDT,M10.1.0,M4.1.0/3", utc_seconds(2100, 7, 1, 0, 0), 10 * 3600},
        {"quoted names and minutes", "<+0545>-5:45", utc_seconds(2100, 7, 1, 0, 0), 5 * 3600 + 45 * 60},
        {"negative transition time", "<-02>2<-01>,M3.5.0/-1,M10.5.0/0", utc_seconds(2100, 3, 28, 0, 59), -7200},
        {"negative transition time, after", "<-02>2<-01>,M3.5.0/-1,M10.5.0/0", utc_seconds(2100, 3, 28, 1, 0), -3600},
        {"daylight time all year", "EST5EDT4,0/0,J365/25", utc_seconds(2100, 1, 1, 4, 30), -4 * 3600},
        {"daylight time all year, midsummer", "EST5EDT4,0/0,J365/25", utc_seconds(2100, 7, 1, 0, 0), -4 * 3600},
        {"Julian day skips 29 February", "XST0XDT,J60,J300", utc_seconds(2096, 2, 29, 12, 0), 0},
        {"Julian day 60 is 1 March", "XST0XDT,J60,J300", utc_seconds(2096, 3, 1, 2, 0), 3600},
        {"zero-based day counts 29 February", "XST0XDT,59,300", utc_seconds(2096, 2, 29, 2, 0), 3600},
        {"fifth week means last", "XST0XDT,M2.5.0,M10.5.0", utc_seconds(2100, 2, 28, 2, 0), 3600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rule = PosixTimeZoneRule::parse(c.rule);
        // The rule is dereferenced below, so a refused text must end the test here.
        ASSERT_TRUE(rule.has_value()) << rule.error();
        EXPECT_EQ(rule->utc_offset_at(c.at), c.offset);
    }
}

TEST(PosixTimeZoneRule, RefusesMalformedRules) {
    // Among the reasons for refusal are a name under three letters, a daylight name without its
    // dates, month 13, week 6, weekday 7, Julian day 0 (the `J` form counts from 1), a change time
    // above 167 hours, an offset above 24 hours, an unclosed `<` and a trailing space.
    const char* rules[] = {"", "CET", "CE-1", "CET-1CEST", "CET-1CEST,M3.5.0", "CET-1CEST,M13.5.0,M10.5.0",
                           "CET-1CEST,M3.6.0,M10.5.0", "CET-1CEST,M3.5.7,M10.5.0", "CET-1CEST,J0,J365",
                           "CET-1CEST,M3.5.0/168,M10.5.0", "CET-25", "<+01-1", "CET-1 "};
    for (const char* text : rules) {
        SCOPED_TRACE(text);
        auto rule = PosixTimeZoneRule::parse(text);
        ASSERT_FALSE(rule.has_value());
        EXPECT_EQ(rule.error(), "The time zone rule \"" + std::string(text) + "\" is not a valid POSIX TZ rule.");
    }
}

// Each compiled zone file lists transitions up to some year and then states its rule; the
// rule must reproduce the listed offsets of the last years, or instants after the list
// would be wrong.
TEST(PosixTimeZoneRule, EveryZoneFooterAgreesWithItsLastTransitions) {
    const auto first_checked = date::sys_days(date::year(2030) / 1 / 1);
    for (const auto& zone : date::get_tzdb().zones) {
        if (zone.name() == "localtime")
            continue;
        SCOPED_TRACE(zone.name());
        // Zone names double as paths below this directory, slashes included.
        auto footer = read_tzif_footer("/usr/share/zoneinfo/" + zone.name());
        ASSERT_TRUE(footer.has_value()) << footer.error();
        auto rule = PosixTimeZoneRule::parse(*footer);
        ASSERT_TRUE(rule.has_value()) << rule.error();
        auto last = zone.get_info(date::sys_days(date::year(32000) / 1 / 1));
        auto info = zone.get_info(std::max(date::sys_seconds(last.begin), date::sys_seconds(first_checked)));
        while (true) {
            std::int64_t begin = info.begin.time_since_epoch().count();
            // A period that began before 2030 is compared at the start of 2030 instead of at its
            // own beginning.
            EXPECT_EQ(rule->utc_offset_at(std::max<std::int64_t>(begin, first_checked.time_since_epoch().count() * 86400LL)),
                      info.offset.count());
            if (info.begin >= last.begin)
                break;
            EXPECT_EQ(rule->utc_offset_at(info.end.time_since_epoch().count() - 1), info.offset.count());
            info = zone.get_info(info.end);
        }
    }
}

TEST(PosixTimeZoneRule, ReadsTheFooterOfCompiledFilesOnly) {
    auto footer = read_tzif_footer("/usr/share/zoneinfo/America/New_York");
    ASSERT_TRUE(footer.has_value()) << footer.error();
    // The file encloses the footer in line feeds; the text returned has none, so it can go to
    // `parse` as it is.
    EXPECT_EQ(*footer, "EST5EDT,M3.2.0,M11.1.0");

    // A plain text table kept beside the compiled files: it opens, but lacks their format, so its
    // error must differ from that of a path that does not exist.
    auto not_tzif = read_tzif_footer("/usr/share/zoneinfo/zone.tab");
    ASSERT_FALSE(not_tzif.has_value());
    EXPECT_EQ(not_tzif.error(), "The time zone file /usr/share/zoneinfo/zone.tab is not a compiled zone file.");
    auto missing = read_tzif_footer("/usr/share/zoneinfo/No/Such_Zone");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "The time zone file /usr/share/zoneinfo/No/Such_Zone could not be opened.");
}

}  // namespace
}  // namespace tovik::support
