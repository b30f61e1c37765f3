#include "support/time_zones.h"

#include "support/posix_time_zone_rule.h"

#include <date/tz.h>

#include <chrono>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tovik::support {

namespace detail {
// What one zone needs for conversions. The packaged date/tz library reads the compiled
// zone files but stops at their last transition (for most zones in 2037) and keeps
// that offset forever; the file's footer rule states the offsets after it, so instants
// from that transition on are computed with the rule instead.
struct ZoneRules {
    std::string name;
    const date::time_zone* zone = nullptr;
    std::int64_t rule_from = std::numeric_limits<std::int64_t>::max();  // UTC seconds
    std::optional<PosixTimeZoneRule> rule;
};
}  // namespace detail

namespace {

using detail::ZoneRules;
using Seconds = std::chrono::seconds;

constexpr std::int64_t k_millis_per_second = 1000;
constexpr std::int64_t k_seconds_per_day = 86'400;
constexpr std::string_view k_zoneinfo_directory = "/usr/share/zoneinfo/";

// The calendar that both libraries handle is years -32767 to 32767; keeping instants a
// year inside it leaves room for any zone offset.
constexpr int k_first_year = -32766;
constexpr int k_last_year = 32766;

std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

std::int64_t days_from_civil(int year, unsigned month, unsigned day) {
    return date::sys_days(date::year(year) / date::month(month) / date::day(day))
        .time_since_epoch()
        .count();
}

const std::int64_t k_first_millis = days_from_civil(k_first_year, 1, 1) * k_seconds_per_day *
                                    k_millis_per_second;
const std::int64_t k_end_millis = days_from_civil(k_last_year + 1, 1, 1) * k_seconds_per_day *
                                  k_millis_per_second;

std::int64_t utc_offset_at(const ZoneRules& rules, std::int64_t utc_seconds) {
    if (rules.rule && utc_seconds >= rules.rule_from)
        return rules.rule->utc_offset_at(utc_seconds);
    return rules.zone->get_info(date::sys_seconds(Seconds(utc_seconds))).offset.count();
}

struct Instants {
    int count = 0;  // 0 (skipped), 1 or 2 (repeated)
    std::int64_t earliest = 0;
    std::int64_t latest = 0;
};

// The UTC seconds at which the zone's wall clock shows `local_seconds`.
Instants instants_of(const ZoneRules& rules, std::int64_t local_seconds) {
    Instants found;
    if (rules.rule && local_seconds - k_seconds_per_day >= rules.rule_from) {
        // The rule's transitions lie months apart, so the offsets a day either side are
        // the only ones the wall-clock time can have been shown under.
        for (std::int64_t probe : {local_seconds - k_seconds_per_day,
                                   local_seconds + k_seconds_per_day}) {
            std::int64_t offset = utc_offset_at(rules, probe);
            std::int64_t candidate = local_seconds - offset;
            if (utc_offset_at(rules, candidate) != offset)
                continue;
            if (found.count == 0) {
                found = {1, candidate, candidate};
            } else if (candidate != found.earliest) {
                found.count = 2;
                found.earliest = std::min(found.earliest, candidate);
                found.latest = std::max(found.latest, candidate);
            }
        }
        return found;
    }
    auto info = rules.zone->get_info(date::local_seconds(Seconds(local_seconds)));
    switch (info.result) {
    case date::local_info::unique:
        return {1, local_seconds - info.first.offset.count(), local_seconds - info.first.offset.count()};
    case date::local_info::ambiguous:
        return {2, local_seconds - info.first.offset.count(), local_seconds - info.second.offset.count()};
    default:
        return {};
    }
}

Result<std::shared_ptr<const ZoneRules>> load_rules(const date::time_zone* zone) {
    auto rules = std::make_shared<ZoneRules>();
    rules->name = zone->name();
    rules->zone = zone;
    // The last interval the library knows has no end; it begins at the last transition.
    auto last = zone->get_info(date::sys_days(date::year(k_last_year) / 1 / 1));
    rules->rule_from = date::floor<Seconds>(last.begin).time_since_epoch().count();
    std::string footer = TRY(read_tzif_footer(std::string(k_zoneinfo_directory) + rules->name));
    // A file without a usable rule keeps its last offset, as the library does.
    if (auto rule = PosixTimeZoneRule::parse(footer); rule.has_value() && !footer.empty())
        rules->rule = std::move(*rule);
    return std::shared_ptr<const ZoneRules>(std::move(rules));
}

// Zones are loaded once per process and then shared; the database has some 600 names.
std::mutex g_cache_mutex;
std::map<std::string, std::shared_ptr<const ZoneRules>, std::less<>> g_cache;  // GUARDED_BY(g_cache_mutex)

bool is_valid_local(const LocalDateTime& local) {
    const auto& d = local.date;
    const auto& t = local.time;
    // The calendar types keep month and day in one byte; larger values would wrap.
    if (d.year < -32767 || d.year > 32767 || d.month > 12 || d.day > 31)
        return false;
    if (!(date::year(d.year) / date::month(d.month) / date::day(d.day)).ok())
        return false;
    return t.hour < 24 && t.minute < 60 && t.second < 60 && t.millisecond < 1000;
}

}  // namespace

std::string_view TimeZone::name() const {
    return m_rules->name;
}

Result<TimeZone> find_time_zone(std::string_view name) {
    static constexpr const char* refusal = "Choose a valid timezone";
    // The zoneinfo folder also holds "localtime", a link to the computer's own zone,
    // which the library lists as a zone; it is no IANA name.
    if (name.empty() || name == "localtime")
        return fail(refusal);
    std::lock_guard lock(g_cache_mutex);
    if (auto found = g_cache.find(name); found != g_cache.end())
        return TimeZone(found->second);
    try {
        date::get_tzdb();
    } catch (const std::exception& error) {
        return fail(std::string("The time zone database could not be read: ") + error.what());
    }
    const date::time_zone* zone = nullptr;
    try {
        zone = date::locate_zone(name);
    } catch (const std::exception&) {
        return fail(refusal);
    }
    if (zone == nullptr || zone->name() != name)
        return fail(refusal);
    std::shared_ptr<const ZoneRules> rules;
    try {
        rules = TRY(load_rules(zone));
    } catch (const std::exception& error) {
        return fail(std::string("The time zone ") + std::string(name) +
                    " could not be loaded: " + error.what());
    }
    g_cache.emplace(std::string(name), rules);
    return TimeZone(std::move(rules));
}

Result<TimeZone> local_time_zone() {
    std::string name;
    try {
        name = date::current_zone()->name();
    } catch (const std::exception&) {
        return fail("The computer's time zone could not be determined.");
    }
    auto zone = find_time_zone(name);
    if (!zone)
        return fail("The computer's time zone \"" + name + "\" is not in the time zone database.");
    return zone;
}

Result<LocalDateTime> to_local_date_time(const TimeZone& zone, std::int64_t utc_millis) {
    if (utc_millis < k_first_millis || utc_millis >= k_end_millis)
        return fail("That moment lies outside the supported calendar.");
    std::int64_t offset = utc_offset_at(*zone.m_rules, floor_div(utc_millis, k_millis_per_second));
    std::int64_t local_millis = utc_millis + offset * k_millis_per_second;
    std::int64_t days = floor_div(local_millis, k_seconds_per_day * k_millis_per_second);
    std::int64_t millis_of_day = local_millis - days * k_seconds_per_day * k_millis_per_second;
    date::year_month_day ymd{date::sys_days(date::days(days))};
    LocalDateTime local;
    local.date = {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day())};
    local.time.hour = static_cast<unsigned>(millis_of_day / 3'600'000);
    local.time.minute = static_cast<unsigned>(millis_of_day / 60'000 % 60);
    local.time.second = static_cast<unsigned>(millis_of_day / 1000 % 60);
    local.time.millisecond = static_cast<unsigned>(millis_of_day % 1000);
    return local;
}

Result<std::int64_t> to_utc_millis(const TimeZone& zone, const LocalDateTime& local,
                                   LocalTimeChoice choice) {
    if (!is_valid_local(local))
        return fail("That local date or time does not exist in the calendar.");
    std::int64_t local_seconds =
        days_from_civil(local.date.year, local.date.month, local.date.day) * k_seconds_per_day +
        local.time.hour * 3600 + local.time.minute * 60 + local.time.second;
    Instants instants = instants_of(*zone.m_rules, local_seconds);
    std::int64_t chosen = 0;
    if (instants.count == 1)
        chosen = instants.earliest;
    else if (instants.count == 2 && choice == LocalTimeChoice::earliest)
        chosen = instants.earliest;
    else if (instants.count == 2 && choice == LocalTimeChoice::latest)
        chosen = instants.latest;
    else
        return fail("That local time is ambiguous or does not exist");
    return chosen * k_millis_per_second + local.time.millisecond;
}

}  // namespace tovik::support
