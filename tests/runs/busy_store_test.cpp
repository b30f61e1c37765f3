// A store that another connection holds (a backup, the agent server) fails no run: a step
// or a resume that could not write is tried again at the scheduler's next tick.

#include "runs/fault_points.h"
#include "runs/scheduler/scheduler_tick.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "ipc/blocking_pool.h"
#include "run_test_support.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/transaction.h"
#include "workers/schedules/schedule_rules.h"

namespace tovik::runs {
namespace {

// The point of the engine at which another connection starts reading (once), and that
// reader: while it reads, the engine's commit there cannot take the store for writing.
std::string_view g_reader_point;
std::optional<store::Database> g_reader;
// Set once the start command has answered. The engine reaches its points on the blocking
// pool, possibly while the command still writes its own rows; the reader waits for the
// answer (within a bound) so that only the engine's commit meets the held store.
std::atomic<bool> g_start_answered{false};

void start_reading_at_point(store::Database&, std::string_view point) {
    if (point != g_reader_point)
        return;
    g_reader_point = {};
    for (int waited = 0; waited < 200 && !g_start_answered.load(); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    g_reader.emplace(MUST(store::open_database()));
    MUST(g_reader->execute_batch("BEGIN; SELECT COUNT(*) FROM workers;"));
}

class BusyStore : public testing::RunStore {
protected:
    void SetUp() override {
        // Each failure waits this long for the store instead of five seconds.
        store::set_busy_timeout_for_tests(std::chrono::milliseconds(50));
        add_worker({.id = "w1", .name = "Lister", .status = "active"});
        add_step("s-items", "w1", 0, "create_items", R"({"items":[{"title":"B"},{"title":"A"}]})", true,
                 "Make items");
    }
    void TearDown() override {
        ipc::wait_until_blocking_pool_idle();
        set_fault_point_observer(nullptr);
        g_reader.reset();
        store::set_busy_timeout_for_tests(std::chrono::milliseconds(5000));
    }

    void start_and_settle() {
        g_start_answered = false;
        auto started = call_with_app("start_live_worker", R"({"id":"w1"})");
        g_start_answered = true;
        ASSERT_TRUE(started.ok) << started.error;
        ipc::wait_until_blocking_pool_idle();
    }

    // One tick of the running program, then the work it left on the pool.
    void tick() {
        auto ticked = run_scheduler_tick(app(), store::now_ms(), program_scheduler_passes({}, {}));
        ASSERT_TRUE(ticked) << ticked.error();
        ipc::wait_until_blocking_pool_idle();
    }

    // Every row of the run: the run, its step runs, their attempts and its local session.
    std::string run_rows() {
        return text("SELECT status||' '||COALESCE(error_summary,'-') FROM worker_runs") + " / " +
               rows("SELECT step_type_snapshot||' '||status||' '||COALESCE(attempt_count,0)||' '||COALESCE(error_message,'-') AS "
                    "line FROM worker_step_runs ORDER BY position") +
               " / " +
               rows("SELECT a.attempt_number||' '||a.status||' '||COALESCE(a.error_message,'-') AS line FROM "
                    "worker_step_attempts a JOIN worker_step_runs s ON s.id=a.worker_step_run_id ORDER BY s.position, "
                    "a.attempt_number") +
               " / " + text("SELECT control_state FROM local_execution_sessions");
    }
};

TEST_F(BusyStore, AStepThatCouldNotWriteIsCarriedOutAtTheNextTick) {
    add_step("s-limit", "w1", 1, "limit_items", R"({"maximum":1})", true, "Keep one");
    struct Case {
        const char* point;
        std::string left;
    } cases[] = {
        // The first step's admission could not commit: nothing of it was written.
        {"admission.before_commit", "running - / create_items queued 0 - | limit_items queued 0 - / null / running"},
        // Its output could not be stored: the attempt stays the run's running one.
        {"completion.before_commit",
         "running - / create_items running 1 - | limit_items queued 0 - / 1 running - / running"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        sql("DELETE FROM worker_runs");
        g_reader.reset();
        g_reader_point = c.point;
        set_fault_point_observer(start_reading_at_point);
        start_and_settle();
        ASSERT_TRUE(g_reader) << "the engine did not reach its commit";
        EXPECT_EQ(run_rows(), c.left);
        EXPECT_EQ(text("SELECT status FROM workers"), "running");

        g_reader.reset();
        tick();
        EXPECT_EQ(run_rows(), "completed - / create_items completed 1 - | limit_items completed 1 - / 1 completed - | "
                              "1 completed - / idle");
        EXPECT_EQ(text("SELECT json_extract(output_json,'$.items') FROM worker_step_runs WHERE "
                       "worker_step_id='s-limit'"),
                  R"([{"title":"B"}])");
        EXPECT_EQ(number("SELECT COUNT(*) FROM activity_events WHERE message LIKE '%locked%' OR event_type LIKE "
                         "'%failed%'"),
                  0);
    }
}

TEST_F(BusyStore, AResumeThatFindsTheStoreHeldWaitsForTheNextTick) {
    add_step("s-wait", "w1", 1, "wait_until", R"({"waitMode":"duration","durationMinutes":5})", true, "Wait");
    add_step("s-limit", "w1", 2, "limit_items", R"({"maximum":1})", true, "Keep one");
    start_and_settle();
    const std::string waiting = "waiting - / create_items completed 1 - | wait_until waiting 1 - | limit_items queued "
                                "0 - / 1 completed - | 1 running - / waiting_until";
    ASSERT_EQ(run_rows(), waiting);
    sql("UPDATE worker_runs SET resume_at=1000");
    sql("UPDATE worker_step_runs SET resume_at=1000 WHERE status='waiting'");

    // A backup holds the store for writing longer than the resume waits for it.
    sql("BEGIN IMMEDIATE");
    tick();
    sql("COMMIT");
    EXPECT_EQ(run_rows(), waiting);
    EXPECT_EQ(number("SELECT COUNT(*) FROM activity_events WHERE event_type IN ('waiting_resume_failed',"
                     "'run_resumed')"),
              0);

    tick();
    EXPECT_EQ(run_rows(), "completed - / create_items completed 1 - | wait_until completed 1 - | limit_items completed "
                          "1 - / 1 completed - | 1 completed - | 1 completed - / idle");
    EXPECT_EQ(number("SELECT COUNT(*) FROM activity_events WHERE event_type='run_resumed'"), 1);
}

// Another connection that holds the store for writing keeps even a tick's reads out. That is
// no failure of the tick: it answers as a tick with nothing due does, and the next tick
// starts the worker that was due.
TEST_F(BusyStore, ATickThatFindsTheStoreHeldAnswersAsOneWithNothingDue) {
    const std::int64_t wall = store::now_ms();
    const std::string midnight = R"({"timezone":"UTC","time":"00:00"})";
    const std::int64_t occurrence = *workers::compute_next_run_at("daily", midnight, wall - 86'400'000);
    sql("UPDATE workers SET schedule_type='daily', schedule_config=?1, next_run_at=?2", midnight, occurrence);

    sql("BEGIN EXCLUSIVE");
    auto held = run_scheduler_tick(app(), wall, program_scheduler_passes({}, {}));
    sql("COMMIT");
    ASSERT_TRUE(held) << held.error();
    EXPECT_EQ(*held, 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_runs"), 0);
    EXPECT_EQ(number("SELECT next_run_at FROM workers"), occurrence);

    tick();
    EXPECT_EQ(text("SELECT status||' '||trigger_type FROM worker_runs"), "completed scheduled");
}

// The tick answers as one with nothing due only for a failure that a held store gave, never
// for one that merely reads like it. The second row comes after a real busy failure on the
// same thread, the case in which the sentence alone used to pass for a busy store.
TEST_F(BusyStore, OnlyAFailureThatAHeldStoreGaveLetsTheTickAnswerAsOneWithNothingDue) {
    struct Case {
        const char* name;
        ResumePass pass;
        std::optional<std::string> failure;  // the tick's, none when it answers 0
    } cases[] = {
        {"a pass that met the held store",
         [](store::Database& connection, const platform::shell::AppHandle&, std::int64_t) -> Result<std::int64_t> {
             TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
             return 1;
         },
         std::nullopt},
        {"a pass that failed in the held store's words",
         [](store::Database&, const platform::shell::AppHandle&, std::int64_t) -> Result<std::int64_t> {
             return fail("database is locked");
         },
         "database is locked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchedulerPasses passes = program_scheduler_passes({}, {});
        passes.resume_waiting_runs = c.pass;
        sql("BEGIN IMMEDIATE");
        auto ticked = run_scheduler_tick(app(), store::now_ms(), passes);
        sql("COMMIT");
        if (c.failure) {
            ASSERT_FALSE(ticked);
            EXPECT_EQ(ticked.error(), *c.failure);
        } else {
            ASSERT_TRUE(ticked) << ticked.error();
            EXPECT_EQ(*ticked, 0);
        }
    }
}

}  // namespace
}  // namespace tovik::runs
