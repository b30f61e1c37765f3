/*
 * Reads a POSIX TZ rule into offsets and transition days, and answers which offset holds at a
 * given instant. PosixTimeZoneRule::parse walks the text once, left to right, through a Reader
 * whose position only moves forward. utc_offset_at then turns the parsed days into UTC instants
 * for three years around the question and takes the last one reached. read_tzif_footer supplies
 * the rule text from a compiled zone file; an empty footer has to be handled by its caller, since
 * parse refuses empty text.
 */
#include "support/posix_time_zone_rule.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>

namespace tovik::support {
namespace {

constexpr std::int64_t k_seconds_per_day = 86'400;
constexpr std::int64_t k_seconds_per_hour = 3'600;

// A cursor over the rule text; every reader answers false when the text does not fit.
class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    // parse also asks this last, so that text left over after a complete rule is refused.
    bool at_end() const { return m_position == m_text.size(); }
    bool peek(char c) const { return !at_end() && m_text[m_position] == c; }
    // Moves on only when the character matches, so a failed take can be followed by a try at
    // another form.
    bool take(char c) {
        if (!peek(c))
            return false;
        ++m_position;
        return true;
    }

    // A zone abbreviation: three or more letters, or anything between "<" and ">".
    bool name() {
        std::size_t start = m_position;
        if (take('<')) {
            while (!at_end() && m_text[m_position] != '>')
                ++m_position;
            // The two brackets count towards the length, so more than 2 demands at least one
            // character between them: "<>" is refused and "<+0545>" passes.
            return take('>') && m_position - start > 2;
        }
        // The cast keeps a byte of 0x80 or more from reaching isalpha as a negative number, which
        // is undefined. The name ends at the first non-letter, which is how "CET-1CEST" splits.
        while (!at_end() && std::isalpha(static_cast<unsigned char>(m_text[m_position])))
            ++m_position;
        return m_position - start >= 3;
    }

    // Reads at most `max_digits` digits and leaves further ones for the next reader, which then
    // fails on them. The small limit also keeps `value` from overflowing.
    bool number(int max_digits, int& value) {
        int digits = 0;
        value = 0;
        while (!at_end() && digits < max_digits &&
               std::isdigit(static_cast<unsigned char>(m_text[m_position]))) {
            value = value * 10 + (m_text[m_position] - '0');
            ++m_position;
            ++digits;
        }
        return digits > 0;
    }

    // [+-]hh[:mm[:ss]] with hours up to `max_hours`, in seconds.
    bool signed_time(int max_hours, std::int64_t& seconds) {
        // The sign is kept apart from the hours because "-0:30" has no negative hour to carry it.
        bool negative = take('-');
        if (!negative)
            take('+');
        int hours = 0;
        int minutes = 0;
        int secs = 0;
        if (!number(3, hours) || hours > max_hours)
            return false;
        if (take(':')) {
            if (!number(2, minutes) || minutes > 59)
                return false;
            // Once a colon is taken digits must follow, so "5:" and "5:30:" are refused.
            if (take(':') && (!number(2, secs) || secs > 59))
                return false;
        }
        // "-5:45" gives 5 * 3600 + 45 * 60 = 20700, negated to -20700. `seconds` is written only
        // on success, so a caller's default survives a failure.
        seconds = hours * k_seconds_per_hour + minutes * 60 + secs;
        if (negative)
            seconds = -seconds;
        return true;
    }

    // The first character picks the form: J, M or a bare digit. A failure may leave `day` half
    // filled and the position moved, so the caller has to give up the whole rule.
    bool day(PosixTimeZoneRule::Day& day) {
        using Kind = PosixTimeZoneRule::Day::Kind;
        if (take('J')) {
            day.kind = Kind::julian_without_leap_day;
            return number(3, day.number) && day.number >= 1 && day.number <= 365;
        }
        if (take('M')) {
            day.kind = Kind::month_week_weekday;
            return number(2, day.number) && day.number >= 1 && day.number <= 12 && take('.') &&
                   number(1, day.week) && day.week >= 1 && day.week <= 5 && take('.') &&
                   number(1, day.weekday) && day.weekday <= 6;
        }
        day.kind = Kind::zero_based;
        return number(3, day.number) && day.number <= 365;
    }

private:
    std::string_view m_text;
    std::size_t m_position = 0;
};

std::int64_t days_from_civil(int year, int month, int day) {
    using namespace std::chrono;
    return sys_days(std::chrono::year(year) / month / day).time_since_epoch().count();
}

bool is_leap(int year) {
    return std::chrono::year(year).is_leap();
}

int civil_year_of(std::int64_t seconds) {
    using namespace std::chrono;
    // Division rounds towards zero, so a negative remainder takes one day more: second -1 gives 0
    // - 1 = day -1, which is 31 December 1969 and not 1 January 1970.
    std::int64_t days = seconds / k_seconds_per_day - (seconds % k_seconds_per_day < 0 ? 1 : 0);
    return static_cast<int>(year_month_day(sys_days(std::chrono::days(days))).year());
}

// Days since the epoch of the rule's day in `year`.
std::int64_t day_in_year(const PosixTimeZoneRule::Day& day, int year) {
    using Kind = PosixTimeZoneRule::Day::Kind;
    std::int64_t january_first = days_from_civil(year, 1, 1);
    switch (day.kind) {
    case Kind::julian_without_leap_day:
        // Day 60 is always 1 March: 29 February is never counted.
        return january_first + day.number - 1 + (is_leap(year) && day.number >= 60 ? 1 : 0);
    case Kind::zero_based:
        // Here 29 February is counted: day 59 is 29 February in a leap year and 1 March in any
        // other.
        return january_first + day.number;
    case Kind::month_week_weekday:
        break;
    }
    std::int64_t first = days_from_civil(year, day.number, 1);
    // 1970-01-01 was a Thursday (weekday 4).
    int first_weekday = static_cast<int>(((first % 7) + 7 + 4) % 7);
    // The first such weekday of the month, then whole weeks. M3.5.0 in 2024: 1 March is a Friday
    // (5), so 1 + (0 - 5 + 7) % 7 + 4 * 7 = 31 March.
    int month_day = 1 + (day.weekday - first_weekday + 7) % 7 + (day.week - 1) * 7;
    using namespace std::chrono;
    int month_length = static_cast<int>(
        unsigned(year_month_day_last(std::chrono::year(year) / month(day.number) / last).day()));
    // Week 5 means the last one, which may be the fourth. M10.5.0 in 2024 first gives 1 + 5 + 28 =
    // 34, past the 31 days of October, and steps back to 27.
    while (month_day > month_length)
        month_day -= 7;
    return first + month_day - 1;
}

}  // namespace

Result<PosixTimeZoneRule> PosixTimeZoneRule::parse(std::string_view text) {
    auto refuse = [&] {
        return fail("The time zone rule \"" + std::string(text) + "\" is not a valid POSIX TZ rule.");
    };
    Reader reader(text);
    PosixTimeZoneRule rule;
    std::int64_t offset = 0;
    // POSIX offsets count hours west of Greenwich; this class keeps seconds east.
    if (!reader.name() || !reader.signed_time(24, offset))
        return refuse();
    // "CET-1" reads as -3600 and is stored as 3600, one hour east.
    rule.m_standard_offset = -offset;
    if (reader.at_end())
        return rule;
    if (!reader.name())
        return refuse();
    rule.m_has_daylight_time = true;
    // One hour ahead of standard time, unless an offset of its own follows the daylight name.
    rule.m_daylight_offset = rule.m_standard_offset + k_seconds_per_hour;
    // Only a look: the comma stays in place for the take that opens the start day.
    if (!reader.peek(',')) {
        if (!reader.signed_time(24, offset))
            return refuse();
        rule.m_daylight_offset = -offset;
    }
    // A daylight name without transition rules has no agreed meaning; zic never writes it.
    if (!reader.take(',') || !reader.day(rule.m_start_day))
        return refuse();
    // Without a "/" the time keeps the 7200 (02:00) it was constructed with; the same holds for
    // the end time.
    if (reader.take('/') && !reader.signed_time(167, rule.m_start_time))
        return refuse();
    if (!reader.take(',') || !reader.day(rule.m_end_day))
        return refuse();
    if (reader.take('/') && !reader.signed_time(167, rule.m_end_time))
        return refuse();
    if (!reader.at_end())
        return refuse();
    return rule;
}

// For "CET-1CEST,M3.5.0,M10.5.0/3" in 2024 this is 31 March 02:00 less one hour, 01:00 UTC.
std::int64_t PosixTimeZoneRule::start_in(int year) const {
    // The start time is read on the standard-time clock.
    return day_in_year(m_start_day, year) * k_seconds_per_day + m_start_time - m_standard_offset;
}

// In the same rule and year this is 27 October 03:00 less two hours, 01:00 UTC.
std::int64_t PosixTimeZoneRule::end_in(int year) const {
    // The end time is read on the daylight-time clock.
    return day_in_year(m_end_day, year) * k_seconds_per_day + m_end_time - m_daylight_offset;
}

std::int64_t PosixTimeZoneRule::utc_offset_at(std::int64_t utc_seconds) const {
    if (!m_has_daylight_time)
        return m_standard_offset;
    // The year on the standard-time clock is only the middle of the search. Transition times of up
    // to 167 hours either way can push a transition over a year's end, so the years on both sides
    // are needed too.
    int year = civil_year_of(utc_seconds + m_standard_offset);
    struct Transition {
        std::int64_t at;
        std::int64_t offset;
    };
    // The transitions of the neighbouring years, in time order. Where an end and the next
    // start fall on the same instant (daylight time all year) the start comes last, so
    // daylight time stays in force.
    std::array<Transition, 6> transitions{};
    std::size_t count = 0;
    for (int y = year - 1; y <= year + 1; ++y) {
        transitions[count++] = {start_in(y), m_daylight_offset};
        transitions[count++] = {end_in(y), m_standard_offset};
    }
    // Sorting is needed because a rule may end daylight time earlier in the year than it starts
    // it. It must be stable: in "EST5EDT,0/0,J365/25" an end and the next year's start both fall
    // at 05:00 UTC on 1 January, and insertion order puts that start last.
    std::stable_sort(transitions.begin(), transitions.end(),
                     [](const Transition& a, const Transition& b) { return a.at < b.at; });
    // Before the first transition the opposite of what it brings in was in force.
    std::int64_t offset = transitions.front().offset == m_daylight_offset ? m_standard_offset
                                                                          : m_daylight_offset;
    for (const auto& transition : transitions) {
        // A transition counts from its own second on, so an instant equal to `at` already has the
        // new offset.
        if (transition.at > utc_seconds)
            break;
        offset = transition.offset;
    }
    return offset;
}

Result<std::string> read_tzif_footer(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return fail("The time zone file " + path + " could not be opened.");
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return fail("The time zone file " + path + " could not be read.");
    // Four bytes of signature and the version byte, which is read next.
    if (bytes.size() < 5 || bytes.compare(0, 4, "TZif") != 0)
        return fail("The time zone file " + path + " is not a compiled zone file.");
    if (bytes[4] == '\0')
        return std::string();
    // The footer is the last line: a newline, the rule (never holding a newline), a newline.
    if (bytes.back() != '\n')
        return fail("The time zone file " + path + " has no rule line at its end.");
    // The search starts before the closing newline, which it would otherwise find. The size check
    // above keeps the subtraction from wrapping.
    std::size_t start = bytes.rfind('\n', bytes.size() - 2);
    if (start == std::string::npos)
        return fail("The time zone file " + path + " has no rule line at its end.");
    // Leaves out both newlines: for a file of n bytes ending in "\nUTC0\n", start is n - 6 and the
    // length n - (n - 6) - 2 = 4. Two newlines in a row give an empty rule.
    return bytes.substr(start + 1, bytes.size() - start - 2);
}

}  // namespace tovik::support
