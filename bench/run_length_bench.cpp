// Local runs of 500, 2,000 and 10,000 steps (items made by the first step, then kept by
// a limit step after step), to show whether a step's cost depends on how many steps came
// before it in its run:
//
// - BM_LiveRunOfLength drives a browser-free live run the way the background drive does
//   (the run, its step runs and its local session created in one transaction, then each
//   step admitted as an attempt, carried out in process and completed, and the run
//   finished, its state published at each step to a headless shell);
// - BM_CheckRunOfLength runs the same task through `run_worker`, which checks and
//   completes each step in transactions of its own.
//
// Figures: `us_per_step`, the run's time over its steps, `statements_per_step` and
// `immediate_per_step` (the statements the run ran, triggers' aside, and its "BEGIN
// IMMEDIATE" among them, over its steps; `rollbacks_per_step` the transactions it rolled
// back), and `commits_per_step`, that time over one durable commit on the same store (`commit_us`: a step run's worth of row inserted
// in its own immediate transaction, timed over 100 commits just before and 100 just after
// each run, so that a disk whose speed drifts while others use it weighs on the floor as it
// weighed on the run). A run's time includes
// its start and its finish (`start_ms` gives a live run's start alone: its plan checked and
// its step runs written); each run is a new one on a store that keeps the earlier ones.
//
// TOVIK_BENCH_FLUSH_WAIT_US=n lengthens every flush of the store by n microseconds
// (slower_flush_disk.h), runs and floor alike, to show the same figures on a disk whose
// flush waits longer than this machine's (`flush_wait_us` reports it).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <sqlite3.h>
#include <unistd.h>

#include "app/program_services.h"
#include "runs/advance/live_run_advance.h"
#include "runs/local/local_run_start.h"
#include "runs/start/deterministic_run.h"
#include "store/row_readers/row_readers.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "workers/definition/worker_queries.h"
#include "workers/plans/plan_run_check.h"
#include "workers/plans/plan_versions.h"
#include "program_settings.h"
#include "run_bench_store.h"
#include "slower_flush_disk.h"

namespace {

using namespace tovik;

constexpr int k_lengths[] = {500, 2'000, 10'000};

// The statements that connections of the process run while a run is timed, counted
// through SQLite's trace on every connection opened (sqlite3_auto_extension), so that the
// store's own pool needs no hook of the bench's.
struct StatementCounts {
    std::atomic<bool> counting{false};
    std::atomic<std::int64_t> statements{0};
    std::atomic<std::int64_t> immediate{0};
    std::atomic<std::int64_t> rollbacks{0};
};

StatementCounts g_counts;

bool starts_with_word(std::string_view sql, std::string_view word) {
    if (sql.size() < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(sql[i])) != word[i])
            return false;
    return true;
}

int count_statement(unsigned, void*, void*, void* text) {
    if (!g_counts.counting.load(std::memory_order_relaxed))
        return 0;
    const std::string_view sql(static_cast<const char*>(text));
    // A trigger's program is traced as "-- TRIGGER name": part of the statement that fired it.
    if (sql.starts_with("--"))
        return 0;
    g_counts.statements.fetch_add(1, std::memory_order_relaxed);
    if (starts_with_word(sql, "BEGIN IMMEDIATE"))
        g_counts.immediate.fetch_add(1, std::memory_order_relaxed);
    else if (starts_with_word(sql, "ROLLBACK"))
        g_counts.rollbacks.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int trace_new_connection(sqlite3* connection, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(connection, SQLITE_TRACE_STMT, count_statement, nullptr);
    return SQLITE_OK;
}

std::string live_worker_id(std::int64_t steps) { return "live_" + std::to_string(steps); }
std::string check_worker_id(std::int64_t steps) { return "check_" + std::to_string(steps); }

void add_worker(store::Database& db, const std::string& id, int steps) {
    auto worker = MUST(db.prepare("INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, "
                                  "created_at, updated_at) VALUES (?1, ?1, 'Bench', 'active', 'manual', '{}', 1, 1)"));
    MUST(worker.bind_all(id));
    MUST(worker.run());
    auto step = MUST(db.prepare("INSERT INTO worker_steps (id, worker_id, position, step_type, label, config_json, "
                                "is_enabled, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 'Step', ?5, 1, 1, 1)"));
    for (int s = 0; s < steps; ++s) {
        MUST(step.bind_all(id + "_" + std::to_string(s), id, s, s == 0 ? "create_items" : "limit_items",
                           s == 0 ? R"({"items":[{"title":"A"},{"title":"B"}]})" : R"({"maximum":1})"));
        MUST(step.run());
        step.reset();
    }
}

// A data directory of its own with, for each length, one task for the live runs and one
// for `run_worker`.
class RunLengthStore {
public:
    static RunLengthStore& get() {
        static RunLengthStore store;
        return store;
    }
    std::filesystem::path path;

    // The time of one durable commit on the store now: an immediate transaction inserting
    // a row of a step run's size, committed as the program commits (the store's own journal
    // and synchronous settings), on a raw connection, timed over `commits` of them. Timed
    // after each run, so that a disk that others use at the time weighs on both alike.
    double time_durable_commit(int commits) const {
        using Clock = std::chrono::steady_clock;
        sqlite3* raw = nullptr;
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(raw, 5000);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(raw, "INSERT INTO bench_commits (body) VALUES (printf('%.200c', 'x'))", -1, &insert,
                           nullptr);
        const auto started = Clock::now();
        for (int i = 0; i < commits; ++i) {
            sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        sqlite3_finalize(insert);
        sqlite3_close(raw);
        return seconds * 1e6 / commits;
    }

private:
    RunLengthStore() {
        bench::slower_flush_wait_us();
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(trace_new_connection));
        auto db = bench::new_run_bench_store("tovik_run_length_bench", path);
        MUST(db.execute("BEGIN"));
        for (int steps : k_lengths) {
            add_worker(db, live_worker_id(steps), steps);
            add_worker(db, check_worker_id(steps), steps);
        }
        MUST(db.execute("CREATE TABLE bench_commits (id INTEGER PRIMARY KEY, body TEXT)"));
        MUST(db.execute("COMMIT"));
        // Each live task gets its first plan version as its first start gives it one, so its
        // runs carry their plan as a started task's runs do.
        for (int steps : k_lengths) {
            auto worker = MUST(workers::query_worker_summary(db, live_worker_id(steps)));
            MUST(workers::ensure_active_plan_version(db, *worker));
        }
    }
};

// The runs' time, their statements and the commit times sampled around each of them.
struct RunTimes {
    double seconds = 0;
    double commit_us = 0;
    double commit_before_us = 0;
    std::int64_t statements = 0;
    std::int64_t immediate = 0;
    std::int64_t rollbacks = 0;

    // The floor just before a run, then the run's statements counted from zero.
    void before_run() {
        commit_before_us = RunLengthStore::get().time_durable_commit(100);
        g_counts.statements = 0;
        g_counts.immediate = 0;
        g_counts.rollbacks = 0;
        g_counts.counting = true;
    }
    void add(double run_seconds) {
        g_counts.counting = false;
        statements += g_counts.statements;
        immediate += g_counts.immediate;
        rollbacks += g_counts.rollbacks;
        seconds += run_seconds;
        commit_us += (commit_before_us + RunLengthStore::get().time_durable_commit(100)) / 2;
    }
};

void report_per_step(benchmark::State& state, const RunTimes& times) {
    const double runs = static_cast<double>(state.iterations());
    const double us_per_step = times.seconds * 1e6 / (runs * static_cast<double>(state.range(0)));
    const double commit_us = times.commit_us / runs;
    state.counters["us_per_step"] = us_per_step;
    state.counters["commit_us"] = commit_us;
    state.counters["commits_per_step"] = us_per_step / commit_us;
    const double steps = runs * static_cast<double>(state.range(0));
    state.counters["statements_per_step"] = static_cast<double>(times.statements) / steps;
    state.counters["immediate_per_step"] = static_cast<double>(times.immediate) / steps;
    state.counters["rollbacks_per_step"] = static_cast<double>(times.rollbacks) / steps;
    state.counters["flush_wait_us"] = static_cast<double>(bench::slower_flush_wait_us());
}

void BM_LiveRunOfLength(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    RunLengthStore::get();
    // The step runners and the browser's run services, as the program's start-up installs them.
    app::start_program_services();
    auto shell = bench::headless_app();
    const std::string worker = live_worker_id(state.range(0));
    RunTimes times;
    double start_seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        times.before_run();
        state.ResumeTiming();
        const auto started = Clock::now();
        auto db = MUST(store::open_database());
        // What `start_live_worker` reads and starts for a browser-free task, the advance
        // then carried on this thread rather than handed to the blocking pool.
        auto steps = MUST(workers::load_worker_steps(db, worker));
        auto plan = MUST(workers::verify_active_plan_for_run(db, worker, steps));
        runs::LiveRunRequest request;
        request.worker_id = worker;
        auto run = MUST(runs::start_local_run(db, plan, steps, request));
        const auto advanced = Clock::now();
        MUST(runs::advance_live_run(shell, run.runtime_id, run.run_id));
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        auto status = MUST(store::query_row(db, "SELECT status FROM worker_runs WHERE id=?1", store::read_text_row,
                                            run.run_id));
        if (status != std::optional<std::string>("completed"))
            state.SkipWithError("The live run did not complete.");
        start_seconds += std::chrono::duration<double>(advanced - started).count();
        state.SetIterationTime(seconds);
        state.PauseTiming();
        times.add(seconds);
        state.ResumeTiming();
    }
    report_per_step(state, times);
    state.counters["start_ms"] = start_seconds * 1e3 / static_cast<double>(state.iterations());
}

void BM_CheckRunOfLength(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    RunLengthStore::get();
    const std::string worker = check_worker_id(state.range(0));
    RunTimes times;
    for (auto _ : state) {
        state.PauseTiming();
        times.before_run();
        state.ResumeTiming();
        const auto started = Clock::now();
        benchmark::DoNotOptimize(MUST(runs::run_worker(worker)));
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        state.SetIterationTime(seconds);
        state.PauseTiming();
        times.add(seconds);
        state.ResumeTiming();
    }
    report_per_step(state, times);
}

void lengths(benchmark::internal::Benchmark* benchmark) {
    for (int steps : k_lengths)
        benchmark->Arg(steps);
}

BENCHMARK(BM_LiveRunOfLength)->Apply(lengths)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseManualTime();
BENCHMARK(BM_CheckRunOfLength)->Apply(lengths)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseManualTime();

}  // namespace
