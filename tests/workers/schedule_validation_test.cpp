// The refusals of schedule validation in their order, the upcoming-run check and the
// preview of the next three runs.

#include <chrono>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "workers/schedules/schedule_validation.h"

#include "workers/worker_test_support.h"

namespace tovik::workers {
namespace {

using namespace std::chrono;

// Takes whole hours only. Expected times at half past add half an hour separately.
int64_t validation_utc(year_month_day date, int hours = 0) {
    return duration_cast<milliseconds>(sys_days{date}.time_since_epoch() + std::chrono::hours{hours}).count();
}

// Folds success and refusal into one string, so a table can list `passed` beside the error
// messages.
std::string outcome(const Result<>& result) { return result ? "passed" : result.error(); }

// Only the first failed rule is reported, so the order of the checks is part of what is tested.
// The zone comes first, even for a type that is otherwise unknown. A missing zone is accepted, but
// a configuration that is not an object fails at the zone check. Manual and hourly pass with a
// configuration of any of the shapes given here.
TEST(ValidateScheduleConfig, RefusesWithTheFirstFailedRule) {
    struct Case {
        const char* type;
        const char* config;
        const char* expected;
    } cases[] = {
        {"manual", "[1,2]", "passed"},
        {"hourly", "\"text\"", "passed"},
        {"daily", "[]", "Choose a valid timezone"},
        {"recurrence", "\"x\"", "Choose a valid timezone"},
        {"daily", R"({"timezone":"Europe/Nowhere","time":"09:00"})", "Choose a valid timezone"},
        {"daily", R"({"timezone":3,"time":"09:00"})", "Choose a valid timezone"},
        {"fortnightly", R"({"timezone":"Europe/Nowhere"})", "Choose a valid timezone"},
        {"fortnightly", R"({})", "passed"},
        {"once", R"({"time":"09:00"})", "Choose a date"},
        {"once", R"({"date":"2025-02-30","time":"09:00"})", "Choose a valid date"},
        {"once", R"({"date":"2025-03-30","time":"9:00"})", "Choose a valid time"},
        {"once", R"({"timezone":"Europe/Berlin","date":"2025-03-30","time":"02:30"})",
         "That time is skipped by a clock change. Choose another time."},
        {"once", R"({"timezone":"Europe/Berlin","date":"2025-10-26","time":"02:30"})", "passed"},
        {"once", R"({"date":"2000-01-01","time":"00:00"})", "passed"},
        {"daily", R"({"time":"24:00"})", "Choose a valid time"},
        {"weekdays", R"({})", "Choose a valid time"},
        {"weekly", R"({"time":"09:00"})", "Choose at least one day"},
        {"weekly", R"({"time":"09:00","weekdays":[]})", "Choose at least one valid day"},
        {"weekly", R"({"time":"09:00","weekdays":[7]})", "Choose at least one valid day"},
        {"weekly", R"({"time":"09:00","weekdays":[1.0]})", "Choose at least one valid day"},
        {"weekly", R"({"time":"09:00","weekdays":[0,6]})", "passed"},
        {"interval", R"({"amount":1000,"unit":"minutes"})", "Choose a valid interval"},
        {"interval", R"({"amount":0,"unit":"minutes"})", "Choose a valid interval"},
        {"interval", R"({"amount":2.5,"unit":"minutes"})", "Choose a valid interval"},
        {"interval", R"({"amount":999,"unit":"weeks"})", "Choose a valid interval"},
        {"interval", R"({"amount":999,"unit":"days"})", "passed"},
        {"recurrence", R"({"rules":[]})", "Add at least one recurrence rule"},
        {"recurrence", R"({"rules":[{"frequency":"daily","times":["09:00"]}]})",
         "Choose a supported recurrence pattern"},
        {"recurrence", R"({"rules":[1]})", "Choose a supported recurrence pattern"},
        {"recurrence", R"({"rules":[{"frequency":"weekly","weekdays":[1]}]})", "Choose at least one time"},
        {"recurrence", R"({"rules":[{"frequency":"weekly","weekdays":[1],"times":["25:00"]}]})",
         "Choose valid recurrence times"},
        {"recurrence", R"({"rules":[{"frequency":"interval","every":15,"unit":"minutes","times":[]}]})",
         "Choose valid recurrence times"},
        {"recurrence", R"({"rules":[{"frequency":"interval","every":1000,"unit":"minutes","times":["00:00"]}]})",
         "Choose a valid recurrence interval"},
        {"recurrence", R"({"rules":[{"frequency":"weekly","times":["09:00"]}]})", "Choose at least one weekday"},
        {"recurrence", R"({"rules":[{"frequency":"weekly","weekdays":[-1],"times":["09:00"]}]})",
         "Choose valid weekdays"},
        {"recurrence", R"({"rules":[{"frequency":"yearly","month":2,"day":29,"times":["09:00"]}]})", "passed"},
        {"recurrence", R"({"rules":[{"frequency":"yearly","month":2,"day":30,"times":["09:00"]}]})",
         "Choose a date that exists in the selected month."},
        {"recurrence", R"({"rules":[{"frequency":"monthly_weekday","weekday":1,"times":["09:00"]}]})",
         "Choose a valid monthly weekday pattern"},
        {"recurrence", R"({"rules":[{"frequency":"monthly_weekday","ordinal":0,"times":["09:00"]}]})",
         "Choose a valid monthly weekday pattern"},
        {"recurrence", R"({"rules":[{"frequency":"monthly_weekday","ordinal":-1,"weekday":7,"times":["09:00"]}]})",
         "Choose a valid monthly weekday pattern"},
        {"recurrence", R"({"rules":[{"frequency":"monthly_weekday","ordinal":-1,"times":["09:00"]}]})", "passed"},
        {"recurrence", R"({"rules":[{"frequency":"monthly_date","times":["09:00"]}]})",
         "Choose a valid day of the month"},
        {"recurrence",
         R"({"rules":[{"frequency":"monthly_date","day":31,"times":["09:00"]},{"frequency":"weekly","times":["x"]}]})",
         "Choose valid recurrence times"},
    };
    for (const auto& c : cases) {
        // The rows have no names, so type and configuration together identify a failing one.
        SCOPED_TRACE(std::string(c.type) + " " + c.config);
        // The function takes parsed JSON, so text that cannot be parsed is left to the preview
        // test below.
        EXPECT_EQ(outcome(validate_schedule_config(c.type, nlohmann::json::parse(c.config))), c.expected);
    }
}

// This check looks for a next run and does not repeat validation.
TEST(CheckScheduleHasUpcomingRun, NamesWhatIsMissing) {
    const int64_t now = validation_utc(2025y / 6 / 1);
    // A manual task has no run to look for, so its text is not even parsed and the answer is an
    // empty optional and no error.
    EXPECT_EQ(MUST(check_schedule_has_upcoming_run("manual", "not json", now)), std::nullopt);
    EXPECT_EQ(MUST(check_schedule_has_upcoming_run("daily", R"({"time":"09:00"})", now)), validation_utc(2025y / 6 / 1, 9));
    // A one-off gets its own message, because the remedy is to choose a later date.
    EXPECT_EQ(check_schedule_has_upcoming_run("once", R"({"date":"2025-05-31","time":"09:00"})", now).error(),
              "Choose a future date and time before enabling this task.");
    // Validation would name the missing day. Here the empty list simply yields no run, hence the
    // general message.
    EXPECT_EQ(check_schedule_has_upcoming_run("weekly", R"({"time":"09:00","weekdays":[]})", now).error(),
              "This schedule has no upcoming run. Review its dates and times before enabling this task.");
    // The parser's own wording is dropped, so its positions and terms do not reach the message.
    EXPECT_EQ(invalid_schedule_configuration_error("expected value at line 1 column 1"),
              "Invalid schedule configuration");
}

// Each run found becomes the now of the next search, up to three times, so clock changes are met
// on the way and not added up in fixed steps.
TEST(PreviewWorkerSchedule, CountsEachRunFromTheOneBefore) {
    const int64_t now = validation_utc(2025y / 6 / 1, 10);
    const int64_t hour = 3'600'000;
    EXPECT_EQ(MUST(preview_worker_schedule("hourly", "[]", now)), (std::vector<int64_t>{now + hour, now + 2 * hour,
                                                                                        now + 3 * hour}));
    // Berlin's 02:30 is 01:30 UTC on 29 March, does not exist on the 30th, and is 00:30 UTC on the
    // 31st and on 1 April.
    EXPECT_EQ(MUST(preview_worker_schedule("daily", R"({"timezone":"Europe/Berlin","time":"02:30"})",
                                           validation_utc(2025y / 3 / 28, 12))),
              (std::vector<int64_t>{validation_utc(2025y / 3 / 29, 1) + hour / 2, validation_utc(2025y / 3 / 31) + hour / 2,
                                    validation_utc(2025y / 4 / 1) + hour / 2}));
    // A one-off has no run after its first, so the list ends at one entry.
    EXPECT_EQ(MUST(preview_worker_schedule("once", R"({"date":"2025-06-02","time":"08:00"})", now)),
              (std::vector<int64_t>{validation_utc(2025y / 6 / 2, 8)}));
    // An empty list is success for a manual schedule, not a refusal.
    EXPECT_TRUE(MUST(preview_worker_schedule("manual", "{\"anything\":1}", now)).empty());
    // The text is parsed before the type is considered, so even a manual schedule is refused when
    // its text is broken, unlike in the upcoming-run check.
    struct Refusal {
        const char* type;
        const char* config;
        const char* expected;
    } refusals[] = {
        {"manual", "{", "The schedule could not be read."},
        {"daily", R"({"time":"9"})", "Choose a valid time"},
        {"once", R"({"date":"2025-05-31","time":"08:00"})", "Choose a future date and time before enabling this task."},
        {"fortnightly", "{}", "This schedule has no upcoming run. Review its dates and times before enabling this task."},
        {"recurrence", R"({"rules":[{"frequency":"yearly","month":2,"day":29,"times":["09:00"],"x":1}],
                           "timezone":"UTC"})",
         "passed"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.config);
        auto preview = preview_worker_schedule(r.type, r.config, now);
        // Either the value or the error exists, so the result is tested before its error is read.
        EXPECT_EQ(preview ? std::string("passed") : preview.error(), r.expected);
    }
}

// Covers the same preview through the command table, with arguments and answer as JSON.
TEST(PreviewWorkerScheduleCommand, AnswersInstantsOrTheRefusal) {
    ipc::CommandTable table;
    // The table starts empty, so this must come before any call by name.
    register_commands(table);
    // The configuration is itself a string of JSON inside the JSON arguments, hence the quotes
    // around the braces.
    auto hourly = testing::call_command(table, "preview_worker_schedule", R"({"scheduleType":"hourly","scheduleConfig":"{}"})");
    ASSERT_TRUE(hourly.ok) << hourly.error;
    // Stops the test here on a wrong length, because the next line indexes into the array.
    ASSERT_EQ(hourly.value.size(), 3u);
    // The caller passes no current time, so the instants cannot be predicted and only their
    // distance is compared.
    EXPECT_EQ(hourly.value[1].get<int64_t>() - hourly.value[0].get<int64_t>(), 3'600'000);
    // No runs are answered as an empty array and not as null.
    EXPECT_EQ(testing::call_command(table, "preview_worker_schedule", R"({"scheduleType":"manual","scheduleConfig":"[]"})").value,
              nlohmann::json::array());
    EXPECT_EQ(testing::call_command(table, "preview_worker_schedule", R"({"scheduleType":"daily","scheduleConfig":"{"})").error,
              "The schedule could not be read.");
    // A missing argument is refused by the argument reading, before the schedule is looked at, and
    // the message names the key.
    EXPECT_EQ(testing::call_command(table, "preview_worker_schedule", R"({"scheduleType":"daily"})").error,
              "invalid args `scheduleConfig` for command `preview_worker_schedule`: command preview_worker_schedule "
              "missing required key scheduleConfig");
}

}  // namespace
}  // namespace tovik::workers
