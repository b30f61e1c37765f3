#pragma once
// IANA time zones from the system's zone database (/usr/share/zoneinfo) and conversions
// between instants (milliseconds since 1970-01-01T00:00:00Z) and wall-clock dates and
// times in a zone, with an explicit choice for times that clock changes skip or repeat.

#include "support/result.h"

#include <compare>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

namespace tovik::support {

namespace detail {
struct ZoneRules;
}

struct LocalDate {
    int year = 1970;
    unsigned month = 1;  // 1 to 12
    unsigned day = 1;    // 1 to the month's length
    friend auto operator<=>(const LocalDate&, const LocalDate&) = default;
};

struct LocalTime {
    unsigned hour = 0;    // 0 to 23
    unsigned minute = 0;  // 0 to 59
    unsigned second = 0;  // 0 to 59
    unsigned millisecond = 0;
    friend auto operator<=>(const LocalTime&, const LocalTime&) = default;
};

struct LocalDateTime {
    LocalDate date;
    LocalTime time;
    friend auto operator<=>(const LocalDateTime&, const LocalDateTime&) = default;
};

// What a wall-clock time that does not name exactly one instant resolves to. A time
// repeated when clocks go back names two instants: `earliest` and `latest` pick one,
// `reject` refuses. A time skipped when clocks go forward names none and is refused
// whatever the choice.
enum class LocalTimeChoice { earliest, latest, reject };

// A zone of the database. Cheap to copy; safe to use from any thread.
class TimeZone {
public:
    // The exact IANA name the zone was found by, such as "Europe/Berlin" or "US/Pacific".
    std::string_view name() const;

private:
    explicit TimeZone(std::shared_ptr<const detail::ZoneRules> rules) : m_rules(std::move(rules)) {}
    friend Result<TimeZone> find_time_zone(std::string_view name);
    friend Result<LocalDateTime> to_local_date_time(const TimeZone&, std::int64_t);
    friend Result<std::int64_t> to_utc_millis(const TimeZone&, const LocalDateTime&,
                                              LocalTimeChoice);

    std::shared_ptr<const detail::ZoneRules> m_rules;
};

// Looks `name` up among the names of the zone database, aliases included, exactly and
// with letter case significant. Any other text, the empty text among them, fails with
// "Choose a valid timezone". Thread-safe.
Result<TimeZone> find_time_zone(std::string_view name);

// The zone the computer is set to (/etc/localtime), or a sentence when it cannot be told.
Result<TimeZone> local_time_zone();

// The wall-clock date and time in `zone` at the instant. Instants whose date falls
// outside the years -32766 to 32766 are refused with a sentence.
Result<LocalDateTime> to_local_date_time(const TimeZone& zone, std::int64_t utc_millis);

// The instant at which the wall clock of `zone` shows `local`. A time that occurs once
// gives its instant; a repeated or skipped one is resolved by `choice` and otherwise
// refused with "That local time is ambiguous or does not exist". A date or time that
// does not exist in the calendar (30 February, 24:00) is refused with a sentence.
Result<std::int64_t> to_utc_millis(const TimeZone& zone, const LocalDateTime& local,
                                   LocalTimeChoice choice);

}  // namespace tovik::support
