// One scheduler tick over 100,000 idle workers of which 8 are due: the resume pass over
// no waiting run, the due-worker query, and eight scheduled starts on the tick's
// connection, each a run row inserted with the worker's schedule kept on it in the
// start's own transaction (what the run engine writes to start a run, without opening a
// browser). Between iterations, out of the timing, the eight runs are removed and the
// workers made due again. A second figure is the scheduler's own share: the eight workers
// claimed and no run started; a third the tick with nothing due; a fourth what any
// operation pays for its new connection. The first figure is also timed against its floor
// in the same iterations: the statements the tick ran (on every connection it opened),
// each distinct one prepared once on one raw connection and run with its captured
// parameters in the transactions it ran them in (`floor_ms`, `ratio`). The plans of the
// tick's reads are printed first:
// each must search an index, never scan a table that grows with workers or runs.
//
// Goal: a tick with 8 due workers in 5 ms or less.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "large_store.h"
#include "statement_floor.h"
#include "runs/scheduled_run_rows.h"
#include "runs/scheduler/scheduler_tick.h"
#include "runs/scheduler/waiting_run_resume.h"
#include "store/sqlite/statement.h"
#include "program_settings.h"

namespace {

using namespace tovik;

constexpr int k_workers = 100'000;
constexpr int k_due = 8;
constexpr std::int64_t k_now = 1'780'000'000'000;

void fill_workers(store::Database& db) {
    MUST(db.execute("BEGIN"));
    auto insert = MUST(db.prepare(
        "INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, next_run_at, created_at, "
        "updated_at) VALUES (?1, ?1, 'Bench', 'active', 'daily', "
        "'{\"timezone\":\"Europe/Berlin\",\"time\":\"09:00\"}', "
        "?2, 1, 1)"));
    for (int i = 0; i < k_workers; ++i) {
        insert.reset();
        // Idle workers run later today or on a later day; the first k_due were due a minute ago.
        std::int64_t next_run_at = i < k_due ? k_now - 60'000 : k_now + 60'000 + (i % 10'000) * 60'000LL;
        MUST(insert.bind_all("worker_" + std::to_string(100'000 + i), next_run_at));
        MUST(insert.run());
    }
    MUST(db.execute("COMMIT"));
}

bench::LargeStore& scheduler_store() {
    static bench::LargeStore store("scheduler", fill_workers);
    return store;
}

Result<runs::RunStartAnswer> start_run_rows(store::Database& connection, const platform::shell::AppHandle&,
                                            std::string_view worker_id, std::int64_t scheduled_for, std::int64_t now) {
    TRY(runs::testing::insert_scheduled_run(connection, worker_id, scheduled_for, now));
    return runs::RunStartAnswer::started;
}

runs::SchedulerPasses bench_passes() {
    runs::SchedulerPasses passes = runs::program_scheduler_passes({}, {});
    passes.start_run = start_run_rows;
    return passes;
}

void make_due_again(const std::filesystem::path& path) {
    auto db = MUST(store::open_database_at(path, store::OpenMode::ReadWrite));
    MUST(
        db.execute_batch("BEGIN; DELETE FROM worker_runs; DELETE FROM activity_events; "
                         "UPDATE workers SET status='active', next_run_at=" +
                         std::to_string(k_now - 60'000) + " WHERE status='running'; COMMIT;"));
}

// The reads every tick makes: the due workers, a due worker's claim with its delayed
// start, the waiting runs to resume, and the check for agent permissions.
constexpr const char* k_tick_reads[][2] = {
    {"due workers",
     "SELECT w.id FROM workers w WHERE w.status='active' AND w.schedule_type!='manual' AND w.next_run_at IS NOT NULL "
     "AND w.next_run_at<=?1 AND NOT EXISTS(SELECT 1 FROM worker_schedule_retries d WHERE d.worker_id=w.id AND "
     "d.retry_at>?1) AND NOT EXISTS(SELECT 1 FROM worker_runs r WHERE r.worker_id=w.id AND r.status IN "
     "('running','paused','waiting','approval_required')) ORDER BY w.next_run_at,w.id"},
    {"claim of a due worker and its delayed start",
     "SELECT w.next_run_at,w.updated_at,w.active_plan_version_id,w.schedule_type,w.schedule_config,"
     "COALESCE(q.attempts,0) FROM workers w LEFT JOIN worker_schedule_retries q ON q.worker_id=w.id WHERE w.id=?1 "
     "AND w.status='active' AND w.schedule_type!='manual' AND w.next_run_at IS NOT NULL AND w.next_run_at<=?2 AND "
     "(q.retry_at IS NULL OR q.retry_at<=?2) AND NOT EXISTS(SELECT 1 FROM worker_runs r WHERE r.worker_id=w.id AND "
     "r.status IN ('running','paused','waiting','approval_required'))"},
    {"waiting runs",
     "SELECT id FROM worker_runs WHERE status='waiting' AND resume_at IS NOT NULL AND resume_at<=?1 ORDER BY "
     "resume_at,id LIMIT 16"},
    {"agent permissions", "SELECT EXISTS(SELECT 1 FROM workflow_agent_permissions)"},
};

void print_tick_query_plans(const std::filesystem::path& path) {
    static bool printed = false;
    if (printed)
        return;
    printed = true;
    auto db = MUST(store::open_database_at(path, store::OpenMode::ReadWrite));
    for (const auto& [name, sql] : k_tick_reads) {
        auto plan = MUST(db.prepare(std::string("EXPLAIN QUERY PLAN ") + sql));
        std::fprintf(stderr, "%s:\n", name);
        while (MUST(plan.step()))
            std::fprintf(stderr, "  %s\n", MUST(plan.row().text(3)).c_str());
    }
}

void tick_eight_due(benchmark::State& state, const runs::SchedulerPasses& passes) {
    const auto& path = scheduler_store().path();
    print_tick_query_plans(path);
    for (auto _ : state) {
        auto started = MUST(runs::run_scheduler_tick({}, k_now, passes));
        state.PauseTiming();
        if (started != k_due)
            state.SkipWithError("the tick did not start the eight due workers");
        make_due_again(path);
        state.ResumeTiming();
    }
}

void BM_TickWithEightDue(benchmark::State& state) { tick_eight_due(state, bench_passes()); }
BENCHMARK(BM_TickWithEightDue)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TickWithEightDue_AgainstFloor(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const auto& path = scheduler_store().path();
    const runs::SchedulerPasses passes = bench_passes();
    bench::StatementFloor floor(path, bench::capture_program_statements([&] {
                                    if (MUST(runs::run_scheduler_tick({}, k_now, passes)) != k_due)
                                        state.SkipWithError("the tick did not start the eight due workers");
                                }),
                                bench::FloorTransactions::as_captured);
    make_due_again(path);
    double tick_seconds = 0, floor_seconds = 0;
    std::string unused;
    for (auto _ : state) {
        if (state.error_occurred())
            break;
        const auto started = Clock::now();
        const int ticked = MUST(runs::run_scheduler_tick({}, k_now, passes));
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        if (ticked != k_due)
            state.SkipWithError("the tick did not start the eight due workers");
        make_due_again(path);
        const auto floor_started = Clock::now();
        benchmark::DoNotOptimize(floor.run(false, unused));
        floor_seconds += std::chrono::duration<double>(Clock::now() - floor_started).count();
        make_due_again(path);
        tick_seconds += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["floor_ms"] = floor_seconds * 1000 / static_cast<double>(state.iterations());
    state.counters["ratio"] = tick_seconds / floor_seconds;
    state.counters["statement_runs"] = static_cast<double>(floor.runs());
}
BENCHMARK(BM_TickWithEightDue_AgainstFloor)->Unit(benchmark::kMillisecond)->UseManualTime();

// The scheduler's own share of a tick with eight due: the resume list, the due-worker
// query and each worker's claiming transaction, with a run engine that starts nothing (a
// start declined without a message leaves the worker due for the next iteration).
void BM_TickWithEightDueClaimedOnly(benchmark::State& state) {
    scheduler_store();
    auto passes = runs::program_scheduler_passes({}, {});
    passes.start_run = [](store::Database&, const platform::shell::AppHandle&, std::string_view, std::int64_t,
                          std::int64_t) -> Result<runs::RunStartAnswer> { return runs::RunStartAnswer::declined; };
    for (auto _ : state)
        benchmark::DoNotOptimize(MUST(runs::run_scheduler_tick({}, k_now, passes)));
}
BENCHMARK(BM_TickWithEightDueClaimedOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TickWithNothingDue(benchmark::State& state) {
    scheduler_store();
    auto passes = bench_passes();
    for (auto _ : state)
        benchmark::DoNotOptimize(MUST(runs::run_scheduler_tick({}, k_now - 120'000, passes)));
}
BENCHMARK(BM_TickWithNothingDue)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {
// What every operation pays before its first statement: a new connection and the reading
// of the store's schema that its first prepared statement brings.
void BM_OpenConnectionAndPrepare(benchmark::State& state) {
    scheduler_store();
    for (auto _ : state) {
        auto connection = MUST(tovik::store::open_database());
        benchmark::DoNotOptimize(MUST(connection.prepare("SELECT 1 FROM workers WHERE id=?1")));
    }
}
BENCHMARK(BM_OpenConnectionAndPrepare)->Unit(benchmark::kMicrosecond)->UseRealTime();
}  // namespace
