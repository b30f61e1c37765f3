// The scheduler tick: which workers are due, the cap of starts, delays with their retry
// pauses and advice, the changed-worker event, catch-up of missed occurrences, and the
// failures a tick logs and goes on from.

#include "scheduler_test_support.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "runs/scheduler/scheduled_start.h"
#include "store/time_and_ids/clock.h"
#include "workers/definition/live_run_guard.h"
#include "workers/schedules/schedule_rules.h"

namespace tovik::runs {
namespace {

using workers::testing::RunRow;
using workers::testing::WorkerRow;

constexpr std::int64_t minute = 60'000;
constexpr std::int64_t hour = 60 * minute;
constexpr std::int64_t day = 24 * hour;
// 2026-03-02T09:00:00Z, a Monday.
constexpr std::int64_t now = 1'772'442'000'000;

constexpr std::string_view daily_at_nine = R"({"timezone":"UTC","time":"09:00"})";

class SchedulerTick : public testing::SchedulerStore {
protected:
    // An hourly worker due at `next_run_at`: within the hour, no later occurrence has
    // passed, so the tick starts it for exactly that occurrence.
    void add_due(const std::string& id, std::int64_t next_run_at, std::string status = "active",
                 std::string schedule_type = "hourly", std::string_view config = "{}") {
        add_worker({.id = id,
                    .status = status,
                    .schedule_type = schedule_type,
                    .schedule_config = std::string(config),
                    .next_run_at = next_run_at});
    }

    std::string started() {
        std::string ids;
        for (const auto& start : engine.starts)
            ids.append(ids.empty() ? "" : " ").append(start.worker_id);
        return ids;
    }

    std::string retry_row(const std::string& id) {
        return text(
            "SELECT attempts||' '||((retry_at-?2)/60000)||' '||advice FROM worker_schedule_retries WHERE "
            "worker_id=?1",
            id, now);
    }
};

TEST_F(SchedulerTick, StartsAtMostEightDueWorkersInDueOrderAndLeavesTheRestDue) {
    for (int i = 0; i < 10; ++i)
        add_due("w" + std::to_string(9 - i), now - (i < 2 ? 0 : i) * minute);
    // Never due: a manual worker, one without a next run, one not yet due, one not active,
    // one with an unfinished run, one whose delayed start waits for its retry time.
    add_worker({.id = "manual", .status = "active", .next_run_at = now - hour});
    add_due("unscheduled", 0);
    sql("UPDATE workers SET next_run_at=NULL WHERE id='unscheduled'");
    add_due("future", now + 2);
    add_due("paused", now - hour, "paused");
    add_due("waiting", now - hour);
    add_run({.id = "r-wait", .worker_id = "waiting", .status = "waiting"});
    add_due("retrying", now - hour);
    sql("INSERT INTO worker_schedule_retries (worker_id, attempts, retry_at, advice) VALUES ('retrying', 1, ?1, "
        "'Fix it.')",
        now + 1);

    EXPECT_EQ(MUST(tick(now)), 8);
    // Ascending next run (w0 is the longest due); w9 and w8 are both due exactly now.
    EXPECT_EQ(started(), "w0 w1 w2 w3 w4 w5 w6 w7");
    EXPECT_EQ(rows("SELECT worker_id||' '||trigger_type||' '||((scheduled_for-" + std::to_string(now) +
                   ")/60000) AS line FROM worker_runs WHERE worker_id IN ('w0','w7') ORDER BY worker_id"),
              "w0 scheduled -9 | w7 scheduled -2");
    EXPECT_TRUE(schedule_updates().empty());

    // Equal next runs go by id, not by the order the rows were written in (w9 first).
    EXPECT_EQ(MUST(tick(now)), 2);
    EXPECT_EQ(started(), "w0 w1 w2 w3 w4 w5 w6 w7 w8 w9");
    EXPECT_EQ(MUST(tick(now)), 0);

    // Once its retry time has come, the delayed worker is due again.
    EXPECT_EQ(MUST(tick(now + 1)), 1);
    EXPECT_EQ(engine.starts.back().worker_id, "retrying");
    EXPECT_EQ(MUST(tick(now + 2)), 1);
    EXPECT_EQ(engine.starts.back().worker_id, "future");
    EXPECT_TRUE(log.empty());
}

TEST_F(SchedulerTick, RefusedStartsAreDelayedWithoutUsingUpTheStartsOfTheTick) {
    for (int i = 1; i <= 12; ++i)
        add_due("w" + std::string(i < 10 ? "0" : "") + std::to_string(i), now - hour + i);
    engine.refusals["w01"] = "There are no enabled steps in this test range.";
    engine.refusals["w02"] = "Add an enabled Open a website step before clicking anything.";
    engine.refusals["w03"] = "Something nobody planned for.";

    EXPECT_EQ(MUST(tick(now)), 8);
    EXPECT_EQ(started(), "w04 w05 w06 w07 w08 w09 w10 w11");
    EXPECT_EQ(schedule_updates(), std::vector<std::string>{R"(["w01","w02","w03"])"});
    EXPECT_EQ(retry_row("w01"), "1 1 Enable at least one step in the task plan.");
    EXPECT_EQ(retry_row("w02"), "1 1 Add an Open a website step before the first browser action.");
    EXPECT_EQ(retry_row("w03"), "1 1 Review the task setup, then retry its scheduled start.");
    EXPECT_EQ(rows("SELECT worker_id||' '||message||' '||metadata_json AS line FROM activity_events WHERE "
                   "event_type='scheduled_start_delayed' AND worker_id='w01'"),
              "w01 Scheduled start delayed. Enable at least one step in the task plan. {\"scheduledFor\":" +
                  std::to_string(now - hour + 1) + "}");

    // The delayed workers are left alone until their retry time; w12 starts next tick.
    EXPECT_EQ(MUST(tick(now + 1)), 1);
    EXPECT_EQ(engine.starts.back().worker_id, "w12");
}

TEST_F(SchedulerTick, ARefusedOccurrenceIsRetriedAfterGrowingPausesUntilItStarts) {
    add_due("w1", now - 30 * minute);
    engine.refusals["w1"] = "There are no enabled steps in this test range.";
    struct Row {
        std::uint32_t attempts_before;
        std::int64_t pause_minutes;
    };
    std::int64_t at = now;
    for (Row row : {Row{0, 1}, Row{1, 2}, Row{2, 4}, Row{3, 8}, Row{4, 15}, Row{5, 15}}) {
        SCOPED_TRACE(row.attempts_before);
        EXPECT_EQ(scheduled_retry_delay(row.attempts_before), row.pause_minutes * minute);
        ASSERT_EQ(MUST(tick(at)), 0);
        EXPECT_EQ(number("SELECT attempts FROM worker_schedule_retries"), row.attempts_before + 1);
        EXPECT_EQ(number("SELECT retry_at FROM worker_schedule_retries"), at + row.pause_minutes * minute);
        EXPECT_EQ(MUST(tick(at + row.pause_minutes * minute - 1)), 0);  // not due before its retry time
        at += row.pause_minutes * minute;
    }
    EXPECT_EQ(scheduled_retry_delay(4'294'967'295u), 15 * minute);
    EXPECT_EQ(number("SELECT COUNT(*) FROM activity_events WHERE event_type='scheduled_start_delayed'"), 1);
    // The delayed occurrence is kept: no catch-up while a delayed start is pending.
    EXPECT_EQ(number("SELECT next_run_at FROM workers"), now - 30 * minute);

    engine.refusals.clear();
    EXPECT_EQ(MUST(tick(at)), 1);
    EXPECT_EQ(engine.starts.back().scheduled_for, now - 30 * minute);
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_schedule_retries"), 0);
    EXPECT_EQ(schedule_updates().back(), R"(["w1"])");  // started after a retry
}

TEST_F(SchedulerTick, BenignRefusalsAndDeclinedStartsChangeNothingAndDoNotCountAsStarts) {
    // The run engine's refusals of a race, with the kinds it gives them.
    const Error benign[] = {Error(ErrorKind::in_use, "This worker already has a live run."),
                            Error(ErrorKind::stale, "The task's schedule changed before this run could start."),
                            Error(ErrorKind::in_use, "This website session is already being used by another worker."),
                            Error("")};
    for (int i = 0; i < 4; ++i) {
        add_due("b" + std::to_string(i), now - 2 * hour);
        engine.refusals["b" + std::to_string(i)] = benign[i];
    }
    for (int i = 0; i < 8; ++i)
        add_due("s" + std::to_string(i), now - hour);
    EXPECT_EQ(MUST(tick(now)), 8);
    EXPECT_EQ(engine.starts.size(), 8u);
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_schedule_retries"), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM activity_events"), 0);
    EXPECT_TRUE(schedule_updates().empty());
}

// A start that lost a race (another live run holds the worker's website session, or the
// worker's occurrence changed) leaves the worker alone; a refusal that only reads like one
// is delayed as any other refusal is.
TEST_F(SchedulerTick, OnlyTheRunEnginesOwnRaceRefusalsLeaveADueWorkerAlone) {
    add_profile("p1");
    add_worker({.id = "holder", .status = "running"});
    add_run({.id = "r-holder", .worker_id = "holder", .status = "running"});
    add_runtime("p1", "holder", "r-holder");
    using Start = std::function<Result<RunStartAnswer>(store::Database&, std::string_view, std::int64_t)>;
    struct Case {
        std::string worker_id;
        Start start;
        std::string retry;  // the worker's retry row after the tick
    };
    const Case cases[] = {
        {"session-held",
         [](store::Database& connection, std::string_view worker_id, std::int64_t) -> Result<RunStartAnswer> {
             TRY(workers::ensure_worker_free_to_run(connection, worker_id, "p1"));
             return RunStartAnswer::started;
         },
         "no row"},
        {"occurrence-changed",
         [](store::Database& connection, std::string_view worker_id,
            std::int64_t scheduled_for) -> Result<RunStartAnswer> {
             TRY(check_scheduled_run_still_due(connection, worker_id, "scheduled", scheduled_for + 1, now));
             return RunStartAnswer::started;
         },
         "no row"},
        {"guard-words",
         [](store::Database&, std::string_view, std::int64_t) -> Result<RunStartAnswer> {
             return fail("This website session is already being used by another worker.");
         },
         "1 1 Review the task setup, then retry its scheduled start."},
        {"schedule-words",
         [](store::Database&, std::string_view, std::int64_t) -> Result<RunStartAnswer> {
             return fail("The task's schedule changed before this run could start.");
         },
         "1 1 Review the task setup, then retry its scheduled start."},
    };
    for (const Case& c : cases)
        add_due(c.worker_id, now - 30 * minute);
    passes.start_run = [&](store::Database& connection, const platform::shell::AppHandle&, std::string_view worker_id,
                           std::int64_t scheduled_for, std::int64_t) -> Result<RunStartAnswer> {
        for (const Case& c : cases)
            if (c.worker_id == worker_id)
                return c.start(connection, worker_id, scheduled_for);
        return fail("No start for this worker.");
    };
    EXPECT_EQ(MUST(tick(now)), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.worker_id);
        EXPECT_EQ(retry_row(c.worker_id), c.retry);
    }
}

TEST_F(SchedulerTick, AWorkerChangedBeforeItsRefusalIsNotDelayed) {
    add_due("w1", now - 30 * minute);
    passes.start_run = [this](store::Database&, const platform::shell::AppHandle&, std::string_view, std::int64_t,
                              std::int64_t) -> Result<RunStartAnswer> {
        sql("UPDATE workers SET name='Renamed', updated_at=?1", now);
        return fail("Something nobody planned for.");
    };
    EXPECT_EQ(MUST(tick(now)), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_schedule_retries"), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM activity_events"), 0);
    EXPECT_TRUE(schedule_updates().empty());
}

TEST_F(SchedulerTick, AWorkerThatMissedDaysStartsOnceForTheLatestMissedOccurrence) {
    add_due("w1", now - 3 * day, "active", "daily", daily_at_nine);
    passes.start_run = [this](store::Database& connection, const platform::shell::AppHandle&,
                              std::string_view worker_id, std::int64_t scheduled_for, std::int64_t at) {
        // The worker carries the occurrence the run is stamped with before the run starts.
        EXPECT_EQ(number("SELECT next_run_at FROM workers"), scheduled_for);
        return engine.start(connection, worker_id, scheduled_for, at);
    };
    EXPECT_EQ(MUST(tick(now + 5 * minute)), 1);
    EXPECT_EQ(engine.starts.at(0).scheduled_for, now);
    engine.finish_runs(now + 10 * minute);
    EXPECT_EQ(number("SELECT next_run_at FROM workers"), now + day);
    EXPECT_EQ(MUST(tick(now + 20 * minute)), 0);
}

TEST_F(SchedulerTick, StillDueCheckOfTheRunStart) {
    add_due("w1", now);
    auto connection = MUST(store::open_database());
    struct Row {
        const char* name;
        std::string_view trigger;
        std::optional<std::int64_t> scheduled_for;
        std::int64_t at;
        bool passes;
    };
    for (const Row& row : {Row{"not scheduled: never read", "manual", std::nullopt, 0, true},
                           Row{"due exactly now", "scheduled", now, now, true},
                           Row{"no occurrence", "scheduled", std::nullopt, now, false},
                           Row{"another occurrence", "scheduled", now - day, now, false},
                           Row{"not yet due", "scheduled", now, now - 1, false}}) {
        SCOPED_TRACE(row.name);
        auto checked = check_scheduled_run_still_due(connection, "w1", row.trigger, row.scheduled_for, row.at);
        EXPECT_EQ(checked.has_value(), row.passes);
        if (!row.passes) {
            EXPECT_EQ(checked.error(), "The task's schedule changed before this run could start.");
        }
    }
    sql("UPDATE workers SET status='paused'");
    EXPECT_FALSE(check_scheduled_run_still_due(connection, "w1", "scheduled", now, now));
}

TEST_F(SchedulerTick, AdviceFollowsTheRefusal) {
    struct Row {
        std::string_view refusal;
        std::string_view advice;
    };
    for (const Row& row : {
             Row{"Attach a career profile before activating document preparation.",
                 "Attach a career profile to this task."},
             Row{"Add confirmed career experience before activating document preparation.",
                 "Add confirmed experience to the career profile."},
             Row{"Open Provide items in the task plan and add your input records before running.",
                 "Open Provide items in the task plan and add your input records."},
             Row{"Confirm your full name in the career profile before preparing application documents.",
                 "Confirm your full name in the career profile."},
             Row{"Choose and save a billing account in this installed task\u2019s AI model settings before running "
                 "the step.",
                 "Choose and save a billing account in this installed task\u2019s AI model settings before running "
                 "the step."},
             Row{"Reconnect the selected seller-message account in Settings, or choose another account and start a "
                 "new run.",
                 "Reconnect the seller-message account in Settings or choose another account on the step."},
             Row{"There are no enabled steps in this test range. ",
                 "Review the task setup, then retry its scheduled start."},
         }) {
        SCOPED_TRACE(row.refusal);
        EXPECT_EQ(delayed_start_advice(row.refusal), row.advice);
    }
}

TEST_F(SchedulerTick, FailuresAreLoggedAndTheTickGoesOnWhereItShould) {
    add_due("broken", now - 2 * hour);
    sql("UPDATE workers SET updated_at='yesterday' WHERE id='broken'");
    add_due("w1", now - hour);
    passes.publication_pass = [](const platform::shell::AppHandle&, std::int64_t) -> Result<std::int64_t> {
        return fail("no channel");
    };
    passes.campaign_pass = [](const platform::shell::AppHandle&, std::int64_t) -> Result<std::int64_t> { return 3; };
    EXPECT_EQ(MUST(tick(now)), 4);  // one start and the campaign count
    EXPECT_EQ(log,
              (std::vector<
                  std::string>{"[tovik-scheduler] could not start broken: Invalid column type Text at index: 1, name: "
                               "updated_at",
                               "[tovik-scheduler] publication tick failed: no channel"}));

    log.clear();
    passes.campaign_pass = [](const platform::shell::AppHandle&, std::int64_t) -> Result<std::int64_t> {
        return fail("no campaigns");
    };
    EXPECT_EQ(MUST(tick(now)), 0);
    EXPECT_EQ(log.back(), "[tovik-scheduler] campaign tick failed: no campaigns");

    // A failing resume pass ends the tick before any start.
    add_due("w2", now - hour);
    passes.resume_waiting_runs = [](store::Database&, const platform::shell::AppHandle&,
                                    std::int64_t) -> Result<std::int64_t> { return fail("store is gone"); };
    auto ticked = tick(now);
    ASSERT_FALSE(ticked);
    EXPECT_EQ(ticked.error(), "store is gone");
    EXPECT_EQ(engine.starts.size(), 1u);
}

// The program's passes: a due worker's scheduled run is its live run, stamped with the
// occurrence, and drives itself to its end in the background.
class ScheduledLiveRun : public SchedulerTick {
protected:
    ScheduledLiveRun() {
        auto program = program_scheduler_passes({}, {});
        passes.start_run = program.start_run;
    }

    // A daily worker due at its latest midnight, whose two local steps need no browser.
    void add_due_local_task(const std::string& id) {
        add_due(id, occurrence, "active", "daily", midnight);
        add_step(id + "-items", id, 0, "create_items", R"({"items":[{"title":"B"},{"title":"A"},{"title":"C"}]})");
        add_step(id + "-limit", id, 1, "limit_items", R"({"maximum":2})");
    }

    std::int64_t wall = store::now_ms();
    std::string midnight = R"({"timezone":"UTC","time":"00:00"})";
    std::int64_t occurrence = *workers::compute_next_run_at("daily", midnight, wall - day);
};

TEST_F(ScheduledLiveRun, ADueLocalTaskRunsToCompletionAsAScheduledLiveRun) {
    add_due_local_task("w1");
    ASSERT_EQ(MUST(tick(wall)), 1);
    ASSERT_EQ(settled_run(), "completed");
    EXPECT_EQ(rows("SELECT status||' '||trigger_type||' '||execution_mode||' '||runtime_kind AS line FROM "
                   "worker_runs"),
              "completed scheduled live local");
    EXPECT_EQ(number("SELECT scheduled_for FROM worker_runs"), occurrence);
    EXPECT_EQ(rows("SELECT status AS line FROM worker_step_runs ORDER BY position"), "completed | completed");
    EXPECT_EQ(text("SELECT message||' '||json_extract(metadata_json,'$.triggerType') FROM activity_events WHERE "
                   "event_type='worker_started'"),
              "Started processing without opening a browser. scheduled");
    // The end of the run gave the worker its schedule back, with the next occurrence.
    EXPECT_EQ(text("SELECT status FROM workers"), "active");
    EXPECT_EQ(number("SELECT next_run_at FROM workers"), occurrence + day);
    EXPECT_EQ(MUST(tick(store::now_ms())), 0);
    EXPECT_TRUE(log.empty());
}

TEST_F(ScheduledLiveRun, AWorkerWhoseScheduleChangedBeforeTheStartGetsNoRun) {
    add_due_local_task("w1");
    // The user moves the schedule after the tick claimed the occurrence and before the
    // run engine creates the run: the run's own transaction sees the change.
    auto start = passes.start_run;
    passes.start_run = [&](store::Database& connection, const platform::shell::AppHandle& handle,
                           std::string_view worker_id, std::int64_t scheduled_for, std::int64_t at) {
        sql("UPDATE workers SET next_run_at=?1, updated_at=?2 WHERE id='w1'", occurrence + day, wall);
        return start(connection, handle, worker_id, scheduled_for, at);
    };
    EXPECT_EQ(MUST(tick(wall)), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_runs"), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_step_runs"), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM local_execution_sessions"), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_schedule_retries"), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM activity_events"), 0);
    EXPECT_EQ(text("SELECT status FROM workers"), "active");
    EXPECT_TRUE(log.empty());
}

TEST_F(ScheduledLiveRun, ADueWebsiteTaskStartsAScheduledBrowserRun) {
    add_profile("p1");
    add_worker({.id = "w1",
                .status = "active",
                .schedule_type = "daily",
                .schedule_config = midnight,
                .next_run_at = occurrence,
                .browser_profile_id = "p1"});
    add_step("w1-open", "w1", 0, "open_page", R"({"url":"https://example.com/list"})");
    add_step("w1-click", "w1", 1, "click", R"({"selector":"#more"})");
    // The run opens its first page itself at once: its open step is handed to the pane.
    browser::LiveRunServices services = testing::with_run_authorities();
    services.accept_live_step_response = testing::accept_pane_report;
    browser::install_live_run_services(std::move(services));
    MUST(shell->create_window(
        {.label = "workspace-shell", .url = "tovik://localhost/index.html", .title = "Tovik", .size = {1200, 800}}));
    // The tick runs off the main thread, as the scheduler's does; this thread is the main
    // thread that opens the run's browser over the workspace window.
    auto ticked = std::async(std::launch::async, [this] { return tick(wall); });
    while (ticked.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        shell->run_posted();
    EXPECT_EQ(MUST(ticked.get()), 1);
    EXPECT_EQ(rows("SELECT status||' '||trigger_type||' '||execution_mode||' '||runtime_kind AS line FROM "
                   "worker_runs"),
              "running scheduled live browser");
    EXPECT_EQ(number("SELECT scheduled_for FROM worker_runs"), occurrence);
    EXPECT_EQ(text("SELECT message||' '||metadata_json FROM activity_events WHERE event_type='worker_started'"),
              R"(Scheduled live run started. {"executionMode":"live","triggerType":"scheduled"})");
    EXPECT_EQ(text("SELECT status FROM workers"), "running");
    EXPECT_EQ(rows("SELECT step_type_snapshot||' '||status AS line FROM worker_step_runs ORDER BY position"),
              "open_page running | click queued");
    EXPECT_TRUE(log.empty());
    browser::install_live_run_services({});
}

// Through the dispatcher: the command runs a tick with the program's passes; a worker
// the engine refuses for a reason the user can fix is delayed with its advice.
TEST_F(ScheduledLiveRun, TheCommandStartsDueWorkersAndDelaysTheOnesThatCannotRun) {
    add_due_local_task("w1");
    add_due("w2", occurrence, "active", "daily", midnight);
    add_step("w2-items", "w2", 0, "create_items", R"({"items":[{"title":"One"}]})", false);

    auto answer = call_with_app("run_scheduler_tick", "{}");
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value, 1);
    ASSERT_EQ(settled_run(), "completed");
    EXPECT_EQ(rows("SELECT worker_id||' '||status||' '||trigger_type AS line FROM worker_runs"),
              "w1 completed scheduled");
    // The refused start made w2's first plan version, a change of the worker that the
    // delay's guard honours: the next tick, seeing the worker as it now is, delays it.
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_schedule_retries"), 0);
    EXPECT_EQ(number("SELECT active_plan_version_id IS NOT NULL FROM workers WHERE id='w2'"), 1);
    answer = call_with_app("run_scheduler_tick", "{}");
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value, 0);
    EXPECT_EQ(text("SELECT advice FROM worker_schedule_retries WHERE worker_id='w2'"),
              "Enable at least one step in the task plan.");
}

// Without an application nothing can carry a run: the start is declined, nothing is
// written and the worker stays due for the next tick.
TEST_F(ScheduledLiveRun, WithoutAnApplicationTheWorkerStaysDue) {
    add_due_local_task("w1");
    EXPECT_EQ(MUST(run_scheduler_tick(platform::shell::AppHandle{}, wall, passes)), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_runs"), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_schedule_retries"), 0);
    EXPECT_EQ(number("SELECT next_run_at FROM workers"), occurrence);
    EXPECT_EQ(MUST(tick(wall)), 1);
    EXPECT_EQ(settled_run(), "completed");
}

TEST(ProgramSchedulerPasses, RunThePassesTheyAreGivenAndNothingForAnEmptyOne) {
    int publications = 0;
    auto passes = program_scheduler_passes(
        [&publications](const platform::shell::AppHandle&, std::int64_t) -> Result<std::int64_t> {
            ++publications;
            return 3;
        },
        {});
    EXPECT_EQ(MUST(passes.publication_pass(platform::shell::AppHandle{}, 0)), 3);
    EXPECT_EQ(publications, 1);
    EXPECT_EQ(MUST(passes.campaign_pass(platform::shell::AppHandle{}, 0)), 0);
    EXPECT_EQ(MUST(program_scheduler_passes({}, {}).publication_pass(platform::shell::AppHandle{}, 0)), 0);
    EXPECT_EQ(publications, 1);
}

}  // namespace
}  // namespace tovik::runs
