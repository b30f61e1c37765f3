// The run engine on local runs: 100 runs of 10 steps each through `run_worker` (every
// step run begun, checked and completed in its own immediate transaction, with the run's
// opening and closing transactions and its answer), against SQLite alone making the
// writes a step makes: begin, insert the step run, commit; begin, complete it (and save
// its result for a save step), commit.
//
// Figures: steps per second of each and the time per step; the engine's rows also make the
// bare writes of as many steps in each iteration and give their time per step
// (`floor_us_per_step`) and the ratio of the two.
//
// BM_LiveLocalRuns drives 100 browser-free live runs of 10 item steps (items made, then
// kept) the way the background drive does: the run, its step runs and its local session
// created in one transaction, then each step admitted as an attempt, executed in process,
// completed, and the run finished, with the run state published at each step to a
// headless shell.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <string>

#include <sqlite3.h>
#include <unistd.h>

#include "runs/start/deterministic_run.h"
#include "runs/advance/live_run_advance.h"
#include "runs/advance/live_step_executor.h"
#include "runs/local/local_run_start.h"
#include "runs/step_runners.h"
#include "workers/definition/worker_queries.h"
#include "workers/plans/plan_run_check.h"
#include "store/sqlite/statement.h"
#include "program_settings.h"
#include "run_bench_store.h"

namespace {

using namespace tovik;

constexpr int k_runs = 100;
constexpr int k_steps = 10;

std::string worker_id(int i) { return "worker_" + std::to_string(i); }
std::string live_worker_id(int i) { return "live_worker_" + std::to_string(i); }

// A data directory of its own with k_runs workers of k_steps local steps each: item
// steps and save steps in turn.
class RunStore {
public:
    static RunStore& get() {
        static RunStore store;
        return store;
    }
    std::filesystem::path path;

private:
    RunStore() {
        auto db = bench::new_run_bench_store("tovik_runs_bench", path);
        MUST(db.execute("BEGIN"));
        for (int w = 0; w < k_runs; ++w) {
            auto worker = MUST(db.prepare("INSERT INTO workers (id, name, purpose, status, schedule_type, "
                                          "schedule_config, created_at, updated_at) VALUES (?1, ?1, 'Bench', "
                                          "'active', 'manual', '{}', 1, 1)"));
            MUST(worker.bind_all(worker_id(w)));
            MUST(worker.run());
            for (int s = 0; s < k_steps; ++s) {
                bool save = s % 2 == 1;
                auto step = MUST(db.prepare("INSERT INTO worker_steps (id, worker_id, position, step_type, label, "
                                            "config_json, is_enabled, created_at, updated_at) VALUES (?1, ?2, ?3, "
                                            "?4, 'Step', ?5, 1, 1, 1)"));
                MUST(step.bind_all(worker_id(w) + "_" + std::to_string(s), worker_id(w), s,
                                   save ? "save_result" : "create_items",
                                   save ? R"({"title":"Found","content":"An item"})" : R"({"items":[{"title":"A"}]})"));
                MUST(step.run());
            }
            auto live = MUST(db.prepare("INSERT INTO workers (id, name, purpose, status, schedule_type, "
                                        "schedule_config, created_at, updated_at) VALUES (?1, ?1, 'Bench', "
                                        "'active', 'manual', '{}', 1, 1)"));
            MUST(live.bind_all(live_worker_id(w)));
            MUST(live.run());
            for (int s = 0; s < k_steps; ++s) {
                auto step = MUST(db.prepare("INSERT INTO worker_steps (id, worker_id, position, step_type, label, "
                                            "config_json, is_enabled, created_at, updated_at) VALUES (?1, ?2, ?3, "
                                            "?4, 'Step', ?5, 1, 1, 1)"));
                MUST(step.bind_all(live_worker_id(w) + "_" + std::to_string(s), live_worker_id(w), s,
                                   s == 0 ? "create_items" : "limit_items",
                                   s == 0 ? R"({"items":[{"title":"A"},{"title":"B"}]})" : R"({"maximum":1})"));
                MUST(step.run());
            }
        }
        MUST(db.execute("COMMIT"));
    }
};

void run(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// SQLite alone making the writes of a step on its own raw connection: begin, insert the
// step run, commit; begin, complete it (and save a result for every second step), commit.
class BareStepWrites {
public:
    explicit BareStepWrites(const std::filesystem::path& path) {
        sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(m_db, 5000);
        run(m_db, "PRAGMA foreign_keys = ON");
        run(m_db, "INSERT OR IGNORE INTO worker_runs (id, worker_id, status, started_at, trigger_type, created_at) "
                  "VALUES ('bare_run', 'worker_0', 'completed', 1, 'manual', 1)");
        sqlite3_prepare_v2(m_db,
                           "INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, status, "
                           "started_at, step_type_snapshot, label_snapshot, config_json_snapshot) VALUES (?1, "
                           "'bare_run', 'worker_0_0', 0, 'running', 1, 'create_items', 'Step', '{}')",
                           -1, &m_insert, nullptr);
        sqlite3_prepare_v2(m_db,
                           "UPDATE worker_step_runs SET status='completed', completed_at=2, output_json='{}' WHERE "
                           "id=?1 AND status='running'",
                           -1, &m_complete, nullptr);
        sqlite3_prepare_v2(m_db,
                           "INSERT INTO worker_results (id, worker_id, worker_run_id, title, content, metadata_json, "
                           "fingerprint, is_new, created_at) VALUES (?1, 'worker_0', 'bare_run', 'Found', 'An item', "
                           "'{}', 'worker_0:s', 1, 2)",
                           -1, &m_result, nullptr);
    }
    ~BareStepWrites() {
        sqlite3_finalize(m_insert);
        sqlite3_finalize(m_complete);
        sqlite3_finalize(m_result);
        sqlite3_close(m_db);
    }
    BareStepWrites(const BareStepWrites&) = delete;
    BareStepWrites& operator=(const BareStepWrites&) = delete;

    void write_steps(int count) {
        for (int s = 0; s < count; ++s) {
            // Numbered across every instance: the store keeps what an earlier one wrote.
            static long written = 0;
            std::string id = "bare_" + std::to_string(++written);
            run(m_db, "BEGIN IMMEDIATE");
            sqlite3_bind_text(m_insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(m_insert);
            sqlite3_reset(m_insert);
            run(m_db, "COMMIT");
            run(m_db, "BEGIN IMMEDIATE");
            sqlite3_bind_text(m_complete, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(m_complete);
            sqlite3_reset(m_complete);
            if (s % 2 == 1) {
                sqlite3_bind_text(m_result, 1, id.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_step(m_result);
                sqlite3_reset(m_result);
            }
            run(m_db, "COMMIT");
        }
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_complete = nullptr;
    sqlite3_stmt* m_result = nullptr;
};

// Times `runs` (k_runs runs of k_steps steps) and, after it in each iteration, the bare
// writes of as many steps; the iteration's time is the engine's. `us_per_step` is the
// engine's time per step, `floor_us_per_step` the bare writes', `ratio` the one over the
// other.
void time_against_bare_writes(benchmark::State& state, const std::function<void()>& runs) {
    using Clock = std::chrono::steady_clock;
    BareStepWrites bare(RunStore::get().path);
    double engine_seconds = 0, floor_seconds = 0;
    for (auto _ : state) {
        const auto started = Clock::now();
        runs();
        const auto ended = Clock::now();
        bare.write_steps(k_runs * k_steps);
        floor_seconds += std::chrono::duration<double>(Clock::now() - ended).count();
        const double seconds = std::chrono::duration<double>(ended - started).count();
        engine_seconds += seconds;
        state.SetIterationTime(seconds);
    }
    const double steps = static_cast<double>(state.iterations()) * k_runs * k_steps;
    state.counters["steps_per_s"] = steps / engine_seconds;
    state.counters["us_per_step"] = engine_seconds * 1e6 / steps;
    state.counters["floor_us_per_step"] = floor_seconds * 1e6 / steps;
    state.counters["ratio"] = engine_seconds / floor_seconds;
}

void BM_LocalRuns(benchmark::State& state) {
    time_against_bare_writes(state, [] {
        for (int w = 0; w < k_runs; ++w)
            benchmark::DoNotOptimize(MUST(runs::run_worker(worker_id(w))));
    });
}
BENCHMARK(BM_LocalRuns)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseManualTime();

void BM_LiveLocalRuns(benchmark::State& state) {
    RunStore::get();
    auto app = bench::headless_app();
    // The engine's step runners, installed as the program's start-up installs them.
    auto runners = std::make_shared<runs::StepRunners>();
    runs::register_run_engine_step_runners(*runners);
    runs::install_step_runners(std::move(runners));
    time_against_bare_writes(state, [&] {
        for (int w = 0; w < k_runs; ++w) {
            auto db = MUST(store::open_database());
            auto steps = MUST(workers::load_worker_steps(db, live_worker_id(w)));
            runs::LiveRunRequest request;
            request.worker_id = live_worker_id(w);
            auto started = MUST(runs::start_local_run(db, workers::VerifiedRunPlan{}, steps, request));
            MUST(runs::advance_live_run(app, started.runtime_id, started.run_id));
        }
    });
}
BENCHMARK(BM_LiveLocalRuns)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseManualTime();

void BM_BareStepWrites(benchmark::State& state) {
    BareStepWrites bare(RunStore::get().path);
    for (auto _ : state)
        bare.write_steps(k_runs * k_steps);
    double steps = static_cast<double>(state.iterations()) * k_runs * k_steps;
    state.counters["steps_per_s"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
    state.counters["us_per_step"] =
        benchmark::Counter(steps / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareStepWrites)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace
