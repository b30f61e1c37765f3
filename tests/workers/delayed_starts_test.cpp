// Retrying or skipping a delayed scheduled start through the dispatcher, with the event
// the page listens for.

#include "workers/schedules/delayed_starts.h"

#include "platform/shell/application.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/headless/memory_clipboard.h"
#include "platform/shell/headless/recording_link_opener.h"
#include "workers/worker_test_support.h"

namespace tovik::workers {
namespace {

namespace shell = platform::shell;
using testing::RunRow;

// Sends resolve_delayed_worker_start through the command table against a stored worker whose
// scheduled start is delayed, then checks the rows, the activity log and the events emitted to the
// shell. A request names the occurrence and the retry time the page saw, and both must still match
// the store. The answer is true when something changed, false when the request no longer applies,
// and an error when the action is unknown or no next occurrence can be found. Times are in
// milliseconds, so one hour is 60 * 60 * 1000 = 3,600,000.
constexpr int64_t one_hour = 3'600'000;

class DelayedStarts : public testing::WorkerStore {
protected:
    void SetUp() override {
        auto headless = std::make_unique<shell::headless::HeadlessShell>();
        // The builder takes ownership of the shell on the next step, so the plain pointer for
        // reading events has to be taken first.
        m_shell = headless.get();
        auto built = shell::ApplicationBuilder(std::move(headless))
                         .key_value_store(std::make_unique<shell::KeyValueStorePlugin>())
                         .link_opener(std::make_unique<shell::headless::RecordingLinkOpener>())
                         .clipboard(std::make_unique<shell::headless::MemoryClipboard>())
                         .build();
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs with an
        // empty application.
        ASSERT_TRUE(built.has_value()) << built.error();
        // The handle is taken before the application is moved out of the result, which must not be
        // used for this afterwards.
        m_app = built->handle();
        m_application.emplace(std::move(*built));
    }

    // A worker due an hour ago and delayed until `retry_at`.
    void add_delayed(const std::string& type, const std::string& config, int64_t due, int64_t retry_at) {
        // The worker's next_run_at holds the missed occurrence itself; the later retry time lives
        // in its own table.
        add_worker({.id = "w1", .status = "active", .schedule_type = type, .schedule_config = config,
                    .next_run_at = due});
        sql("INSERT INTO worker_schedule_retries (worker_id, attempts, retry_at, advice) VALUES ('w1', 2, ?1, "
            "'Fix the setup')",
            retry_at);
    }

    testing::Answer resolve(int64_t scheduled_for, int64_t retry_at, const char* action) {
        nlohmann::json body{{"workerId", "w1"}, {"scheduledFor", scheduled_for}, {"retryAt", retry_at},
                            {"action", action}};
        // The command gets the handle of the application built in SetUp, so the events it emits
        // can be read back through m_shell.
        return testing::call_command(table, "resolve_delayed_worker_start", body.dump(), m_app);
    }

    // Counts over the whole test, since nothing clears the recorded events. An unchanged count
    // after a second call therefore means that call emitted nothing.
    size_t schedule_events() {
        size_t count = 0;
        for (const auto& event : m_shell->events())
            if (event.name == "worker-schedule-updated") {
                EXPECT_EQ(event.payload, R"(["w1"])");
                ++count;
            }
        return count;
    }

    shell::headless::HeadlessShell* m_shell = nullptr;
    shell::AppHandle m_app;
    // Empty until SetUp has built the application, which must stay alive for m_shell to remain
    // valid.
    std::optional<shell::Application> m_application;
};

TEST_F(DelayedStarts, RetryBringsTheRetryForwardOnce) {
    const int64_t now = store::now_ms();
    const int64_t due = now - one_hour;
    const int64_t retry_at = now + one_hour;
    add_delayed("hourly", "{}", due, retry_at);
    auto first = resolve(due, retry_at, "retry");
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.value, true);
    int64_t moved = number("SELECT retry_at FROM worker_schedule_retries");
    // The new time comes from the clock while the command runs, so the test checks a range: not
    // before now, and earlier than the old retry.
    EXPECT_GE(moved, now);
    EXPECT_LT(moved, retry_at);
    // Bringing the retry forward does not count as an attempt.
    EXPECT_EQ(number("SELECT attempts FROM worker_schedule_retries"), 2);
    EXPECT_EQ(text("SELECT message FROM activity_events WHERE event_type='scheduled_retry_requested'"),
              "Requested an earlier retry of the delayed scheduled start.");
    EXPECT_EQ(schedule_events(), 1u);
    EXPECT_EQ(resolve(due, retry_at, "retry").value, false) << "the retry time the page saw has changed";
    EXPECT_EQ(resolve(due, moved, "retry").value, false) << "the retry is already due";
    EXPECT_EQ(schedule_events(), 1u);
    EXPECT_EQ(number("SELECT COUNT(*) FROM activity_events"), 1);
}

TEST_F(DelayedStarts, SkipMovesToTheNextOccurrenceAndEndsTheDelay) {
    const int64_t now = store::now_ms();
    // The start was due 150 minutes ago and repeats every 60. The occurrences at due + 60 and due
    // + 120 minutes have also passed, so the first one ahead is due + 180, which is 30 minutes
    // from now.
    const int64_t due = now - 150 * 60'000;
    add_delayed("interval", R"({"amount":60,"unit":"minutes"})", due, now + one_hour);
    auto answer = resolve(due, now + one_hour, "skip");
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value, true);
    EXPECT_EQ(number("SELECT next_run_at FROM workers"), due + 3 * one_hour);
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_schedule_retries"), 0);
    EXPECT_EQ(text("SELECT status FROM workers"), "active");
    auto metadata = nlohmann::json::parse(text("SELECT metadata_json FROM activity_events"));
    // Comparing parsed values keeps the check independent of the order of the keys in the stored
    // text.
    EXPECT_EQ(metadata, (nlohmann::json{{"nextRunAt", due + 3 * one_hour}, {"scheduledFor", due}}));
    EXPECT_EQ(text("SELECT event_type||' '||message FROM activity_events"),
              "scheduled_start_skipped Skipped the delayed scheduled start.");
    EXPECT_EQ(schedule_events(), 1u);
    // The first skip moved next_run_at and removed the retry row, so the same request no longer
    // matches anything.
    EXPECT_EQ(resolve(due, now + one_hour, "skip").value, false);
}

TEST_F(DelayedStarts, SkippingASingleRunClearsItsNextStart) {
    const int64_t now = store::now_ms();
    // The only date lies in the past, so there is no later occurrence to move to and the next
    // start is cleared.
    add_delayed("once", R"({"date":"2001-01-01","time":"00:00"})", now - one_hour, now + one_hour);
    ASSERT_EQ(resolve(now - one_hour, now + one_hour, "skip").value, true);
    EXPECT_EQ(text("SELECT next_run_at FROM workers"), "null");
    EXPECT_EQ(text("SELECT json_extract(metadata_json, '$.nextRunAt') FROM activity_events"), "null");
}

TEST_F(DelayedStarts, StaleOrUnschedulableRequestsChangeNothing) {
    const int64_t now = store::now_ms();
    const int64_t due = now - one_hour;
    // A weekly schedule without weekdays has no next occurrence. The skip fails with an error and
    // must leave both the start and the retry row in place.
    add_delayed("weekly", R"({"time":"09:00","weekdays":[]})", due, now + one_hour);
    EXPECT_EQ(resolve(due, now + one_hour, "skip").error,
              "Tovik could not calculate the next occurrence. Review the task\u2019s schedule before skipping this one.");
    EXPECT_EQ(number("SELECT next_run_at FROM workers"), due);
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_schedule_retries"), 1);

    // An hourly schedule can be calculated, so the refusals below have to come from the other
    // checks.
    sql("UPDATE workers SET schedule_type='hourly'");
    sql("INSERT INTO worker_schedule_retries (worker_id, attempts, retry_at, advice) VALUES ('w1', 2, ?1, 'x')",
        now + one_hour);
    add_run({.id = "r1", .worker_id = "w1", .status = "waiting"});
    EXPECT_EQ(resolve(due, now + one_hour, "skip").value, false) << "a live run";
    // The run is no longer live, but it now belongs to this very occurrence. Even a failed run
    // counts as having used it up.
    sql("UPDATE worker_runs SET status='failed', trigger_type='scheduled', scheduled_for=?1", due);
    EXPECT_EQ(resolve(due, now + one_hour, "retry").value, false) << "the occurrence already ran";
    // With the run gone, the shifted time of due + 1 is what makes the next request stale.
    sql("DELETE FROM worker_runs");
    EXPECT_EQ(resolve(due + 1, now + one_hour, "skip").value, false) << "another occurrence";
    EXPECT_EQ(schedule_events(), 0u);
    // An unknown action is rejected while the arguments are read, so it gives an error instead of
    // false.
    EXPECT_EQ(resolve(due, now + one_hour, "later").error,
              "invalid args `action` for command `resolve_delayed_worker_start`: unknown variant `later`, expected "
              "`retry` or `skip`");
}

}  // namespace
}  // namespace tovik::workers
