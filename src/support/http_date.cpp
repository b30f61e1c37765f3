/*
 * Turns an HTTP date into milliseconds since 1970 by trying three fixed layouts in turn. Each
 * layout has its own function, which starts a fresh Reader on the whole text and consumes it piece
 * by piece, giving up at the first mismatch. These functions check only the shape of the text and
 * fill a Parts; the ranges of the clock and the calendar are checked once, at the end, for
 * whichever layout matched.
 */
#include "support/http_date.h"

#include <array>
#include <chrono>

#include "support/text.h"

namespace tovik::support {

namespace {

constexpr std::array<std::string_view, 12> k_months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> k_short_days = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> k_long_days = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                         "Friday", "Saturday", "Sunday"};

// Reads the text from left to right, each piece at the place the form puts it.
class Reader {
public:
    explicit Reader(std::string_view text) : m_rest(text) {}

    // Consumes the expected text only on a match, which lets one_of try several names at the same
    // place.
    bool literal(std::string_view expected) {
        if (!m_rest.starts_with(expected))
            return false;
        m_rest.remove_prefix(expected.size());
        return true;
    }

    // Exactly `digits` digits, or with `padded` a space then one digit fewer (asctime's day).
    std::optional<int> number(std::size_t digits, bool padded = false) {
        // With two digits asked for, " 6" drops the space and reads one digit, giving 6; "16" has
        // no space and is read as two digits.
        if (padded && m_rest.starts_with(' ')) {
            m_rest.remove_prefix(1);
            --digits;
        }
        if (m_rest.size() < digits)
            return std::nullopt;
        int value = 0;
        for (std::size_t i = 0; i < digits; ++i) {
            if (!is_ascii_digit(m_rest[i]))
                return std::nullopt;
            // Callers ask for at most four digits, so the value stays within 9999 and cannot
            // overflow.
            value = value * 10 + (m_rest[i] - '0');
        }
        m_rest.remove_prefix(digits);
        return value;
    }

    // Gives the index of the first name the rest of the text starts with, and consumes that name.
    // The order of the table thus sets the result: "Nov" gives 10.
    template <std::size_t N>
    std::optional<int> one_of(const std::array<std::string_view, N>& names) {
        for (std::size_t i = 0; i < N; ++i)
            if (literal(names[i]))
                return static_cast<int>(i);
        return std::nullopt;
    }

    bool at_end() const { return m_rest.empty(); }

private:
    std::string_view m_rest;
};

struct Parts {
    int year = 0;
    int month = 0;  // 0 to 11
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Reads "hh:mm:ss" and adds it to the date parts passed in, which are a copy. Ranges are not
// checked here, so "99:99:99" passes this step.
std::optional<Parts> read_time(Reader& reader, Parts parts) {
    auto hour = reader.number(2);
    if (!hour || !reader.literal(":"))
        return std::nullopt;
    auto minute = reader.number(2);
    if (!minute || !reader.literal(":"))
        return std::nullopt;
    auto second = reader.number(2);
    if (!second)
        return std::nullopt;
    parts.hour = *hour;
    parts.minute = *minute;
    parts.second = *second;
    return parts;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<Parts> read_preferred(std::string_view text) {
    Reader reader(text);
    Parts parts;
    // This tests whether a name was found, not its index, so "Mon" with index 0 counts as a match.
    // The index itself is not used.
    if (!reader.one_of(k_short_days) || !reader.literal(", "))
        return std::nullopt;
    auto day = reader.number(2);
    if (!day || !reader.literal(" "))
        return std::nullopt;
    auto month = reader.one_of(k_months);
    if (!month || !reader.literal(" "))
        return std::nullopt;
    auto year = reader.number(4);
    if (!year || !reader.literal(" "))
        return std::nullopt;
    parts = {*year, *month, *day};
    auto timed = read_time(reader, parts);
    // The end check makes the layout cover the whole text, so a date followed by anything else is
    // refused.
    if (!timed || !reader.literal(" GMT") || !reader.at_end())
        return std::nullopt;
    return timed;
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
std::optional<Parts> read_rfc850(std::string_view text) {
    Reader reader(text);
    if (!reader.one_of(k_long_days) || !reader.literal(", "))
        return std::nullopt;
    auto day = reader.number(2);
    if (!day || !reader.literal("-"))
        return std::nullopt;
    auto month = reader.one_of(k_months);
    if (!month || !reader.literal("-"))
        return std::nullopt;
    auto year = reader.number(2);
    if (!year || !reader.literal(" "))
        return std::nullopt;
    // Two digits below 70 belong to the 2000s and the others to the 1900s: 69 is 2069, 70 is 1970
    // and 94 is 1994.
    auto timed = read_time(reader, {*year < 70 ? 2000 + *year : 1900 + *year, *month, *day});
    if (!timed || !reader.literal(" GMT") || !reader.at_end())
        return std::nullopt;
    return timed;
}

// "Sun Nov  6 08:49:37 1994"
std::optional<Parts> read_asctime(std::string_view text) {
    Reader reader(text);
    if (!reader.one_of(k_short_days) || !reader.literal(" "))
        return std::nullopt;
    auto month = reader.one_of(k_months);
    if (!month || !reader.literal(" "))
        return std::nullopt;
    auto day = reader.number(2, true);
    if (!day || !reader.literal(" "))
        return std::nullopt;
    // The year comes last in this layout, so 0 holds its place until it has been read.
    auto timed = read_time(reader, {0, *month, *day});
    if (!timed || !reader.literal(" "))
        return std::nullopt;
    auto year = reader.number(4);
    if (!year || !reader.at_end())
        return std::nullopt;
    timed->year = *year;
    return timed;
}

}  // namespace

std::optional<std::int64_t> parse_http_date(std::string_view text) {
    std::optional<Parts> parts = read_preferred(text);
    if (!parts)
        parts = read_rfc850(text);
    if (!parts)
        parts = read_asctime(text);
    // A second of 60 is let through for leap seconds; it counts as the first second of the next
    // minute, so 08:49:60 gives the same instant as 08:50:00.
    if (!parts || parts->hour > 23 || parts->minute > 59 || parts->second > 60)
        return std::nullopt;
    // Parts counts months from 0 and chrono from 1, hence the added one.
    const std::chrono::year_month_day date{std::chrono::year(parts->year),
                                           std::chrono::month(static_cast<unsigned>(parts->month + 1)),
                                           std::chrono::day(static_cast<unsigned>(parts->day))};
    // Refuses days the month does not have, such as day 0, 31 November or 29 February outside a
    // leap year.
    if (!date.ok())
        return std::nullopt;
    // The sum is in whole seconds: 6 November 1994, 08:49:37 is 784111777, returned as
    // 784111777000. Instants before 1970 come out negative.
    const auto instant = std::chrono::sys_days(date) + std::chrono::hours(parts->hour) +
                         std::chrono::minutes(parts->minute) + std::chrono::seconds(parts->second);
    return std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();
}

}  // namespace tovik::support
