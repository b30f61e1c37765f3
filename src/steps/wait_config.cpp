/*
 * Turns the settings of a wait step into the moment it resumes, in milliseconds since the Unix
 * epoch, or into a failure sentence. The wait mode is read first and picks one of two paths. A
 * duration is added to `now`; a date and time is tried first as text that carries its own offset,
 * then as a local time in the named zone or the computer's. The functions keep no state: the
 * caller supplies `now`, and a date and time must lie after it.
 */
#include "steps/wait_config.h"

#include <charconv>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/computer_time_zone.h"
#include "steps/forms/item_step_forms.h"
#include "steps/step_failure_text.h"
#include "support/text.h"
#include "support/time_zones.h"

namespace tovik::steps {

namespace {

constexpr int64_t k_minute_ms = 60000;

// The minutes a duration wait takes when its step names none: the setting's default.
int64_t default_minutes() {
    // The setting must have a default, since it is read without a check. Text that is not a number
    // leaves `minutes` at 0.
    std::string_view text = *settings::wait_until_duration_minutes.default_value;
    int64_t minutes = 0;
    std::from_chars(text.data(), text.data() + text.size(), minutes);
    return minutes;
}

// Reads exactly `count` ASCII digits at `position`.
std::optional<unsigned> digits(std::string_view text, size_t position, size_t count) {
    // Text that is too short gives nothing, so a caller that got a value may index any character
    // before the end of that field.
    if (position + count > text.size())
        return std::nullopt;
    unsigned value = 0;
    for (size_t i = position; i < position + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
}

bool is_leap_year(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned days_in_month(int year, unsigned month) {
    static constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : lengths[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, which puts a leap day at the end of its year. 1970-01-01
    // becomes year 1969, era 4, year of era 369, day of year 306 and day of era 135080; 4 * 146097
    // + 135080 - 719468 = 0.
    year -= month <= 2;
    // Rounds down for negative years too: January of year 0 becomes year -1, and (-1 - 399) / 400
    // gives era -1, which keeps `year_of_era` from going negative.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t year_of_era = year - era * 400;
    // 153 / 5 spreads the 31 and 30 day months from March on: April is month 1 here, and (153 + 2)
    // / 5 = 31 days come before it.
    const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

// "YYYY-MM-DD", a separator from `separators`, "HH:MM" and, when `with_seconds`,
// ":SS"; the calendar date and the clock time must exist. `consumed` is the length read.
std::optional<support::LocalDateTime> read_date_time(std::string_view text, std::string_view separators,
                                                     bool with_seconds, size_t& consumed) {
    auto year = digits(text, 0, 4);
    auto month = digits(text, 5, 2);
    auto day = digits(text, 8, 2);
    auto hour = digits(text, 11, 2);
    auto minute = digits(text, 14, 2);
    // The digit checks must come first: a minute read at 14 proves at least 16 characters, so the
    // separators can be indexed.
    if (!year || !month || !day || !hour || !minute || text[4] != '-' || text[7] != '-' ||
        separators.find(text[10]) == std::string_view::npos || text[13] != ':')
        return std::nullopt;
    support::LocalDateTime local;
    local.date = {static_cast<int>(*year), *month, *day};
    local.time = {*hour, *minute, 0, 0};
    consumed = 16;
    if (with_seconds) {
        auto second = digits(text, 17, 2);
        if (text.size() < 19 || text[16] != ':' || !second)
            return std::nullopt;
        local.time.second = *second;
        consumed = 19;
    }
    // The month is checked before `days_in_month`, which would otherwise index outside its table.
    // Second 60 is refused.
    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(local.date.year, *month) ||
        *hour > 23 || *minute > 59 || local.time.second > 59)
        return std::nullopt;
    return local;
}

// An RFC 3339 date and time with its offset ("Z" or "+HH:MM"), fractions of a second
// kept to the millisecond.
std::optional<int64_t> read_rfc3339(std::string_view text) {
    size_t position = 0;
    auto local = read_date_time(text, "Tt ", true, position);
    if (!local)
        return std::nullopt;
    unsigned millisecond = 0;
    if (position < text.size() && text[position] == '.') {
        size_t start = ++position;
        unsigned scale = 100;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            // Digits past the third are dropped, not rounded: ".1239" adds 100, 20 and 3, then
            // `scale` is 0 and the 9 adds nothing.
            millisecond += static_cast<unsigned>(text[position] - '0') * scale;
            scale /= 10;
            ++position;
        }
        // A point needs at least one digit after it.
        if (position == start)
            return std::nullopt;
    }
    int64_t offset_minutes = 0;
    if (position < text.size() && (text[position] == 'Z' || text[position] == 'z')) {
        ++position;
    } else if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        auto hours = digits(text, position + 1, 2);
        auto minutes = digits(text, position + 4, 2);
        if (!hours || !minutes || text[position + 3] != ':' || *hours > 23 || *minutes > 59)
            return std::nullopt;
        offset_minutes = (*hours * 60 + *minutes) * (text[position] == '-' ? -1 : 1);
        position += 6;
    } else {
        // Text without an offset is not an error yet; `resume_at_date_time` then tries it as a
        // local time.
        return std::nullopt;
    }
    if (position != text.size())
        return std::nullopt;
    int64_t days = days_from_civil(local->date.year, local->date.month, local->date.day);
    int64_t seconds = days * 86400 + local->time.hour * 3600 + local->time.minute * 60 + local->time.second;
    // Local time minus the offset is UTC: 12:00:00+02:00 gives 10:00:00.
    return (seconds - offset_minutes * 60) * 1000 + millisecond;
}

std::optional<support::LocalDateTime> read_local_date_time(std::string_view text) {
    size_t consumed = 0;
    // `read_date_time` ignores what follows the part it read, so the exact lengths are what refuse
    // trailing text. "2030-05-01T09:30" has 16 characters; with a "Z" added it has 17 and neither
    // reader takes it, as the offset form needs seconds.
    if (text.size() == 16)
        if (auto local = read_date_time(text, "T", false, consumed))
            return local;
    if (text.size() == 19)
        if (auto local = read_date_time(text, "T", true, consumed))
            return local;
    return std::nullopt;
}

Result<int64_t> resume_after_duration(const nlohmann::json& settings, int64_t now) {
    const records::StepSetting& duration = settings::wait_until_duration_minutes;
    int64_t minutes = default_minutes();
    if (auto value = settings.find(duration.key); value != settings.end()) {
        // 5.0 and null are refused, as neither is stored as an integer. An unsigned value above
        // the int64 range is caught here because the conversion below could not hold it.
        bool whole = value->is_number_integer() &&
                     !(value->is_number_unsigned() &&
                       value->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
        if (!whole)
            return fail("Choose a whole number of minutes to wait.");
        minutes = value->get<int64_t>();
    }
    if (minutes < *duration.minimum || minutes > *duration.maximum)
        return fail("Choose a wait between 1 minute and 1 year");
    // Compares by subtraction because `now + minutes * k_minute_ms` could itself overflow. The
    // range check must come first to bound the product.
    if (now > std::numeric_limits<int64_t>::max() - minutes * k_minute_ms)
        return fail("That wait time is too far in the future");
    return now + minutes * k_minute_ms;
}

Result<int64_t> resume_at_date_time(const nlohmann::json& settings, int64_t now) {
    auto date_time = settings.find(settings::wait_until_date_time.key);
    std::string_view text;
    if (date_time != settings.end() && date_time->is_string())
        text = support::trim_white_space(date_time->get_ref<const std::string&>());
    if (text.empty())
        return fail("Choose the date and time to continue");
    std::optional<int64_t> candidate = read_rfc3339(text);
    if (!candidate) {
        auto local = read_local_date_time(text);
        if (!local)
            return fail("Choose a readable date and time");
        auto zone_name = settings.find(settings::wait_until_time_zone.key);
        // Only a starting value: both branches below replace it or return.
        Result<support::TimeZone> zone = fail(unrecognized_time_zone_message());
        if (zone_name != settings.end() && zone_name->is_string()) {
            zone = support::find_time_zone(zone_name->get_ref<const std::string&>());
            if (!zone)
                return fail(unrecognized_time_zone_message());
        } else {
            // A zone setting that is absent or not a string means the computer's zone; a string
            // that names no known zone is refused above instead.
            zone = TRY(platform::computer_time_zone());
        }
        candidate = TRY(support::to_utc_millis(*zone, *local, support::LocalTimeChoice::reject));
    }
    // A time equal to `now` is refused too.
    if (*candidate <= now)
        return fail("Choose a time in the future");
    return *candidate;
}

}  // namespace

std::string unrecognized_time_zone_message() {
    return "Choose a recognized time zone";
}

Result<WaitMode> read_wait_mode(const nlohmann::json& settings) {
    if (!settings.is_object())
        return fail("The wait configuration must be an object.");
    auto value = settings.find(settings::wait_until_wait_mode.key);
    // Settings without a mode wait for a duration, so an empty object waits the default minutes.
    if (value == settings.end())
        return WaitMode::duration;
    if (!value->is_string())
        return fail("Choose a supported wait mode.");
    if (*value == "duration")
        return WaitMode::duration;
    if (*value == "date_time")
        return WaitMode::date_time;
    return fail("Choose whether to wait for a duration or until a date and time");
}

Result<int64_t> parse_wait_config(const nlohmann::json& settings, int64_t now) {
    switch (TRY(read_wait_mode(settings))) {
    case WaitMode::duration:
        return resume_after_duration(settings, now);
    case WaitMode::date_time:
        return resume_at_date_time(settings, now);
    }
    // A new `WaitMode` needs its own case above, since reaching this line is undefined behaviour.
    std::unreachable();
}

Result<int64_t> start_wait_step(std::string_view label, const nlohmann::json& settings, int64_t now) {
    auto resume_at = parse_wait_config(settings, now);
    // Only the failure is reworded, to carry the step's label; the resume time passes through
    // unchanged.
    if (!resume_at)
        return fail(step_could_not(label, StepPhase::start, resume_at.error()));
    return *resume_at;
}

}  // namespace tovik::steps
