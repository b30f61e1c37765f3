#pragma once
// The POSIX TZ rule that ends a compiled zone file (TZif version 2 and later, RFC 8536
// section 3.3). It states the zone's offsets after the file's last transition, which the
// packaged date/tz library reading the system zoneinfo does not apply by itself.

#include "support/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tovik::support {

class PosixTimeZoneRule {
public:
    // Reads a rule such as "CET-1CEST,M3.5.0,M10.5.0/3" or "<+0545>-5:45", including the
    // RFC 8536 extensions (transition hours from -167 to 167, all-year daylight time).
    static Result<PosixTimeZoneRule> parse(std::string_view text);

    // The offset from UTC, in seconds east of Greenwich, in force at `utc_seconds`.
    // Requires: the instant lies within years -32767 to 32767.
    std::int64_t utc_offset_at(std::int64_t utc_seconds) const;

    bool has_daylight_time() const { return m_has_daylight_time; }

    // A transition day of the rule: Jn, n or Mm.w.d.
    struct Day {
        enum class Kind { julian_without_leap_day, zero_based, month_week_weekday };
        Kind kind = Kind::month_week_weekday;
        int number = 0;  // Jn and n: the day number; M: the month
        int week = 0;    // M only: 1 to 5, 5 meaning the last
        int weekday = 0; // M only: 0 Sunday to 6 Saturday
    };

private:
    PosixTimeZoneRule() = default;

    // The UTC instant at which daylight time starts (or ends) in `year`.
    std::int64_t start_in(int year) const;
    std::int64_t end_in(int year) const;

    std::int64_t m_standard_offset = 0;
    std::int64_t m_daylight_offset = 0;
    bool m_has_daylight_time = false;
    Day m_start_day;
    Day m_end_day;
    std::int64_t m_start_time = 7200;  // local seconds after midnight
    std::int64_t m_end_time = 7200;
};

// The footer line of the compiled zone file at `path`: empty when the file is version 1
// or states no rule; fails with a sentence when the file cannot be read or is not TZif.
Result<std::string> read_tzif_footer(const std::string& path);

}  // namespace tovik::support
