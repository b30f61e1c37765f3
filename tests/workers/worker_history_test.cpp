// A worker's run history as its pages read it: pages that follow their cursor, and the
// listings narrowed to one run or to the runs of its workflow execution.

#include "items/results/worker_results.h"
#include "workers/views/worker_history.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "workers/worker_test_support.h"

namespace tovik::workers {
namespace {

using testing::RunRow;

// Calls the history queries directly on the fixture's database and compares the ids they return,
// in order, with lists worked out by hand. Runs of a second worker lie beside those of w1
// throughout, often with the same start times, so a query that forgot its worker would show
// foreign ids. The first test follows cursors from page to page, the second narrows runs, step
// runs, attempts and results by one filter, and the third holds the listings made for a page
// against the listings made for the whole worker. This helper keeps the order of the runs, so
// comparing its result checks sorting as well as membership.
std::vector<std::string> run_ids(const std::vector<records::WorkerRun>& runs) {
    std::vector<std::string> ids;
    for (const records::WorkerRun& run : runs)
        ids.push_back(run.id);
    return ids;
}

class WorkerHistory : public testing::WorkerStore {};

TEST_F(WorkerHistory, PagesFollowTheirCursorAndBreakEqualStartsById) {
    add_worker({.id = "w1"});
    add_worker({.id = "w2"});
    std::vector<std::string> newest_first;
    // Counts down so that newest_first is filled in the order the pages should have: r64 first,
    // r00 last, 65 runs in all.
    for (int i = 64; i >= 0; --i) {
        char id[8];
        // Two digits keep text order equal to number order. Without the padding r5 would sort
        // after r34, and breaking ties by id would no longer match the countdown.
        std::snprintf(id, sizeof id, "r%02d", i);
        // r34 and r35 start together and straddle the end of the first page.
        add_run({.id = id, .worker_id = "w1", .started_at = i == 34 ? 135 : 100 + i});
        add_run({.id = std::string("other_") + id, .worker_id = "w2", .started_at = 100 + i});
        newest_first.push_back(id);
    }

    WorkerRunPage first = MUST(query_worker_runs(db, "w1", std::nullopt, std::nullopt));
    // Page one is r64 to r35. r34 starts at the same time, 135, and comes after r35 because the
    // greater id goes first.
    EXPECT_EQ(first.next_cursor, "r35");
    WorkerRunPage second = MUST(query_worker_runs(db, "w1", first.next_cursor, std::nullopt));
    // Page two has to begin with r34, whose start equals the cursor's. A page that took only
    // earlier starts would lose it, and its 30 runs would then end at r04 instead of r05.
    EXPECT_EQ(second.next_cursor, "r05");
    WorkerRunPage third = MUST(query_worker_runs(db, "w1", second.next_cursor, std::nullopt));
    // Five runs, r04 to r00, are left for the third page, so nothing follows it.
    EXPECT_EQ(third.next_cursor, std::nullopt);
    std::vector<std::string> listed = run_ids(first.runs);
    for (const WorkerRunPage* page : {&second, &third}) {
        std::vector<std::string> ids = run_ids(page->runs);
        listed.insert(listed.end(), ids.begin(), ids.end());
    }
    // Equality over all three pages rules out a run that is skipped, repeated at a page border or
    // taken from w2.
    EXPECT_EQ(listed, newest_first);

    // A cursor that names another worker's run starts no page.
    WorkerRunPage foreign = MUST(query_worker_runs(db, "w1", std::string("other_r40"), std::nullopt));
    EXPECT_TRUE(foreign.runs.empty());
    EXPECT_EQ(foreign.next_cursor, std::nullopt);
}

TEST_F(WorkerHistory, ARunFilterNarrowsEveryListingToTheRunsOfItsExecution) {
    add_worker({.id = "w1"});
    add_worker({.id = "w2"});
    // Runs a and b share execution x, c has none, and d is alone in y. Run e also belongs to x but
    // to the other worker.
    const struct {
        const char* id;
        const char* worker;
        const char* execution;
        int64_t started_at;
    } runs[] = {{"a", "w1", "x", 1}, {"b", "w1", "x", 2}, {"c", "w1", nullptr, 3}, {"d", "w1", "y", 4},
                {"e", "w2", "x", 5}};
    for (const auto& run : runs) {
        add_run({.id = run.id, .worker_id = run.worker, .started_at = run.started_at});
        if (run.execution)
            sql("UPDATE worker_runs SET workflow_execution_id=?2 WHERE id=?1", run.id, run.execution);
        add_step_run(std::string("step_") + run.id, run.id, "s", 0, "completed");
        sql("INSERT INTO worker_step_attempts (id, worker_step_run_id, worker_run_id, attempt_number, status, "
            "started_at, created_at) VALUES (?1, ?2, ?3, 1, 'completed', 1, 1)",
            std::string("attempt_") + run.id, std::string("step_") + run.id, run.id);
        // The result takes its run's start as its time, so newest result first is the same order
        // as newest run first.
        add_result(std::string("result_") + run.id, run.worker, run.id, run.started_at);
    }

    // A filter may be a run id or an execution id. Run a leads to x and brings b along, c stands
    // for itself, and e finds nothing for w1 even though its execution x also holds runs of w1.
    const struct {
        std::optional<std::string> filter;
        std::vector<std::string> runs;  // newest first
    } cases[] = {
        {std::nullopt, {"d", "c", "b", "a"}},
        {"a", {"b", "a"}},
        {"x", {"b", "a"}},
        {"c", {"c"}},
        {"e", {}},  // another worker's run
        {"unknown", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter.value_or("no filter"));
        WorkerRunPage page = MUST(query_worker_runs(db, "w1", std::nullopt, c.filter));
        EXPECT_EQ(run_ids(page.runs), c.runs);
        EXPECT_EQ(page.next_cursor, std::nullopt);
        // There is one step run, one attempt and one result to a run, so the run ids gathered from
        // each listing must equal the run list itself, order included. The attempts all start at
        // 1, so their own start times cannot supply that order.
        std::vector<std::string> step_runs, attempts, results;
        for (const records::WorkerStepRun& step_run : MUST(load_worker_step_runs(db, "w1", c.filter)))
            step_runs.push_back(step_run.worker_run_id);
        for (const records::WorkerStepAttempt& attempt : MUST(load_worker_step_attempts(db, "w1", c.filter)))
            attempts.push_back(attempt.worker_run_id);
        for (const records::WorkerResult& result : MUST(items::query_worker_results(db, "w1", -1, c.filter)))
            results.push_back(result.worker_run_id);
        EXPECT_EQ(step_runs, c.runs);
        EXPECT_EQ(attempts, c.runs);
        EXPECT_EQ(results, c.runs);
    }
}

TEST_F(WorkerHistory, ThePageListingsHoldTheRecordsOfItsRunsAsTheWorkerListingsDid) {
    add_worker({.id = "w1"});
    add_worker({.id = "w2"});
    // 3 steps a run leave the worker listings room for older runs' records; 12 fill their
    // limits (300 step runs, 600 attempts) within the page's 30 runs.
    for (int steps : {3, 12}) {
        SCOPED_TRACE(std::to_string(steps) + " steps a run");
        // The second pass uses ids such as r00_s0 again, so it relies on step runs and attempts
        // going away with their runs.
        sql("DELETE FROM worker_runs");
        for (int i = 0; i < 40; ++i) {
            char id[8];
            std::snprintf(id, sizeof id, "r%02d", i);
            add_run({.id = id, .worker_id = "w1", .started_at = 100 + i});
            add_run({.id = std::string("other_") + id, .worker_id = "w2", .started_at = 100 + i});
            for (int step = 0; step < steps; ++step) {
                const std::string step_run = std::string(id) + "_s" + std::to_string(step);
                // The number falls as the id rises: with 3 steps, s0 gets 3, s1 gets 2 and s2 gets
                // 1. An order by one can then not pass for an order by the other.
                add_step_run(step_run, id, "s", steps - step, "completed");
                // Start times are distinct within a run, 1 and 2 for s0, 3 and 4 for s1, and
                // repeat from run to run.
                for (int attempt = 1; attempt <= 2; ++attempt)
                    sql("INSERT INTO worker_step_attempts (id, worker_step_run_id, worker_run_id, attempt_number, "
                        "status, started_at, created_at) VALUES (?1, ?2, ?3, ?4, 'failed', ?5, 1)",
                        step_run + "_a" + std::to_string(attempt), step_run, std::string(id), attempt,
                        step * 2 + attempt);
            }
        }
        WorkerRunPage page = MUST(query_worker_runs(db, "w1", std::nullopt, std::nullopt));
        ASSERT_EQ(page.runs.size(), 30u);
        std::set<std::string> shown;
        for (const records::WorkerRun& run : page.runs)
            shown.insert(run.id);

        // The worker listings' records of the shown runs, in their order, are the page's.
        auto described = [&](const auto& records, bool only_shown) {
            // Step runs and attempts both have the four fields used here, so one generic lambda
            // serves both. The lines keep the order of the records, which makes the comparisons
            // below sensitive to order.
            std::vector<std::string> lines;
            for (const auto& record : records)
                if (!only_shown || shown.contains(record.worker_run_id))
                    lines.push_back(record.id + " " + record.worker_run_id + " " + record.status + " " +
                                    std::to_string(record.started_at));
            return lines;
        };
        auto page_step_runs = MUST(load_step_runs_of_page(db, "w1", page));
        auto page_attempts = MUST(load_step_attempts_of_page(db, "w1", page));
        EXPECT_EQ(described(page_step_runs, false),
                  described(MUST(load_worker_step_runs(db, "w1", std::nullopt)), true));
        EXPECT_EQ(described(page_attempts, false),
                  described(MUST(load_worker_step_attempts(db, "w1", std::nullopt)), true));
        // Filtering by the shown runs must take nothing away, so the page's listings hold no
        // record of a run outside the page.
        EXPECT_EQ(described(page_step_runs, true), described(page_step_runs, false));
        EXPECT_EQ(described(page_attempts, true), described(page_attempts, false));
        // Keeps the comparisons from passing on empty lists, and pins the limits: 3 steps give 90
        // step runs and 180 attempts, while 12 steps would give 360 and 720 and are cut to 300 and
        // 600.
        EXPECT_EQ(page_step_runs.size(), std::min<size_t>(300, 30u * steps));
        EXPECT_EQ(page_attempts.size(), std::min<size_t>(600, 60u * steps));
    }
    // A page without runs yields no records, although the store still holds those of the last
    // pass; it must not be read as a missing filter.
    EXPECT_TRUE(MUST(load_step_runs_of_page(db, "w1", WorkerRunPage{})).empty());
    EXPECT_TRUE(MUST(load_step_attempts_of_page(db, "w1", WorkerRunPage{})).empty());
}

}  // namespace
}  // namespace tovik::workers
