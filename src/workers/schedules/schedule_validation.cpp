/*
 * Decides whether a schedule configuration is acceptable and lists its next runs.
 * validate_schedule_config picks the checks for the schedule type, hands "once" and "recurrence"
 * to their own helpers, and returns the sentence of the first check that fails. Being well formed
 * and having a run left are separate questions: the second belongs to
 * check_schedule_has_upcoming_run, which asks compute_next_run_at. preview_worker_schedule goes
 * through both in that order before it collects runs. No state is kept between calls, and the
 * current time comes from the caller.
 */
#include "workers/schedules/schedule_validation.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "support/time_zones.h"
#include "workers/schedules/schedule_rules.h"
#include "workers/schedules/schedule_values.h"

namespace tovik::workers {

namespace {

// The type test has to come first, because get_ref throws when the value is not a string.
bool is_one_of(const nlohmann::json& value, std::initializer_list<std::string_view> texts) {
    if (!value.is_string())
        return false;
    const std::string& text = value.get_ref<const std::string&>();
    return std::ranges::find(texts, std::string_view(text)) != texts.end();
}

// A whole number in [low, high]; a fraction or a missing member counts as 0.
bool whole_number_within(const nlohmann::json& value, int64_t low, int64_t high) {
    // The fallback of 0 refuses a missing number only because the callers here pass a low bound of
    // 1; a range that included 0 would let a missing member through.
    int64_t number = whole_number(value).value_or(0);
    return number >= low && number <= high;
}

bool is_time_text(const nlohmann::json& value) {
    return value.is_string() && read_time_of_day(value.get_ref<const std::string&>()).has_value();
}

// A non-empty array of whole numbers from 0 to 6.
bool is_weekday_list(const nlohmann::json& value) {
    // The emptiness test is needed because all_of is true for an empty array. Duplicates are not
    // looked for, so [1, 1] passes.
    return value.is_array() && !value.empty() &&
           std::ranges::all_of(value, [](const nlohmann::json& entry) {
               auto number = whole_number(entry);
               return number && *number >= 0 && *number <= 6;
           });
}

// Checks one entry of `rules`: the frequency, then the times, then the members that frequency
// needs. An entry that is not an object has no readable frequency and fails at the first check.
// That check also guarantees that `frequency` is a string by the time `kind` is bound to it.
Result<> validate_rule(const nlohmann::json& rule) {
    const nlohmann::json& frequency = member_or_null(rule, "frequency");
    if (!is_one_of(frequency, {"weekly", "yearly", "interval", "monthly_date", "monthly_weekday"}))
        return fail("Choose a supported recurrence pattern");
    const nlohmann::json& times = member_or_null(rule, "times");
    if (!times.is_array())
        return fail("Choose at least one time");
    // This runs before the frequency is looked at, so an interval rule in minutes or hours must
    // carry at least one valid time as well.
    if (times.empty() || !std::ranges::all_of(times, is_time_text))
        return fail("Choose valid recurrence times");
    const std::string& kind = frequency.get_ref<const std::string&>();
    if (kind == "interval") {
        if (!whole_number_within(member_or_null(rule, "every"), 1, 999) ||
            !is_one_of(member_or_null(rule, "unit"), {"days", "hours", "minutes"}))
            return fail("Choose a valid recurrence interval");
    } else if (kind == "weekly") {
        const nlohmann::json& weekdays = member_or_null(rule, "weekdays");
        if (!weekdays.is_array())
            return fail("Choose at least one weekday");
        if (!is_weekday_list(weekdays))
            return fail("Choose valid weekdays");
    } else if (kind == "yearly") {
        auto month = whole_number(member_or_null(rule, "month"));
        auto day = whole_number(member_or_null(rule, "day"));
        // The bounds are tested on the 64-bit values before the casts, since a month of 4294967297
        // would wrap to 1 in a 32-bit unsigned. ok() then refuses 0 and days the month lacks. The
        // year 2000 is a leap year, so 29 February passes and 30 February does not.
        bool exists = month && day && *month >= 0 && *day >= 0 && *month <= 12 && *day <= 31 &&
                      (std::chrono::year{2000} / std::chrono::month{static_cast<unsigned>(*month)} /
                       std::chrono::day{static_cast<unsigned>(*day)})
                          .ok();
        if (!exists)
            return fail("Choose a date that exists in the selected month.");
    } else if (kind == "monthly_weekday") {
        auto ordinal = whole_number(member_or_null(rule, "ordinal"));
        int64_t weekday = whole_number(member_or_null(rule, "weekday")).value_or(-1);
        // An ordinal of 0 or a missing one is refused; there is no fallback value for it.
        bool ordinal_ok = ordinal && ((*ordinal >= 1 && *ordinal <= 5) || *ordinal == -1);
        if (!ordinal_ok || weekday < -1 || weekday > 6)
            return fail("Choose a valid monthly weekday pattern");
    } else if (kind == "monthly_date") {
        // The day is not tied to a month, so 31 passes although some months are shorter.
        if (!whole_number_within(member_or_null(rule, "day"), 1, 31))
            return fail("Choose a valid day of the month");
    }
    return {};
}

// Checks date, time and zone in that order, then whether the three together name a real instant. A
// moment in the past passes here; check_schedule_has_upcoming_run is what refuses it.
Result<> validate_once(const nlohmann::json& configuration) {
    const nlohmann::json& date_text = member_or_null(configuration, "date");
    if (!date_text.is_string())
        return fail("Choose a date");
    auto date = read_schedule_date(date_text.get_ref<const std::string&>());
    if (!date)
        return fail("Choose a valid date");
    const nlohmann::json& time_text = member_or_null(configuration, "time");
    auto time = time_text.is_string() ? read_time_of_day(time_text.get_ref<const std::string&>()) : std::nullopt;
    if (!time)
        return fail("Choose a valid time");
    const nlohmann::json& zone_name = member_or_null(configuration, "timezone");
    // Through validate_schedule_config, UTC is reached only when the member is absent, because a
    // timezone that is not a string has already been refused there.
    auto zone = support::find_time_zone(zone_name.is_string() ? zone_name.get_ref<const std::string&>() : "UTC");
    if (!zone)
        return fail(zone.error());
    // Where clocks jump from 02:00 to 03:00, 02:30 on that day is a valid date and time but has no
    // instant.
    if (!local_time_to_millis(*zone, *date, *time))
        return fail("That time is skipped by a clock change. Choose another time.");
    return {};
}

}  // namespace

Result<> validate_schedule_config(std::string_view schedule_type, const nlohmann::json& configuration) {
    if (schedule_type == "manual" || schedule_type == "hourly")
        return {};
    // This and the timezone test also apply to a type that has no branch below, so such a type
    // passes only with an object whose timezone, if present, can be found.
    if (!configuration.is_object())
        return fail("Choose a valid timezone");
    // member() rather than member_or_null(), so that an absent timezone is allowed while one
    // stored as JSON null is refused.
    if (const nlohmann::json* zone = member(configuration, "timezone")) {
        if (!zone->is_string() || !support::find_time_zone(zone->get_ref<const std::string&>()))
            return fail("Choose a valid timezone");
    }
    if (schedule_type == "once")
        return validate_once(configuration);
    if (schedule_type == "daily" || schedule_type == "weekdays" || schedule_type == "weekly") {
        if (!is_time_text(member_or_null(configuration, "time")))
            return fail("Choose a valid time");
        if (schedule_type != "weekly")
            return {};
        const nlohmann::json& weekdays = member_or_null(configuration, "weekdays");
        if (!weekdays.is_array())
            return fail("Choose at least one day");
        if (!is_weekday_list(weekdays))
            return fail("Choose at least one valid day");
        return {};
    }
    if (schedule_type == "interval") {
        if (!whole_number_within(member_or_null(configuration, "amount"), 1, 999) ||
            !is_one_of(member_or_null(configuration, "unit"), {"days", "hours", "minutes"}))
            return fail("Choose a valid interval");
        return {};
    }
    if (schedule_type == "recurrence") {
        const nlohmann::json& rules = member_or_null(configuration, "rules");
        if (!rules.is_array() || rules.empty())
            return fail("Add at least one recurrence rule");
        // The first bad rule ends the check, and its sentence does not say which rule it was.
        for (const nlohmann::json& rule : rules)
            TRY(validate_rule(rule));
    }
    return {};
}

Result<std::optional<int64_t>> check_schedule_has_upcoming_run(std::string_view schedule_type,
                                                                std::string_view schedule_config, int64_t now) {
    // For "manual" having no next run is a success, so it must be answered before the search,
    // where none becomes a refusal. A configuration that compute_next_run_at cannot read also
    // gives none and ends in the same refusal.
    if (schedule_type == "manual")
        return std::optional<int64_t>{};
    if (auto next = compute_next_run_at(schedule_type, schedule_config, now))
        return next;
    if (schedule_type == "once")
        return fail("Choose a future date and time before enabling this task.");
    return fail("This schedule has no upcoming run. Review its dates and times before enabling this task.");
}

std::string invalid_schedule_configuration_error(std::string_view) { return "Invalid schedule configuration"; }

Result<std::vector<int64_t>> preview_worker_schedule(std::string_view schedule_type,
                                                     std::string_view schedule_config, int64_t now) {
    // The parsed value serves validation only; the run searches below take the original text. The
    // parse comes before the type is looked at, so unreadable text is refused even for "manual"
    // and "hourly".
    auto configuration = json::parse(schedule_config);
    if (!configuration)
        return fail("The schedule could not be read.");
    TRY(validate_schedule_config(schedule_type, *configuration));
    std::optional<int64_t> first = TRY(check_schedule_has_upcoming_run(schedule_type, schedule_config, now));
    std::vector<int64_t> runs;
    if (!first)
        return runs;
    runs.push_back(*first);
    // Each search starts at the run found before it, so with the first run there are at most
    // three. A "once" schedule has nothing after its single run and yields one entry.
    for (int more = 0; more < 2; ++more) {
        auto next = compute_next_run_at(schedule_type, schedule_config, runs.back());
        // A result that does not advance ends the list, which keeps it strictly ascending.
        if (!next || *next <= runs.back())
            break;
        runs.push_back(*next);
    }
    return runs;
}

}  // namespace tovik::workers
