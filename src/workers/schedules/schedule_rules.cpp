/*
 * Turns a schedule's type and JSON settings into start instants in UTC milliseconds.
 * `compute_next_run_at` gives the next start after a reference, `latest_due_run_at` the newest one
 * already due, and `next_run_after_missed` combines them to step over missed starts. Hourly and
 * interval schedules are plain arithmetic on instants; calendar schedules take the local date in
 * the schedule's zone, walk day by day or year by year, and turn each local time back into an
 * instant. Settings that cannot be read, searches that find nothing and overflowing sums give no
 * value, or the unchanged due time where an instant must be returned.
 */
#include "workers/schedules/schedule_rules.h"

#include <algorithm>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "store/time_and_ids/schedule_time_zone.h"
#include "workers/schedules/schedule_values.h"

namespace tovik::workers {

namespace {

using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr int64_t k_hour_ms = 3'600'000;
// A calendar rule looks this many days (years, matching days) ahead or back.
constexpr int k_calendar_search = 401;

// Signed overflow is undefined behaviour in C++, so sums and products of instants and stored
// amounts go through the checked builtins and become "no value" when they do not fit.
std::optional<int64_t> checked_add(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return std::nullopt;
    return sum;
}

std::optional<int64_t> checked_multiply(int64_t a, int64_t b) {
    int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return std::nullopt;
    return product;
}

// Only for characters that `all_digits` has accepted; anything below '0' would wrap to a huge
// number.
unsigned digit_value(char c) { return static_cast<unsigned>(c - '0'); }

bool all_digits(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// The date depends on the zone: 23:30 UTC is already the next day in a zone two hours ahead.
std::optional<year_month_day> local_date_of(const support::TimeZone& zone, int64_t instant) {
    auto local = support::to_local_date_time(zone, instant);
    if (!local)
        return std::nullopt;
    return year_month_day{std::chrono::year{local->date.year}, std::chrono::month{local->date.month},
                          std::chrono::day{local->date.day}};
}

// Counts from Sunday as 0 to Saturday as 6, the numbering that the rules' `weekdays` and `weekday`
// values are compared with.
unsigned weekday_number(sys_days day) { return std::chrono::weekday{day}.c_encoding(); }

// Monday to Friday; public holidays are not considered.
bool is_business_day(sys_days day) {
    unsigned weekday = weekday_number(day);
    return weekday >= 1 && weekday <= 5;
}

std::optional<int64_t> millis_of(const support::TimeZone& zone, sys_days day, TimeOfDay time) {
    return local_time_to_millis(zone, year_month_day{day}, time);
}

// The instant a day yields for a rule: forward the earliest of its times strictly after
// the reference, backward the latest at or before it. Times the day skips are passed over.
std::optional<int64_t> examine_day(const support::TimeZone& zone, sys_days day, const std::vector<TimeOfDay>& times,
                                   int64_t reference, SearchDirection direction) {
    // With times 09:00 and 17:00 and a reference of 12:00, forward gives 17:00 and backward 09:00.
    // The best value is kept over all times, so the list needs no sorting and duplicates do no
    // harm.
    std::optional<int64_t> best;
    for (const TimeOfDay& time : times) {
        auto instant = millis_of(zone, day, time);
        if (!instant)
            continue;
        if (direction == SearchDirection::forward) {
            if (*instant > reference && (!best || *instant < *best))
                best = instant;
        } else if (*instant <= reference && (!best || *instant > *best)) {
            best = instant;
        }
    }
    return best;
}

// Entries that are not readable times are dropped one by one; the rule stays usable while one good
// time remains. An empty result makes the caller give up on the rule.
std::vector<TimeOfDay> rule_times(const nlohmann::json& rule) {
    std::vector<TimeOfDay> times;
    const nlohmann::json* list = member(rule, "times");
    if (!list || !list->is_array())
        return times;
    for (const nlohmann::json& entry : *list)
        if (entry.is_string())
            if (auto time = read_time_of_day(entry.get_ref<const std::string&>()))
                times.push_back(*time);
    return times;
}

// Whether `weekdays` (an array, else nothing matches) holds the day's weekday number.
bool weekday_listed(const nlohmann::json* weekdays, sys_days day) {
    if (!weekdays || !weekdays->is_array())
        return false;
    unsigned number = weekday_number(day);
    return std::ranges::any_of(*weekdays, [&](const nlohmann::json& entry) {
        auto value = whole_number(entry);
        // The sign is tested before the cast, which would turn a negative number into a large
        // unsigned one.
        return value && *value >= 0 && static_cast<unsigned>(*value) == number;
    });
}

// In a month that ends on Sunday the 31st, Friday the 29th passes, since only a Saturday and a
// Sunday follow; Thursday the 28th fails because of the Friday.
bool is_last_business_day(sys_days day) {
    if (!is_business_day(day))
        return false;
    auto month = year_month_day{day}.month();
    for (sys_days later = day + std::chrono::days{1}; year_month_day{later}.month() == month;
         later += std::chrono::days{1})
        if (is_business_day(later))
            return false;
    return true;
}

bool is_nth_business_day(sys_days day, int64_t ordinal) {
    // Without this test a Saturday would share its count with the Friday before it, and both would
    // match the same ordinal.
    if (!is_business_day(day))
        return false;
    year_month_day date{day};
    sys_days first = sys_days{date.year() / date.month() / std::chrono::day{1}};
    int64_t count = 0;
    // The count includes `day` itself. In a month that starts on a Saturday, Monday the 3rd is the
    // first business day, so it matches ordinal 1.
    for (sys_days current = first; current <= day; current += std::chrono::days{1})
        if (is_business_day(current))
            ++count;
    return count == ordinal;
}

bool monthly_weekday_matches(const nlohmann::json& rule, sys_days day) {
    // A missing or unreadable ordinal means the first. A missing weekday becomes -1, which selects
    // business days instead of one named weekday.
    int64_t ordinal = whole_number(member_or_null(rule, "ordinal")).value_or(1);
    int64_t weekday = whole_number(member_or_null(rule, "weekday")).value_or(-1);
    year_month_day date{day};
    unsigned day_of_month = static_cast<unsigned>(date.day());
    if (weekday >= 0 && weekday <= 6) {
        if (static_cast<int64_t>(weekday_number(day)) != weekday)
            return false;
        // Days 1 to 7 hold the first of each weekday, 8 to 14 the second: day 15 gives 14 / 7 + 1
        // = 3. An ordinal of 5 matches nothing in a month with only four of that weekday, so the
        // search moves on to a later month.
        if (ordinal >= 1 && ordinal <= 5)
            return static_cast<int64_t>((day_of_month - 1) / 7 + 1) == ordinal;
        // The weekday is the month's last when a week later is another month: in a 31-day month
        // the 25th qualifies, while the 24th does not, as the 31st follows it.
        if (ordinal == -1)
            return year_month_day{day + std::chrono::days{7}}.month() != date.month();
        return false;
    }
    if (weekday == -1) {
        if (ordinal >= 1 && ordinal <= 5)
            return is_nth_business_day(day, ordinal);
        if (ordinal == -1)
            return is_last_business_day(day);
    }
    return false;
}

bool calendar_day_matches(std::string_view frequency, const nlohmann::json& rule, sys_days day) {
    if (frequency == "weekly")
        return weekday_listed(member(rule, "weekdays"), day);
    if (frequency == "monthly_date") {
        auto wanted = whole_number(member_or_null(rule, "day"));
        // A wanted day of 31 matches only in months that have one; shorter months are skipped, not
        // moved to their last day.
        return wanted && *wanted >= 0 && static_cast<unsigned>(year_month_day{day}.day()) == *wanted;
    }
    // The caller passes three frequencies only, so what is left here is "monthly_weekday".
    return monthly_weekday_matches(rule, day);
}

std::optional<int64_t> yearly_occurrence(const nlohmann::json& rule, const support::TimeZone& zone,
                                         year_month_day today, const std::vector<TimeOfDay>& times,
                                         int64_t reference, SearchDirection direction) {
    auto month = whole_number(member_or_null(rule, "month"));
    auto day = whole_number(member_or_null(rule, "day"));
    // The bounds make the casts below lossless. Zero gets through here and is refused by the `ok`
    // test that follows.
    if (!month || !day || *month < 0 || *day < 0 || *month > 12 || *day > 31)
        return std::nullopt;
    std::chrono::month wanted_month{static_cast<unsigned>(*month)};
    std::chrono::day wanted_day{static_cast<unsigned>(*day)};
    // 2000 is a leap year, so 29 February is accepted and 31 April refused. This stops an
    // impossible date before the loop tries it in hundreds of years.
    if (!(std::chrono::year{2000} / wanted_month / wanted_day).ok())
        return std::nullopt;
    int step = direction == SearchDirection::forward ? 1 : -1;
    // Begins with the current year, whose day may still lie on the right side of the reference.
    // For 29 February, starting in 2025 and going forward, 2025 to 2027 are skipped and 2028 is
    // the first year examined.
    for (int k = 0; k < k_calendar_search; ++k) {
        year_month_day date = std::chrono::year{static_cast<int>(today.year()) + k * step} / wanted_month / wanted_day;
        if (!date.ok())
            continue;
        if (auto instant = examine_day(zone, sys_days{date}, times, reference, direction))
            return instant;
    }
    return std::nullopt;
}

std::optional<int64_t> day_interval_occurrence(const nlohmann::json& rule, const support::TimeZone& zone,
                                               year_month_day today, const std::vector<TimeOfDay>& times,
                                               int64_t reference, SearchDirection direction) {
    auto every = whole_number(member_or_null(rule, "every"));
    if (!every)
        return std::nullopt;
    // A period of 0 or less becomes 1, which also keeps the remainder below from dividing by zero.
    int64_t period = std::clamp<int64_t>(*every, 1, 999);
    // Without a readable anchor date the days are counted from this fixed one, so the pattern
    // stays the same between calls.
    year_month_day anchor = std::chrono::year{1970} / 1 / 1;
    if (const nlohmann::json* text = member(rule, "anchorDate"); text && text->is_string())
        if (auto date = read_schedule_date(text->get_ref<const std::string&>()))
            anchor = *date;
    int64_t distance = (sys_days{today} - sys_days{anchor}).count();
    // C++ remainders take the sign of the dividend, so a date before the anchor needs correcting.
    // One day before it with a period of 3: -1 % 3 is -1, plus 3 is 2. Forward then moves 3 - 2 =
    // 1 day, onto the anchor; backward moves 2 days, to three days before it.
    int64_t remainder = ((distance % period) + period) % period;
    sys_days day = sys_days{today};
    if (direction == SearchDirection::forward)
        day += std::chrono::days{remainder == 0 ? 0 : period - remainder};
    else
        day -= std::chrono::days{remainder};
    std::chrono::days step{direction == SearchDirection::forward ? period : -period};
    // Each pass lands on a matching day. The first may be today, and when today's times are all on
    // the wrong side of the reference, the search goes on a whole period further.
    for (int k = 0; k < k_calendar_search; ++k, day += step)
        if (auto instant = examine_day(zone, day, times, reference, direction))
            return instant;
    return std::nullopt;
}

// The first of `offsets` days from today on which the time exists and is later than `now`.
std::optional<int64_t> next_daily_time(const support::TimeZone& zone, year_month_day today, TimeOfDay time,
                                       int64_t now, int offsets, const auto& day_matches) {
    for (int offset = 0; offset < offsets; ++offset) {
        // Steps in calendar days and converts each one anew, so the local time stays the same
        // across a clock change; adding 24 hours to an instant would shift it.
        sys_days day = sys_days{today} + std::chrono::days{offset};
        if (!day_matches(day))
            continue;
        if (auto instant = millis_of(zone, day, time); instant && *instant > now)
            return instant;
    }
    return std::nullopt;
}

std::optional<TimeOfDay> config_time(const nlohmann::json& config) {
    const nlohmann::json* text = member(config, "time");
    if (!text || !text->is_string())
        return std::nullopt;
    return read_time_of_day(text->get_ref<const std::string&>());
}

std::optional<int64_t> next_interval_run(const nlohmann::json& config, int64_t now) {
    auto amount = whole_number(member_or_null(config, "amount"));
    auto unit = unit_millis(member_or_null(config, "unit"), UnitSet::with_days);
    if (!amount || !unit)
        return std::nullopt;
    // The amount is held between 1 and 999, so 0 counts as 1. With a unit of 60,000 ms, an amount
    // of 5 gives `now` + 300,000.
    auto span = checked_multiply(std::clamp<int64_t>(*amount, 1, 999), *unit);
    return span ? checked_add(now, *span) : std::nullopt;
}

// The rule by which daily, weekly and weekday schedules are caught up: one weekly rule
// at the configured time.
nlohmann::json weekly_rule_for(std::string_view schedule_type, const nlohmann::json& config) {
    // Wraps the single configured time in a list, the shape `rule_times` reads. If it is missing
    // or unreadable, the rule yields no occurrence and the caller keeps the due time.
    nlohmann::json times = nlohmann::json::array({member_or_null(config, "time")});
    nlohmann::json weekdays;
    if (schedule_type == "daily")
        weekdays = {0, 1, 2, 3, 4, 5, 6};
    else if (schedule_type == "weekdays")
        weekdays = {1, 2, 3, 4, 5};
    else
        weekdays = member_or_null(config, "weekdays");
    return {{"frequency", "weekly"}, {"times", std::move(times)}, {"weekdays", std::move(weekdays)}};
}

// The latest occurrence at or before `now` over the rules, kept only when it is not
// before `due`.
int64_t latest_calendar_occurrence(const nlohmann::json& rules, const support::TimeZone& zone, int64_t due,
                                   int64_t now) {
    std::optional<int64_t> latest;
    for (const nlohmann::json& rule : rules)
        if (auto occurrence = next_schedule_occurrence(rule, zone, now, SearchDirection::backward))
            latest = latest ? std::max(*latest, *occurrence) : *occurrence;
    // For a daily 09:00 schedule due on Monday and seen on Wednesday at 10:00, the answer is
    // Wednesday 09:00. An occurrence older than `due`, or none at all, gives `due`, so the result
    // never moves back.
    return latest && *latest >= due ? *latest : due;
}

}  // namespace

std::optional<TimeOfDay> read_time_of_day(std::string_view text) {
    // The length is tested first, which makes the fixed positions valid to read. "09:05" is
    // accepted; "9:05" is refused for its length and "24:00" by the range test below.
    if (text.size() != 5 || text[2] != ':' || !all_digits(text.substr(0, 2)) || !all_digits(text.substr(3, 2)))
        return std::nullopt;
    TimeOfDay time{digit_value(text[0]) * 10 + digit_value(text[1]), digit_value(text[3]) * 10 + digit_value(text[4])};
    if (time.hour > 23 || time.minute > 59)
        return std::nullopt;
    return time;
}

std::optional<year_month_day> read_schedule_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !all_digits(text.substr(0, 4)) ||
        !all_digits(text.substr(5, 2)) || !all_digits(text.substr(8, 2)))
        return std::nullopt;
    int year = static_cast<int>(digit_value(text[0]) * 1000 + digit_value(text[1]) * 100 + digit_value(text[2]) * 10 +
                                digit_value(text[3]));
    unsigned month = digit_value(text[5]) * 10 + digit_value(text[6]);
    unsigned day = digit_value(text[8]) * 10 + digit_value(text[9]);
    // Building the date checks nothing by itself; `ok` is what refuses month 13 or 30 February.
    year_month_day date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    if (!date.ok())
        return std::nullopt;
    return date;
}

std::optional<int64_t> local_time_to_millis(const support::TimeZone& zone, year_month_day date, TimeOfDay time) {
    if (!date.ok())
        return std::nullopt;
    support::LocalDateTime local{{static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                                  static_cast<unsigned>(date.day())},
                                 {time.hour, time.minute, 0, 0}};
    // A local time that occurs twice when clocks go back resolves to its first occurrence; one
    // that the zone cannot place gives no value, and the callers move on to another day.
    auto instant = support::to_utc_millis(zone, local, support::LocalTimeChoice::earliest);
    if (!instant)
        return std::nullopt;
    return *instant;
}

std::optional<int64_t> compute_next_run_at(std::string_view schedule_type, std::string_view schedule_config,
                                           int64_t now) {
    if (schedule_type == "manual")
        return std::nullopt;
    // Answered before the settings are parsed, so an hourly schedule works whatever its settings
    // text holds.
    if (schedule_type == "hourly")
        return checked_add(now, k_hour_ms);
    auto config = json::parse(schedule_config);
    if (!config)
        return std::nullopt;
    // Needed for every type from here on: even an interval, which does no calendar work, gets no
    // next start when no zone is obtained.
    auto zone = store::schedule_time_zone(*config);
    if (!zone)
        return std::nullopt;
    if (schedule_type == "interval")
        return next_interval_run(*config, now);
    if (schedule_type == "recurrence")
        return next_time_from_schedule_rules(*config, *zone, now);
    auto today = local_date_of(*zone, now);
    if (!today)
        return std::nullopt;
    if (schedule_type == "once") {
        const nlohmann::json* date_text = member(*config, "date");
        auto time = config_time(*config);
        if (!date_text || !date_text->is_string() || !time)
            return std::nullopt;
        auto date = read_schedule_date(date_text->get_ref<const std::string&>());
        if (!date)
            return std::nullopt;
        auto candidate = local_time_to_millis(*zone, *date, *time);
        // A one-time start at or before `now` is over and gives no value.
        if (candidate && *candidate > now)
            return candidate;
        return std::nullopt;
    }
    auto time = config_time(*config);
    if (schedule_type == "daily") {
        if (!time)
            return std::nullopt;
        // Today's time may have passed and tomorrow's may not exist because of a clock change; the
        // third day covers both together.
        return next_daily_time(*zone, *today, *time, now, 3, [](sys_days) { return true; });
    }
    if (schedule_type == "weekdays" || schedule_type == "weekly") {
        if (!time)
            return std::nullopt;
        // Fifteen days are today and two full weeks. A single weekday whose time has passed today
        // comes up again after 7 days, and after 14 if that one does not exist.
        if (schedule_type == "weekdays")
            return next_daily_time(*zone, *today, *time, now, 15, [](sys_days day) { return is_business_day(day); });
        const nlohmann::json* weekdays = member(*config, "weekdays");
        if (!weekdays || !weekdays->is_array())
            return std::nullopt;
        return next_daily_time(*zone, *today, *time, now, 15,
                               [&](sys_days day) { return weekday_listed(weekdays, day); });
    }
    return std::nullopt;
}

std::optional<int64_t> next_schedule_occurrence(const nlohmann::json& rule, const support::TimeZone& zone,
                                                int64_t reference, SearchDirection direction) {
    auto today = local_date_of(zone, reference);
    if (!today)
        return std::nullopt;
    std::vector<TimeOfDay> times = rule_times(rule);
    if (times.empty())
        return std::nullopt;
    const nlohmann::json* frequency_value = member(rule, "frequency");
    if (!frequency_value || !frequency_value->is_string())
        return std::nullopt;
    const std::string& frequency = frequency_value->get_ref<const std::string&>();
    // Walks single days from the reference's own local day, in the direction asked, and stops at
    // the first matching day that has a time on the right side of the reference.
    if (frequency == "weekly" || frequency == "monthly_date" || frequency == "monthly_weekday") {
        std::chrono::days step{direction == SearchDirection::forward ? 1 : -1};
        sys_days day = sys_days{*today};
        for (int k = 0; k < k_calendar_search; ++k, day += step)
            if (calendar_day_matches(frequency, rule, day))
                if (auto instant = examine_day(zone, day, times, reference, direction))
                    return instant;
        return std::nullopt;
    }
    if (frequency == "yearly")
        return yearly_occurrence(rule, zone, *today, times, reference, direction);
    if (frequency == "interval") {
        const nlohmann::json* unit = member(rule, "unit");
        // Intervals in other units have no calendar day and give no value here;
        // `interval_schedule_millis` handles those in minutes and hours.
        if (unit && unit->is_string() && unit->get_ref<const std::string&>() == "days")
            return day_interval_occurrence(rule, zone, *today, times, reference, direction);
    }
    return std::nullopt;
}

std::optional<int64_t> interval_schedule_millis(const nlohmann::json& rule) {
    const nlohmann::json* frequency = member(rule, "frequency");
    if (!frequency || !frequency->is_string() || frequency->get_ref<const std::string&>() != "interval")
        return std::nullopt;
    // Leaves days to the calendar search, where they follow local dates and not a fixed number of
    // milliseconds.
    auto unit = unit_millis(member_or_null(rule, "unit"), UnitSet::minutes_and_hours);
    auto every = whole_number(member_or_null(rule, "every"));
    if (!unit || !every)
        return std::nullopt;
    // Values below 1 count as 1, but there is no upper limit, so the product is checked for
    // overflow.
    return checked_multiply(std::max<int64_t>(*every, 1), *unit);
}

std::optional<int64_t> next_time_from_schedule_rules(const nlohmann::json& schedule_config,
                                                     const support::TimeZone& zone, int64_t reference) {
    const nlohmann::json* rules = member(schedule_config, "rules");
    if (!rules || !rules->is_array())
        return std::nullopt;
    std::optional<int64_t> earliest;
    for (const nlohmann::json& rule : *rules) {
        std::optional<int64_t> candidate;
        // Minute and hour rules count from the reference, the others from the calendar. With a
        // rule of every 2 hours, one of 09:00 on each weekday and a reference of 08:00, the
        // candidates are 10:00 and 09:00, and 09:00 is returned. A rule that yields nothing does
        // not stop the others.
        if (auto period = interval_schedule_millis(rule))
            candidate = checked_add(reference, *period);
        else
            candidate = next_schedule_occurrence(rule, zone, reference, SearchDirection::forward);
        if (candidate && (!earliest || *candidate < *earliest))
            earliest = candidate;
    }
    return earliest;
}

int64_t latest_due_run_at(std::string_view schedule_type, std::string_view schedule_config, int64_t due,
                          int64_t now) {
    if (due >= now)
        return due;
    if (schedule_type == "interval" || schedule_type == "hourly") {
        // The step is measured by asking for the start after `due`, so it follows the same limits
        // and defaults as ordinary planning.
        auto next = compute_next_run_at(schedule_type, schedule_config, due);
        auto step = next ? checked_add(*next, -due) : std::nullopt;
        auto behind = checked_add(now, -due);
        if (!step || *step <= 0 || !behind)
            return due;
        // Rounds down to the grid that starts at `due`: due 09:00, hourly, now 11:30 is 150
        // minutes behind, 150 % 60 = 30, so 11:00. The guard above keeps the step positive, as the
        // remainder needs.
        return now - *behind % *step;
    }
    if (schedule_type != "recurrence" && schedule_type != "daily" && schedule_type != "weekly" &&
        schedule_type != "weekdays")
        return due;
    auto config = json::parse(schedule_config);
    if (!config)
        return due;
    auto zone = store::schedule_time_zone(*config);
    if (!zone)
        return due;
    if (schedule_type != "recurrence")
        return latest_calendar_occurrence(nlohmann::json::array({weekly_rule_for(schedule_type, *config)}), *zone,
                                          due, now);
    const nlohmann::json* rules = member(*config, "rules");
    if (!rules || !rules->is_array())
        return due;
    // Minute and hour rules add nothing to this calendar result; without a calendar rule it is
    // simply `due`.
    int64_t result = latest_calendar_occurrence(*rules, *zone, due, now);
    std::optional<int64_t> shortest;
    // Of several minute or hour rules only the shortest period is used for the final rounding.
    for (const nlohmann::json& rule : *rules)
        if (auto period = interval_schedule_millis(rule))
            shortest = shortest ? std::min(*shortest, *period) : *period;
    auto behind = checked_add(now, -result);
    if (!shortest || !behind)
        return result;
    // The interval grid starts at the calendar result. With 09:00 as that result, a shortest
    // period of 45 minutes and `now` at 11:00, 120 % 45 = 30 gives 10:30.
    return now - *behind % *shortest;
}

std::optional<int64_t> next_run_after_missed(std::string_view schedule_type, std::string_view schedule_config,
                                             int64_t base, int64_t after) {
    auto next = compute_next_run_at(schedule_type, schedule_config, base);
    if (!next)
        return std::nullopt;
    // Nothing beyond `base` was missed, so the ordinary next start stands.
    if (*next > after)
        return next;
    if (schedule_type == "recurrence") {
        // Goes through the newest due start so that minute and hour rules keep their rhythm. Every
        // 45 minutes from a base of 09:00 with `after` at 11:00: the next is 09:45, the newest due
        // 10:30, the candidate 11:15. Counting from `after` would give 11:45; that is only the
        // fallback.
        int64_t latest = latest_due_run_at(schedule_type, schedule_config, *next, after);
        auto candidate = compute_next_run_at(schedule_type, schedule_config, latest);
        if (candidate && *candidate > after)
            return candidate;
        return compute_next_run_at(schedule_type, schedule_config, after);
    }
    if (schedule_type == "interval" || schedule_type == "hourly") {
        auto span = checked_add(*next, -base);
        auto behind = checked_add(after, -base);
        if (!span || !behind)
            return std::nullopt;
        // At least 1, because it divides below.
        int64_t period = std::max<int64_t>(*span, 1);
        // The extra step puts the result strictly after `after`, even when that falls exactly on
        // the grid: base 09:00, period 30 minutes, after 10:30 gives 90 / 30 + 1 = 4 steps, so
        // 11:00.
        auto steps = checked_add(*behind / period, 1);
        auto offset = steps ? checked_multiply(period, *steps) : std::nullopt;
        return offset ? checked_add(base, *offset) : std::nullopt;
    }
    // Calendar types are tied to local times and not to the previous start, so searching afresh
    // from `after` loses nothing.
    return compute_next_run_at(schedule_type, schedule_config, after);
}

}  // namespace tovik::workers
