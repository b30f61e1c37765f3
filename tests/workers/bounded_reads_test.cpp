// The task list, the task page, Home and the run pages cost what they show: the work
// SQLite does for them (virtual machine steps of every statement they run) stays the same
// when the workers' history grows five times longer behind what the pages show.

#include <sqlite3.h>

#include <functional>

#include "workers/views/worker_detail.h"
#include "workers/views/worker_history.h"
#include "workers/views/worker_list.h"
#include "workers/definition/worker_queries.h"
#include "workers/worker_test_support.h"

namespace tovik::workers {
namespace {

using testing::WorkerRow;

class BoundedReads : public testing::WorkerStore {
protected:
    // Runs `from` to `to` (excluded) of the worker, a quarter of an hour apart and older
    // for smaller numbers, each with three step runs, two attempts of the first, a result
    // and an activity entry; every fifth run failed.
    void add_history(const std::string& worker, int from, int to) {
        const std::string runs = "WITH RECURSIVE n(i) AS (SELECT ?2 UNION ALL SELECT i+1 FROM n WHERE i+1<?3) ";
        sql(runs + "INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, "
                   "error_summary, created_at) SELECT ?1||'_run_'||i, ?1, CASE WHEN i%5=4 THEN 'failed' ELSE "
                   "'completed' END, 1000000+i*900000, 'scheduled', 'live', CASE WHEN i%5=4 THEN 'Stopped' END, "
                   "1000000+i*900000 FROM n",
            worker, from, to);
        sql(runs + ", p(k) AS (VALUES (0),(1),(2)) INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, "
                   "position, status, started_at, attempt_count) SELECT ?1||'_step_run_'||i||'_'||k, ?1||'_run_'||i, "
                   "?1||'_step_'||k, k, 'completed', 1000000+i*900000+k, 2 FROM n, p",
            worker, from, to);
        sql(runs + ", a(k) AS (VALUES (1),(2)) INSERT INTO worker_step_attempts (id, worker_step_run_id, "
                   "worker_run_id, attempt_number, status, started_at, created_at) SELECT ?1||'_attempt_'||i||'_'||k, "
                   "?1||'_step_run_'||i||'_0', ?1||'_run_'||i, k, 'completed', 1000000+i*900000+k, 1 FROM n, a",
            worker, from, to);
        sql(runs + "INSERT INTO worker_results (id, worker_id, worker_run_id, title, created_at) SELECT "
                   "?1||'_result_'||i, ?1, ?1||'_run_'||i, 'Found', 1000000+i*900000+5 FROM n",
            worker, from, to);
        sql(runs + "INSERT INTO activity_events (id, worker_id, worker_run_id, event_type, message, created_at) "
                   "SELECT ?1||'_event_'||i, ?1, ?1||'_run_'||i, 'worker_completed', 'Done.', 1000000+i*900000+9 "
                   "FROM n",
            worker, from, to);
    }

    // The virtual machine steps of every statement that `read` runs on `db`.
    int64_t work_of(const std::function<void()>& read) {
        int64_t steps = 0;
        sqlite3_trace_v2(
            db.handle(), SQLITE_TRACE_PROFILE,
            [](unsigned, void* total, void* statement, void*) -> int {
                *static_cast<int64_t*>(total) +=
                    sqlite3_stmt_status(static_cast<sqlite3_stmt*>(statement), SQLITE_STMTSTATUS_VM_STEP, 1);
                return 0;
            },
            &steps);
        read();
        sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
        return steps;
    }
};

TEST_F(BoundedReads, TheirWorkDoesNotGrowWithTheHistoryBehindWhatTheyShow) {
    add_worker({.id = "task", .status = "active"});
    add_worker({.id = "broken", .status = "failed"});
    // A recurrence without a next start whose newest activity entry asks for a review.
    add_worker({.id = "review", .status = "needs_attention", .schedule_type = "recurrence"});
    for (const char* worker : {"task", "broken", "review"})
        for (int k = 0; k < 3; ++k)
            add_step(std::string(worker) + "_step_" + std::to_string(k), worker, k, k == 0 ? "open_page" : "wait",
                     k == 0 ? R"({"url":"https://example.com/"})" : R"({"milliseconds":100})");
    for (const char* worker : {"task", "broken", "review"})
        add_history(worker, 4000, 4400);
    // The recent result count reads the results since the last run.
    sql("UPDATE workers SET last_run_at=(SELECT MAX(started_at) FROM worker_runs WHERE worker_id=workers.id)");
    add_activity("review_newest", "review", "schedule_needs_review", "Review the schedule.", 9'000'000'000);
    MUST(load_worker_detail(db, "task"));  // writes the task's first plan

    struct Read {
        const char* name;
        std::function<void()> run;
    };
    const Read reads[] = {
        {"list_workers", [&] { MUST(query_worker_summaries(db, std::nullopt)); }},
        {"get_worker", [&] { MUST(load_worker_detail(db, "task")); }},
        {"get_tovik_overview", [&] { MUST(get_tovik_overview(db)); }},
    };
    std::vector<int64_t> before;
    for (const Read& read : reads)
        before.push_back(work_of(read.run));

    for (const char* worker : {"task", "broken", "review"})
        add_history(worker, 2000, 4000);
    for (size_t i = 0; i < std::size(reads); ++i) {
        SCOPED_TRACE(reads[i].name);
        const int64_t after = work_of(reads[i].run);
        EXPECT_GT(before[i], 0);
        // The same rows are shown; only the walk down a deeper index may add a little.
        EXPECT_LE(after, before[i] + before[i] / 20) << "before: " << before[i] << ", after: " << after;
    }
}

TEST_F(BoundedReads, APageOfRunsCostsTheSameHoweverFarBackItIs) {
    add_worker({.id = "task", .status = "active"});
    add_history("task", 0, 1000);
    std::vector<std::optional<std::string>> cursors = {std::nullopt};
    for (int page = 0; page < 30; ++page)
        cursors.push_back(MUST(query_worker_runs(db, "task", cursors.back(), std::nullopt)).next_cursor);
    ASSERT_TRUE(cursors.back().has_value());
    const auto page_work = [&](const std::optional<std::string>& cursor) {
        return work_of([&] { EXPECT_EQ(MUST(query_worker_runs(db, "task", cursor, std::nullopt)).runs.size(), 30u); });
    };
    const int64_t second = page_work(cursors[1]);
    EXPECT_LE(page_work(cursors[30]), second + second / 20);
}

}  // namespace
}  // namespace tovik::workers
