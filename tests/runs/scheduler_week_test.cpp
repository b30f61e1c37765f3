// A simulated week of scheduler ticks, 15 seconds apart on a clock the test owns, over
// 1,000 workers whose schedules lie in zones that change their clocks that week and in one
// that never does. Each worker must start exactly at each occurrence that an independent
// reading of the zone rules gives (a time that clocks going forward skip does not occur;
// a time they repeat occurs once, at its first instant): never twice, never late, never
// skipped otherwise. Then the computer sleeps for three days: each worker starts once for
// its latest missed occurrence and returns to its schedule.

#include "scheduler_test_support.h"

#include <chrono>
#include <map>
#include <ostream>
#include <set>
#include <vector>

#include <date/date.h>
#include <date/tz.h>
#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "workers/schedules/schedule_rules.h"

namespace tovik::runs {
namespace {

constexpr std::int64_t one_second = 1'000;
constexpr std::int64_t one_minute = 60 * one_second;
constexpr std::int64_t one_hour = 60 * one_minute;
constexpr std::int64_t one_day = 24 * one_hour;
constexpr std::int64_t tick_period = 15 * one_second;
constexpr std::int64_t run_length = 2 * one_minute;

constexpr const char* zones[] = {"America/New_York", "Europe/Berlin", "Australia/Sydney", "Asia/Tokyo"};

std::int64_t utc_millis(date::year_month_day day_of_year, int hours = 0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               (date::sys_days(day_of_year) + std::chrono::hours(hours)).time_since_epoch())
        .count();
}

// One worker of the population, with what the test needs to know its occurrences.
struct SimulatedWorker {
    std::string id;
    std::string schedule_type;
    nlohmann::json config;
    std::string zone;
    std::vector<int> minutes_of_day;  // calendar schedules: the local times
    std::set<int> weekdays;           // calendar schedules: 0 Sunday .. 6 Saturday
    std::int64_t first = 0;           // interval schedules: the first occurrence
    std::int64_t period = 0;          // interval schedules
};

std::string local_time_text(int minute_of_day) {
    auto two_digits = [](int value) { return std::string(value < 10 ? "0" : "") + std::to_string(value); };
    return two_digits(minute_of_day / 60) + ":" + two_digits(minute_of_day % 60);
}

// What happens to local wall-clock times of a zone, read straight from the zone database.
struct ClockChangeCount {
    int skipped = 0;   // occurrences that a forward change removed
    int repeated = 0;  // occurrences that a backward change offered twice
};

// The occurrences of a calendar worker in (from, to], from the zone database directly: a
// time in a gap never occurs, a repeated time occurs at its earlier instant.
std::vector<std::int64_t> calendar_occurrences(const SimulatedWorker& worker, std::int64_t from, std::int64_t to,
                                               ClockChangeCount& changes) {
    const date::time_zone* zone = date::locate_zone(worker.zone);
    auto first_day = date::floor<date::days>(date::sys_days{} + std::chrono::milliseconds(from)) - date::days(2);
    auto last_day = date::floor<date::days>(date::sys_days{} + std::chrono::milliseconds(to)) + date::days(2);
    std::vector<std::int64_t> occurrences;
    for (auto day_point = first_day; day_point <= last_day; day_point += date::days(1)) {
        date::local_days local_day{day_point.time_since_epoch()};
        if (!worker.weekdays.contains(static_cast<int>(date::weekday(local_day).c_encoding())))
            continue;
        for (int minute_of_day : worker.minutes_of_day) {
            date::local_seconds local = local_day + std::chrono::minutes(minute_of_day);
            auto info = zone->get_info(local);
            if (info.result == date::local_info::nonexistent) {
                std::int64_t around = std::chrono::duration_cast<std::chrono::milliseconds>(
                                          (local - info.first.offset).time_since_epoch())
                                          .count();
                changes.skipped += around > from && around <= to;
                continue;
            }
            std::int64_t instant =
                std::chrono::duration_cast<std::chrono::milliseconds>((local - info.first.offset).time_since_epoch())
                    .count();
            if (instant <= from || instant > to)
                continue;
            changes.repeated += info.result == date::local_info::ambiguous;
            occurrences.push_back(instant);
        }
    }
    std::sort(occurrences.begin(), occurrences.end());
    return occurrences;
}

std::vector<std::int64_t> interval_occurrences(const SimulatedWorker& worker, std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> occurrences;
    for (std::int64_t at = worker.first; at <= to; at += worker.period)
        if (at > from)
            occurrences.push_back(at);
    return occurrences;
}

class SimulatedWeek : public testing::SchedulerStore {
protected:
    std::vector<SimulatedWorker> population;
    std::map<std::string, const SimulatedWorker*> by_id;
    int most_starts_in_a_tick = 0;

    // 1,000 workers: daily, weekly on Sundays and Wednesdays, weekdays, recurrence rules
    // with two times a day, and interval schedules of 12, 24 or 36 hours or hourly ones; local times spread over the
    // whole day, so that each zone's change hour holds a few dozen of them.
    void make_population(std::int64_t saved_at) {
        sql("BEGIN");
        for (int i = 0; i < 1000; ++i) {
            SimulatedWorker worker;
            worker.id = "w" + std::to_string(1000 + i);
            worker.zone = zones[i % 4];
            int minute_of_day = (i * 7) % 1440;
            std::string time = local_time_text(minute_of_day);
            switch ((i / 4) % 5) {
                case 0:
                    worker.schedule_type = "daily";
                    worker.config = {{"timezone", worker.zone}, {"time", time}};
                    worker.minutes_of_day = {minute_of_day};
                    worker.weekdays = {0, 1, 2, 3, 4, 5, 6};
                    break;
                case 1:
                    worker.schedule_type = "weekly";
                    worker.config = {{"timezone", worker.zone}, {"time", time}, {"weekdays", {0, 3}}};
                    worker.minutes_of_day = {minute_of_day};
                    worker.weekdays = {0, 3};
                    break;
                case 2:
                    worker.schedule_type = "weekdays";
                    worker.config = {{"timezone", worker.zone}, {"time", time}};
                    worker.minutes_of_day = {minute_of_day};
                    worker.weekdays = {1, 2, 3, 4, 5};
                    break;
                case 3: {
                    int evening = (minute_of_day + 12 * 60 + 30) % 1440;
                    worker.schedule_type = "recurrence";
                    worker.config = {{"timezone", worker.zone},
                                     {"rules",
                                      {{{"frequency", "weekly"},
                                        {"weekdays", {0, 1, 2, 3, 4, 5, 6}},
                                        {"times", {time, local_time_text(evening)}}}}}};
                    worker.minutes_of_day = {minute_of_day, evening};
                    worker.weekdays = {0, 1, 2, 3, 4, 5, 6};
                    break;
                }
                default:
                    // Saved at different moments, so their series do not all fall on one tick.
                    if (i % 40 == 4) {
                        worker.schedule_type = "hourly";
                        worker.period = one_hour;
                    } else {
                        // Whole days of hours drift by the change against the local clock.
                        int hours = 12 * (1 + i % 3);
                        worker.schedule_type = "interval";
                        worker.config = {{"amount", hours}, {"unit", "hours"}};
                        worker.period = hours * one_hour;
                    }
                    worker.first = saved_at + worker.period - (i % 240) * tick_period;
                    break;
            }
            std::string config = json::to_text(worker.config);
            std::int64_t next_run_at =
                worker.period ? worker.first : *workers::compute_next_run_at(worker.schedule_type, config, saved_at);
            add_worker({.id = worker.id,
                        .status = "active",
                        .schedule_type = worker.schedule_type,
                        .schedule_config = config,
                        .next_run_at = next_run_at});
            population.push_back(std::move(worker));
        }
        sql("COMMIT");
        for (const auto& worker : population)
            by_id[worker.id] = &worker;
    }

    std::vector<std::int64_t> expected_occurrences(const SimulatedWorker& worker, std::int64_t from, std::int64_t to,
                                                   ClockChangeCount& changes) {
        return worker.period ? interval_occurrences(worker, from, to) : calendar_occurrences(worker, from, to, changes);
    }

    // The simulated clock moves in ticks of 15 seconds from `from` to `to`, and each run
    // ends two minutes after it began. A tick at a moment when no worker is due has
    // nothing to do (the tick tests show it), so the clock runs on to the next tick at
    // which a worker is due, ending on the way the runs whose two minutes are over.
    void run_ticks(std::int64_t from, std::int64_t to) {
        for (std::int64_t now = from; now <= to; now += tick_period) {
            std::int64_t next_due = number(
                "SELECT COALESCE(MIN(next_run_at), 9223372036854775807) FROM workers "
                "WHERE status='active'");
            if (auto running = engine.earliest_running_start(); running && *running + run_length <= next_due) {
                std::int64_t ends = *running + run_length;
                if (ends > to)
                    break;
                now = std::max(now, from + (ends - from + tick_period - 1) / tick_period * tick_period);
                engine.finish_runs(now, now - run_length);
                now -= tick_period;
                continue;
            }
            if (next_due > to)
                break;
            now = std::max(now, from + (next_due - from + tick_period - 1) / tick_period * tick_period);
            std::size_t before = engine.starts.size();
            auto ticked = tick(now);
            ASSERT_TRUE(ticked) << ticked.error();
            most_starts_in_a_tick = std::max(most_starts_in_a_tick, static_cast<int>(engine.starts.size() - before));
        }
        ASSERT_TRUE(log.empty()) << log.front();
    }

    // The starts of each worker whose occurrence lies in (from, to].
    std::map<std::string, std::vector<testing::RecordedStart>> starts_by_worker(std::int64_t from, std::int64_t to) {
        std::map<std::string, std::vector<testing::RecordedStart>> starts;
        for (const auto& start : engine.starts)
            if (start.scheduled_for > from && start.scheduled_for <= to)
                starts[start.worker_id].push_back(start);
        return starts;
    }
};

struct Week {
    const char* name;
    date::year_month_day first_day;
    int hours;
    bool clocks_go_forward;  // some occurrences fall into a skipped hour
};
// A week prints as its name, so that CTest knows it by the same name in every build.
void PrintTo(const Week& week, std::ostream* out) { *out << week.name; }

class SimulatedWeekOfClockChanges : public SimulatedWeek, public ::testing::WithParamInterface<Week> {};

TEST_P(SimulatedWeekOfClockChanges, EveryWorkerStartsExactlyAtEachOccurrence) {
    std::int64_t from = utc_millis(GetParam().first_day);
    std::int64_t to = from + GetParam().hours * one_hour;
    make_population(from);
    run_ticks(from, to);

    auto starts = starts_by_worker(from, to);
    ClockChangeCount changes;
    std::size_t occurrences = 0;
    for (const auto& worker : population) {
        SCOPED_TRACE(worker.id + " " + worker.schedule_type + " " + worker.config.dump());
        // Occurrences in the last run length may still be running at the end: they count.
        auto expected = expected_occurrences(worker, from, to, changes);
        occurrences += expected.size();
        std::vector<std::int64_t> scheduled;
        for (const auto& start : starts[worker.id]) {
            scheduled.push_back(start.scheduled_for);
            EXPECT_EQ(start.started_at, start.scheduled_for) << "started late";
        }
        EXPECT_EQ(scheduled, expected);
    }
    // The week really held the clock changes that the schedules met, and no tick hit the cap.
    EXPECT_GT(changes.repeated, 0);
    EXPECT_EQ(changes.skipped > 0, GetParam().clocks_go_forward);
    EXPECT_GT(occurrences, 7'000u);
    EXPECT_LE(most_starts_in_a_tick, k_scheduled_starts_per_tick);
    std::printf("[ week ] %zu starts; %d skipped by a forward change, %d repeated times started once\n",
                engine.starts.size(), changes.skipped, changes.repeated);
}

INSTANTIATE_TEST_SUITE_P(Weeks, SimulatedWeekOfClockChanges,
                         ::testing::Values(
                             // Europe/Berlin goes back on 25 October, America/New_York on 1 November.
                             Week{"AutumnBerlinAndNewYorkGoBack", date::year(2026) / 10 / 25, 7 * 24 + 12, false},
                             // Europe/Berlin goes forward on 29 March, Australia/Sydney back on 5 April.
                             Week{"SpringBerlinForwardSydneyBack", date::year(2026) / 3 / 29, 7 * 24, true}),
                         [](const ::testing::TestParamInfo<Week>& info) { return std::string(info.param.name); });

// The computer sleeps for three days in the autumn week and wakes: the due workers start
// one by one (eight a tick), each once, stamped with its latest occurrence by the time it
// starts; the occurrences slept through are not started; then every worker is on time.
TEST_F(SimulatedWeek, AfterThreeDaysAsleepEachWorkerStartsOnceThenKeepsItsSchedule) {
    std::int64_t from = utc_millis(date::year(2026) / 10 / 24);
    std::int64_t sleep = from + 12 * one_hour;
    std::int64_t wake = sleep + 3 * one_day;
    std::int64_t settled = wake + 2 * one_hour;
    std::int64_t to = wake + 2 * one_day;
    make_population(from);
    run_ticks(from, sleep);
    engine.finish_runs(sleep);
    std::size_t before_sleep = engine.starts.size();
    run_ticks(wake, to);

    // Each worker's first start after waking is for its latest occurrence by then; the
    // occurrences slept through before it are never started; later starts are each for a
    // later occurrence.
    ClockChangeCount changes;
    std::map<std::string, std::vector<testing::RecordedStart>> after_waking;
    for (std::size_t i = before_sleep; i < engine.starts.size(); ++i)
        after_waking[engine.starts[i].worker_id].push_back(engine.starts[i]);
    EXPECT_EQ(after_waking.size(), population.size());
    std::int64_t last_catch_up = wake;
    for (const auto& [id, starts] : after_waking) {
        const SimulatedWorker& worker = *by_id.at(id);
        SCOPED_TRACE(worker.id + " " + worker.schedule_type + " " + worker.config.dump());
        auto missed = expected_occurrences(worker, sleep, starts.front().started_at, changes);
        ASSERT_FALSE(missed.empty());
        EXPECT_EQ(starts.front().scheduled_for, missed.back());
        last_catch_up = std::max(last_catch_up, starts.front().started_at);
        for (std::size_t i = 1; i < starts.size(); ++i)
            EXPECT_GT(starts[i].scheduled_for, starts[i - 1].scheduled_for);
    }
    // Eight starts a tick: the thousand catch-up starts take about half an hour.
    EXPECT_LT(last_catch_up, wake + 40 * one_minute);
    EXPECT_LE(most_starts_in_a_tick, k_scheduled_starts_per_tick);

    // From two hours after waking, each worker starts exactly on each occurrence.
    auto starts = starts_by_worker(settled, to);
    for (const auto& worker : population) {
        SCOPED_TRACE(worker.id);
        std::vector<std::int64_t> scheduled;
        for (const auto& start : starts[worker.id])
            scheduled.push_back(start.scheduled_for);
        EXPECT_EQ(scheduled, expected_occurrences(worker, settled, to, changes));
    }
}

}  // namespace
}  // namespace tovik::runs
