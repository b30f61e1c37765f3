// The start-up repair of recurrence schedules that lost their next run.

#include "run_test_support.h"

#include "runs/scheduler/recurrence_schedule_restore.h"

namespace tovik::runs {
namespace {

using workers::testing::RunRow;
using workers::testing::WorkerRow;

// 2026-03-04T12:00:00Z, a Wednesday.
constexpr std::int64_t restore_now = 1'772'625'600'000;
// Weekday 1 is Monday, and the time is wall-clock time in the named zone, so the UTC instant
// depends on Berlin's offset on that date.
constexpr std::string_view weekly_monday_nine =
    R"({"timezone":"Europe/Berlin","rules":[{"frequency":"weekly","weekdays":[1],"times":["09:00"]}]})";

class RecurrenceRestore : public testing::RunStore {};

// A schedule that yields a next run gets it back. One that cannot is marked needs_attention, so
// that the worker does not stay active with nothing ever due.
TEST_F(RecurrenceRestore, LostNextRunsAreComputedAgainOrTheWorkerIsMarkedForAttention) {
    // after holds the status and next run, with "none" for NULL; event holds the event type
    // followed by its metadata.
    struct Row {
        const char* id;
        std::string_view config;
        std::string after;
        std::string event;
    };
    // From Wednesday 12:00 UTC to Monday 08:00 UTC is 116 hours, or 417600000 ms, which added to
    // restore_now gives 1773043200000. The other three end alike: text that does not parse, an
    // empty rule list, and 30 February, a date no year has.
    const Row rows_of_case[] = {
        // Monday 2026-03-09 09:00 in Berlin is 08:00 UTC.
        {"valid", weekly_monday_nine, "active 1773043200000", "schedule_restored {\"nextRunAt\":1773043200000}"},
        {"not-json", "{rules", "needs_attention none", "schedule_needs_review {\"nextRunAt\":null}"},
        {"no-rules", R"({"timezone":"UTC","rules":[]})", "needs_attention none",
         "schedule_needs_review {\"nextRunAt\":null}"},
        {"over", R"({"rules":[{"frequency":"yearly","month":2,"day":30,"times":["09:00"]}]})", "needs_attention none",
         "schedule_needs_review {\"nextRunAt\":null}"},
    };
    for (const Row& row : rows_of_case)
        add_worker({.id = row.id,
                    .status = "active",
                    .schedule_type = "recurrence",
                    .schedule_config = std::string(row.config)});
    // Left alone: a worker with a paused run, one that has its next run, one of another type.
    add_worker({.id = "paused-run",
                .status = "active",
                .schedule_type = "recurrence",
                .schedule_config = std::string(weekly_monday_nine)});
    // This schedule is the same as the valid one, so the paused run alone is what keeps it from
    // being restored.
    add_run({.id = "r1", .worker_id = "paused-run", .status = "paused"});
    // The configuration is broken, but a worker that has a next run is left as it is, even with a
    // time as long past as 5.
    add_worker({.id = "has-next",
                .status = "active",
                .schedule_type = "recurrence",
                .schedule_config = "{rules",
                .next_run_at = 5});
    add_worker({.id = "daily", .status = "active", .schedule_type = "daily", .schedule_config = "{"});

    // The current time is passed in, which keeps the expected Monday fixed whenever the test runs.
    MUST(restore_recurrence_schedules(db, restore_now));
    for (const Row& row : rows_of_case) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(text("SELECT status||' '||COALESCE(next_run_at,'none')||' '||updated_at FROM workers WHERE id=?1",
                       row.id),
                  row.after + " " + std::to_string(restore_now));
        // The event belongs to the worker and not to one of its runs, hence the NULL run id.
        EXPECT_EQ(text("SELECT event_type||' '||metadata_json FROM activity_events WHERE worker_id=?1 AND "
                       "worker_run_id IS NULL",
                       row.id),
                  row.event);
    }
    EXPECT_EQ(text("SELECT message FROM activity_events WHERE worker_id='not-json'"),
              "This schedule has no upcoming run. Edit its dates and times to enable it again.");
    EXPECT_EQ(text("SELECT message FROM activity_events WHERE worker_id='valid'"),
              "Restored the next run from the saved schedule.");
    EXPECT_EQ(rows("SELECT id||' '||status||' '||COALESCE(next_run_at,'none') AS line FROM workers WHERE id IN "
                   "('paused-run','has-next','daily') ORDER BY id"),
              "daily active none | has-next active 5 | paused-run active none");
    // One event for each of the four repaired or marked workers, and none for the three left
    // alone.
    EXPECT_EQ(number("SELECT COUNT(*) FROM activity_events"), 4);
}

}  // namespace
}  // namespace tovik::runs
