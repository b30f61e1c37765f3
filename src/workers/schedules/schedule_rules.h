#pragma once
// When a worker's schedule runs next: the schedule types and rules, local wall-clock
// times with their clock-change rules, and the catch-up after missed occurrences. Every
// function here is pure: the caller passes the current time and stores the result; none
// reads the clock or the store, and any thread may call them at once.
//
// Instants are milliseconds since 1970-01-01T00:00:00Z. "None" (an empty optional) is the
// answer for every schedule that cannot be read or has no further occurrence; callers
// decide what that means.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/time_zones.h"

namespace tovik::workers {

// A time of day as a schedule writes it ("09:30").
struct TimeOfDay {
    unsigned hour = 0;
    unsigned minute = 0;
};

// "%H:%M" with two digits each, 00:00 to 23:59.
std::optional<TimeOfDay> read_time_of_day(std::string_view text);
// "%Y-%m-%d" with four, two and two digits, a date of the calendar.
std::optional<std::chrono::year_month_day> read_schedule_date(std::string_view text);

// The instant at which the wall clock of `zone` shows `date` at `time` (seconds 0): the
// earlier one of a time repeated when clocks go back; none for a time that clocks going
// forward skip.
std::optional<int64_t> local_time_to_millis(const support::TimeZone& zone, std::chrono::year_month_day date,
                                            TimeOfDay time);

// The next occurrence of the schedule strictly after `now`. `schedule_config` is the
// stored JSON text; "manual" never runs and "hourly" ignores its configuration.
std::optional<int64_t> compute_next_run_at(std::string_view schedule_type, std::string_view schedule_config,
                                           int64_t now);

enum class SearchDirection {
    forward,   // the first occurrence strictly after the reference
    backward,  // the latest occurrence at or before the reference
};

// One calendar rule of a "recurrence" schedule ("weekly", "monthly_date",
// "monthly_weekday", "yearly", "interval" in days) evaluated in `zone`. Searches at most
// 401 days (401 years, 401 matching days) from the reference's local date.
std::optional<int64_t> next_schedule_occurrence(const nlohmann::json& rule, const support::TimeZone& zone,
                                                int64_t reference, SearchDirection direction);

// The period of a rule that repeats every so many minutes or hours, counted from the
// moment of computation; none for every other rule.
std::optional<int64_t> interval_schedule_millis(const nlohmann::json& rule);

// The earliest time after `reference` at which any rule of the configuration's `rules`
// fires: an interval rule in minutes or hours at `reference` plus its period, any other
// rule at its next calendar occurrence in `zone`.
std::optional<int64_t> next_time_from_schedule_rules(const nlohmann::json& schedule_config,
                                                     const support::TimeZone& zone, int64_t reference);

// The latest moment at or before `now` at which the schedule was due, counting from
// `due` (normally the worker's `next_run_at`); `due` itself when it is not before `now`
// or nothing later can be computed. Calendar schedules are walked in their time zone,
// UTC when it is missing or unknown.
int64_t latest_due_run_at(std::string_view schedule_type, std::string_view schedule_config, int64_t due,
                          int64_t now);

// The next occurrence later than `after` when the one due at `base` (or more) was
// missed. Interval schedules keep the phase of `base`; calendar schedules continue from
// `after`.
std::optional<int64_t> next_run_after_missed(std::string_view schedule_type, std::string_view schedule_config,
                                             int64_t base, int64_t after);

}  // namespace tovik::workers
