// Next runs of schedules and rules, pinned to Europe/Berlin in 2025 (clocks go forward at
// 02:00 on 30 March and back at 03:00 on 26 October) and to UTC.

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "workers/schedules/schedule_rules.h"

namespace tovik::workers {
namespace {

using namespace std::chrono;

// Milliseconds, the unit in which instants and durations are compared throughout these tests.
constexpr int64_t hour = 3'600'000;
constexpr int64_t minute = 60'000;

// The instant of a UTC date and time.
int64_t utc(year_month_day date, int hours = 0, int minutes = 0) {
    // The parameters `hours` and `minutes` hide the chrono types of the same name, so the types
    // are spelled with std::chrono:: here. sys_days counts whole days from 1970-01-01 UTC, so no
    // time zone enters the result and the expected values do not depend on the zone code under
    // test.
    return duration_cast<milliseconds>(sys_days{date}.time_since_epoch() + std::chrono::hours{hours} +
                                       std::chrono::minutes{minutes})
        .count();
}

// Unwraps the lookup, so a case must name a zone that exists. The fallback to UTC for unknown
// names belongs to the functions that read the zone from configuration text.
support::TimeZone zone(const char* name) { return MUST(support::find_time_zone(name)); }

// The configuration is kept as raw text because compute_next_run_at does the parsing itself, which
// lets a case pass text that is not JSON.
struct NextRunCase {
    const char* name;
    const char* type;
    const char* config;
    int64_t now;
    // Empty when the schedule has no next run, whether it is finished, manual or unreadable.
    std::optional<int64_t> expected;
};

// The next run must lie strictly after now: 09:00 in Berlin is 08:00 UTC in January, so asking at
// exactly 08:00 UTC on the 15th answers the 16th. A wall time that a clock change removes gives no
// run on that day. The daily schedule goes on to the next day, while a one-off has no other day
// and gives nothing.
TEST(ComputeNextRunAt, FollowsEachScheduleTypeAcrossClockChanges) {
    // For 02:30 in Berlin, 30 March has no such time, so the run falls on 31 March at 00:30 UTC,
    // already in summer time. On 26 October 02:30 happens at 00:30 and again at 01:30 UTC, and the
    // first is taken. Interval amounts are clamped to 1 through 999, so 5000 minutes becomes 999,
    // but 1.5 and 1e1 give nothing because the JSON parser stores both as floating point. A sum
    // beyond INT64_MAX also gives nothing. In the recurrence, 09:00 plus two hours is 11:00, so
    // Wednesday at 10:00 wins.
    const NextRunCase cases[] = {
        {"manual never runs", "manual", "{}", utc(2025y / 1 / 15), std::nullopt},
        {"hourly ignores an unreadable configuration", "hourly", "not json", 5000, 5000 + hour},
        {"daily at exactly now gives tomorrow", "daily", R"({"timezone":"Europe/Berlin","time":"09:00"})",
         utc(2025y / 1 / 15, 8), utc(2025y / 1 / 16, 8)},
        {"daily later today", "daily", R"({"timezone":"Europe/Berlin","time":"09:00"})", utc(2025y / 1 / 15, 7),
         utc(2025y / 1 / 15, 8)},
        {"daily passes over the skipped hour to the day after", "daily",
         R"({"timezone":"Europe/Berlin","time":"02:30"})", utc(2025y / 3 / 29, 2), utc(2025y / 3 / 31, 0, 30)},
        {"daily takes the earlier of a repeated time", "daily", R"({"timezone":"Europe/Berlin","time":"02:30"})",
         utc(2025y / 10 / 25, 12), utc(2025y / 10 / 26, 0, 30)},
        {"daily needs its time", "daily", R"({"timezone":"Europe/Berlin"})", 0, std::nullopt},
        {"an unknown zone computes in UTC", "daily", R"({"timezone":"europe/berlin","time":"09:00"})",
         utc(2025y / 1 / 15, 10), utc(2025y / 1 / 16, 9)},
        {"a zone alias is a zone", "daily", R"({"timezone":"US/Pacific","time":"09:00"})", utc(2025y / 1 / 15, 10),
         utc(2025y / 1 / 15, 17)},
        {"a configuration that is not JSON", "daily", "{", 0, std::nullopt},
        {"once in the future", "once", R"({"timezone":"Europe/Berlin","date":"2025-06-01","time":"12:00"})",
         utc(2025y / 1 / 1), utc(2025y / 6 / 1, 10)},
        {"once in the past", "once", R"({"date":"2025-01-01","time":"12:00"})", utc(2025y / 1 / 2), std::nullopt},
        {"once at a skipped time", "once", R"({"timezone":"Europe/Berlin","date":"2025-03-30","time":"02:30"})",
         utc(2025y / 1 / 1), std::nullopt},
        {"weekdays from a Friday evening to Monday", "weekdays", R"({"time":"08:00"})", utc(2025y / 1 / 17, 20),
         utc(2025y / 1 / 20, 8)},
        {"weekly on Sunday, today included", "weekly", R"({"time":"18:00","weekdays":[0]})",
         utc(2025y / 1 / 19, 10), utc(2025y / 1 / 19, 18)},
        {"weekly with no days", "weekly", R"({"time":"18:00","weekdays":[]})", 0, std::nullopt},
        {"weekly needs an array of days", "weekly", R"({"time":"18:00","weekdays":1})", 0, std::nullopt},
        {"interval raises 0 to 1", "interval", R"({"amount":0,"unit":"minutes"})", 1000, 1000 + minute},
        {"interval raises -3 to 1", "interval", R"({"amount":-3,"unit":"hours"})", 1000, 1000 + hour},
        {"interval caps at 999", "interval", R"({"amount":5000,"unit":"minutes"})", 0, 999 * minute},
        {"interval of days is elapsed time", "interval", R"({"amount":2,"unit":"days"})", 7, 7 + 48 * hour},
        {"interval with a fraction", "interval", R"({"amount":1.5,"unit":"hours"})", 0, std::nullopt},
        {"interval written with an exponent", "interval", R"({"amount":1e1,"unit":"hours"})", 0, std::nullopt},
        {"interval without an amount", "interval", R"({"unit":"hours"})", 0, std::nullopt},
        {"interval in weeks", "interval", R"({"amount":1,"unit":"weeks"})", 0, std::nullopt},
        {"interval overflowing", "interval", R"({"amount":2,"unit":"days"})", INT64_MAX - 1, std::nullopt},
        {"recurrence takes the earliest rule", "recurrence",
         R"({"rules":[{"frequency":"interval","every":2,"unit":"hours","times":["09:00"]},
                      {"frequency":"weekly","weekdays":[3],"times":["10:00"]}]})",
         utc(2025y / 1 / 15, 9), utc(2025y / 1 / 15, 10)},
        {"recurrence without rules", "recurrence", R"({"rules":[]})", 0, std::nullopt},
        {"a type outside the vocabulary", "fortnightly", R"({"time":"09:00"})", 0, std::nullopt},
    };
    for (const NextRunCase& c : cases) {
        // All cases share one expectation, so the trace is what tells which row failed. EXPECT_EQ
        // lets the remaining rows run.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compute_next_run_at(c.type, c.config, c.now), c.expected);
    }
}

// One rule on its own, with its zone given separately, as the zone is set beside the rules and not
// inside them.
struct RuleCase {
    const char* name;
    // Must be well-formed JSON, since the test parses it before the call. Bad values inside the
    // rule are allowed.
    const char* rule;
    const char* zone;
    int64_t reference;
    // Decides whether the answer is sought after the reference or back from it.
    SearchDirection direction;
    std::optional<int64_t> expected;
};

// Weekdays count from 0 for Sunday to 6 for Saturday, and -1 in a monthly rule stands for a
// business day. Other negative values match no day. An ordinal of -1 counts from the end of the
// month, and a missing ordinal is taken as the first.
TEST(NextScheduleOccurrence, MatchesCalendarRulesInBothDirections) {
    const auto forward = SearchDirection::forward;
    // Backward accepts the reference itself: Wednesday 18:00 asked at 18:00 answers 18:00. The
    // catch-up search needs this so that a run due exactly now is found.
    const auto backward = SearchDirection::backward;
    // A date that a month lacks is skipped and not moved: from 1 April the 31st is next on 31 May,
    // and 29 February waits until 2028, so the search must reach years ahead yet still end for 30
    // February. February, March and April 2025 have four Fridays each, so the fifth is 30 May. The
    // two-day rhythm also holds before its anchor: 30 December 2023 is two days before 1 January
    // 2024 and matches, while the 31st does not. On 30 March 02:30 is missing, so 04:00 Berlin,
    // 02:00 UTC, is used.
    const RuleCase cases[] = {
        {"the 31st skips shorter months", R"({"frequency":"monthly_date","day":31,"times":["12:00"]})", "UTC",
         utc(2025y / 4 / 1), forward, utc(2025y / 5 / 31, 12)},
        {"29 February waits for a leap year", R"({"frequency":"yearly","month":2,"day":29,"times":["08:00"]})",
         "UTC", utc(2025y / 3 / 1), forward, utc(2028y / 2 / 29, 8)},
        {"30 February never comes", R"({"frequency":"yearly","month":2,"day":30,"times":["08:00"]})", "UTC", 0,
         forward, std::nullopt},
        {"a fifth Friday skips months with four",
         R"({"frequency":"monthly_weekday","ordinal":5,"weekday":5,"times":["09:00"]})", "UTC",
         utc(2025y / 2 / 1), forward, utc(2025y / 5 / 30, 9)},
        {"the last Monday of the month",
         R"({"frequency":"monthly_weekday","ordinal":-1,"weekday":1,"times":["09:00"]})", "UTC",
         utc(2025y / 5 / 1), forward, utc(2025y / 5 / 26, 9)},
        {"the last business day", R"({"frequency":"monthly_weekday","ordinal":-1,"weekday":-1,"times":["17:30"]})",
         "UTC", utc(2025y / 5 / 1), forward, utc(2025y / 5 / 30, 17, 30)},
        {"the first business day without an ordinal",
         R"({"frequency":"monthly_weekday","weekday":-1,"times":["09:00"]})", "UTC", utc(2025y / 2 / 3, 10), forward,
         utc(2025y / 3 / 3, 9)},
        {"a negative weekday other than -1 never matches",
         R"({"frequency":"monthly_weekday","ordinal":1,"weekday":-2,"times":["09:00"]})", "UTC", 0, forward,
         std::nullopt},
        {"every second day from an anchor reaches back before it",
         R"({"frequency":"interval","every":2,"unit":"days","anchorDate":"2024-01-01","times":["06:00"]})", "UTC",
         utc(2023y / 12 / 29, 12), forward, utc(2023y / 12 / 30, 6)},
        {"every second day never lands between",
         R"({"frequency":"interval","every":2,"unit":"days","anchorDate":"2024-01-01","times":["06:00"]})", "UTC",
         utc(2024y / 1 / 1, 7), forward, utc(2024y / 1 / 3, 6)},
        {"backward takes the latest time at or before the reference",
         R"({"frequency":"weekly","weekdays":[1,3],"times":["09:00","18:00"]})", "UTC", utc(2025y / 1 / 15, 18),
         backward, utc(2025y / 1 / 15, 18)},
        {"backward to an earlier week",
         R"({"frequency":"weekly","weekdays":[1],"times":["09:00"]})", "UTC", utc(2025y / 1 / 15, 18), backward,
         utc(2025y / 1 / 13, 9)},
        {"a skipped time on the day is passed over",
         R"({"frequency":"weekly","weekdays":[0],"times":["02:30","04:00"]})", "Europe/Berlin",
         utc(2025y / 3 / 29, 12), forward, utc(2025y / 3 / 30, 2)},
        {"times that do not read are skipped",
         R"({"frequency":"weekly","weekdays":[0,1,2,3,4,5,6],"times":["9:00",7,"10:00"]})", "UTC",
         utc(2025y / 1 / 15), forward, utc(2025y / 1 / 15, 10)},
        {"no readable time", R"({"frequency":"weekly","weekdays":[1],"times":["25:00"]})", "UTC", 0, forward,
         std::nullopt},
        {"an interval in hours is not a calendar rule",
         R"({"frequency":"interval","every":1,"unit":"hours","times":["09:00"]})", "UTC", 0, forward, std::nullopt},
        {"an unknown frequency", R"({"frequency":"daily","times":["09:00"]})", "UTC", 0, forward, std::nullopt},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A parse failure here would throw out of the loop and end the test, unlike a failed
        // expectation, which moves on to the next row.
        EXPECT_EQ(next_schedule_occurrence(nlohmann::json::parse(c.rule), zone(c.zone), c.reference, c.direction),
                  c.expected);
    }
}

// Two kinds of rule compete here. An interval in minutes or hours counts from the reference, while
// every other rule is looked up in the calendar. A rule that yields nothing is passed over and
// does not end the search.
TEST(NextTimeFromScheduleRules, TakesTheEarliestCandidateOfAnyRule) {
    // A Wednesday at 09:17, off any round time, so that an interval counted from the reference
    // cannot be mistaken for one aligned to the clock. With 120 and 90 minutes on offer, the
    // answer is 10:47.
    const int64_t t = utc(2025y / 1 / 15, 9, 17);
    struct Case {
        const char* name;
        const char* config;
        // Empty when no rule yields a time, and also when `rules` is not an array.
        std::optional<int64_t> expected;
    } cases[] = {
        {"no rules", R"({"rules":[]})", std::nullopt},
        {"rules not a list", R"({"rules":{}})", std::nullopt},
        {"two intervals", R"({"rules":[{"frequency":"interval","every":2,"unit":"hours"},
                                       {"frequency":"interval","every":90,"unit":"minutes"}]})",
         t + 5'400'000},
        {"every 0 minutes is every minute", R"({"rules":[{"frequency":"interval","every":0,"unit":"minutes"}]})",
         t + minute},
        {"every -5 minutes is every minute", R"({"rules":[{"frequency":"interval","every":-5,"unit":"minutes"}]})",
         t + minute},
        {"a fractional every makes a calendar rule that yields nothing",
         R"({"rules":[{"frequency":"interval","every":1.5,"unit":"minutes","times":["09:00"]}]})", std::nullopt},
        {"an interval in days is a calendar rule",
         R"({"rules":[{"frequency":"interval","every":1,"unit":"days","times":["10:00"]}]})",
         utc(2025y / 1 / 15, 10)},
        {"a rule without a time does not hide a later one",
         R"({"rules":[{"frequency":"weekly","weekdays":[3]},{"frequency":"weekly","weekdays":[4],"times":["08:00"]}]})",
         utc(2025y / 1 / 16, 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The zone is passed in already resolved, so the configurations here carry none.
        EXPECT_EQ(next_time_from_schedule_rules(nlohmann::json::parse(c.config), zone("UTC"), t), c.expected);
    }
}

// The length of an interval is a fixed number of milliseconds only for minutes and hours. Days
// follow the calendar and get no value, which is what sends them to the calendar lookup.
TEST(IntervalScheduleMillis, IsDefinedOnlyForWholeMinutesAndHours) {
    // No cap of 999 applies here, unlike the `interval` schedule type: 5000 minutes stay
    // 300,000,000 milliseconds.
    EXPECT_EQ(interval_schedule_millis({{"frequency", "interval"}, {"every", 5000}, {"unit", "minutes"}}),
              5000 * minute);
    EXPECT_EQ(interval_schedule_millis({{"frequency", "interval"}, {"every", 1}, {"unit", "days"}}), std::nullopt);
    // A missing `every` has no default, although a present 0 counts as 1 elsewhere in these tests.
    EXPECT_EQ(interval_schedule_millis({{"frequency", "interval"}, {"unit", "hours"}}), std::nullopt);
    // The number is one more than INT64_MAX, so it cannot be written as an int64_t literal. The
    // parser holds it as unsigned, and it must be refused before any narrowing.
    EXPECT_EQ(interval_schedule_millis(nlohmann::json::parse(R"({"frequency":"interval","every":9223372036854775808,
                                                                "unit":"hours"})")),
              std::nullopt);
    // This count fits in an int64_t, but multiplying it by 3,600,000 does not, so the
    // multiplication itself has to be checked.
    EXPECT_EQ(interval_schedule_millis({{"frequency", "interval"}, {"every", INT64_MAX / 1000}, {"unit", "hours"}}),
              std::nullopt);
}

// The answer never lies before the due time, and the due time itself is the fallback whenever
// nothing later can be worked out: unreadable text, an interval that cannot run, or a type without
// catch-up. A due time after now is returned as it is.
TEST(LatestDueRunAt, FindsTheNewestMissedOccurrence) {
    const int64_t now = utc(2025y / 1 / 15, 12, 7);
    struct Case {
        const char* name;
        const char* type;
        const char* config;
        // The stored run time. Fixed intervals are counted from it, so it sets their phase.
        int64_t due;
        // Hides the outer `now` inside the struct, as several rows need another instant.
        int64_t now;
        int64_t expected;
    } cases[] = {
        {"due equal to now", "hourly", "{}", 500, 500, 500},
        {"due after now", "daily", R"({"time":"09:00"})", 900, 500, 900},
        {"hourly grid", "hourly", "{}", 1000, 10'000'000, 7'201'000},
        {"interval grid", "interval", R"({"amount":30,"unit":"minutes"})", 0, 4'000'000, 3'600'000},
        {"an exact multiple is now", "interval", R"({"amount":30,"unit":"minutes"})", 0, 3'600'000, 3'600'000},
        {"an interval that cannot run", "interval", R"({"amount":1.5,"unit":"minutes"})", 0, 4'000'000, 0},
        {"daily that does not read", "daily", "{", 0, now, 0},
        {"daily in UTC for an unknown zone", "daily", R"({"timezone":"Mars/Olympus","time":"09:00"})",
         utc(2025y / 1 / 10, 9), now, utc(2025y / 1 / 15, 9)},
        {"daily in its own zone", "daily", R"({"timezone":"Europe/Berlin","time":"09:00"})", utc(2025y / 1 / 10, 8),
         now, utc(2025y / 1 / 15, 8)},
        {"weekdays skip the weekend", "weekdays", R"({"time":"13:00"})", utc(2025y / 1 / 3, 13),
         utc(2025y / 1 / 12, 12), utc(2025y / 1 / 10, 13)},
        {"weekly on its days", "weekly", R"({"time":"09:00","weekdays":[1]})", utc(2025y / 1 / 1), now,
         utc(2025y / 1 / 13, 9)},
        {"recurrence before due answers due", "recurrence",
         R"({"rules":[{"frequency":"monthly_date","day":1,"times":["00:00"]}]})", utc(2025y / 1 / 5), now,
         utc(2025y / 1 / 5)},
        {"recurrence aligned to the shortest interval from due", "recurrence",
         R"({"rules":[{"frequency":"monthly_date","day":1,"times":["00:00"]},
                      {"frequency":"interval","every":15,"unit":"minutes","times":["00:00"]}]})",
         utc(2025y / 1 / 5, 0, 1), now, utc(2025y / 1 / 15, 12, 1)},
        {"recurrence with every 0 counts one minute", "recurrence",
         R"({"rules":[{"frequency":"interval","every":0,"unit":"minutes","times":["00:00"]}]})", 30'000, 200'000,
         150'000},
        {"recurrence whose rules are not a list", "recurrence", R"({"rules":1})", 5, now, 5},
        {"once has no catch-up", "once", R"({"date":"2025-01-01","time":"00:00"})", 5, now, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(latest_due_run_at(c.type, c.config, c.due, c.now), c.expected);
    }
}

// Fixed intervals go on from the old due time, so a late start does not shift them. Calendar
// schedules look only at now.
TEST(NextRunAfterMissed, KeepsIntervalPhaseAndRestartsCalendars) {
    const int64_t ten = utc(2025y / 1 / 15, 10);
    // Due at 10:00 and asked at 12:30, an hourly rhythm continues at 13:00 and not at 13:30.
    EXPECT_EQ(next_run_after_missed("interval", R"({"amount":60,"unit":"minutes"})", ten, utc(2025y / 1 / 15, 12, 30)),
              utc(2025y / 1 / 15, 13));
    // Now falls exactly on an occurrence, 12:00, and the answer is the one after it.
    EXPECT_EQ(next_run_after_missed("hourly", "{}", ten, ten + 2 * hour), ten + 3 * hour);
    EXPECT_EQ(next_run_after_missed("daily", R"({"time":"09:00"})", utc(2025y / 1 / 1, 9), utc(2025y / 1 / 15, 10)),
              utc(2025y / 1 / 16, 9));
    // The same answer as with a due time two weeks older, since the stored time plays no part for
    // a daily schedule.
    EXPECT_EQ(next_run_after_missed("daily", R"({"time":"09:00"})", utc(2025y / 1 / 15, 9), utc(2025y / 1 / 15, 10)),
              utc(2025y / 1 / 16, 9));
    // Steps of 15 minutes from due pass 40 minutes at the third step, 45.
    EXPECT_EQ(next_run_after_missed("recurrence",
                                    R"({"rules":[{"frequency":"interval","every":15,"unit":"minutes"}]})", ten,
                                    ten + 40 * minute),
              ten + 45 * minute);
    EXPECT_EQ(next_run_after_missed("manual", "{}", ten, ten + hour), std::nullopt);
    // The one date is already past, so nothing remains to run.
    EXPECT_EQ(next_run_after_missed("once", R"({"date":"2025-01-01","time":"00:00"})", 0, ten), std::nullopt);
}

// Both readers want the exact shape, with leading zeros and no surrounding space, and then check
// the range.
TEST(ScheduleTexts, ReadTwoDigitTimesAndCalendarDates) {
    EXPECT_TRUE(read_time_of_day("23:59"));
    // 24:00 is refused and not read as midnight of the next day.
    for (const char* text : {"24:00", "9:00", "09:60", "09-00", "09:00 ", ""})
        EXPECT_FALSE(read_time_of_day(text)) << text;
    EXPECT_TRUE(read_schedule_date("2024-02-29"));
    // The first date fails only on the calendar, because 2025 is no leap year. The last three fail
    // on shape.
    for (const char* text : {"2025-02-29", "2025-13-01", "2025-1-01", "25-01-01", "2025/01/01"})
        EXPECT_FALSE(read_schedule_date(text)) << text;
}

}  // namespace
}  // namespace tovik::workers
