// The run engine on local runs: 100 runs of 10 steps each through `run_worker` (every
// step run begun, checked and completed in its own immediate transaction, with the run's
// opening and closing transactions and its answer), against SQLite alone making the
// writes a step makes: begin, insert the step run, commit; begin, complete it (and save
// its result for a save step), commit.
//
// Figures: steps per second of each, and the time per step of the engine against the
// bare writes (the ratio of the two `us_per_step` counters).
//
// BM_LiveLocalRuns drives 100 browser-free live runs of 10 item steps (items made, then
// kept) the way the background drive does: the run, its step runs and its local session
// created in one transaction, then each step admitted as an attempt, executed in process,
// completed, and the run finished, with the run state published at each step to a
// headless shell.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sqlite3.h>
#include <unistd.h>

#include "platform/shell/application.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/headless/memory_clipboard.h"
#include "platform/shell/headless/recording_link_opener.h"
#include "runs/start/deterministic_run.h"
#include "runs/advance/live_run_advance.h"
#include "runs/advance/live_step_executor.h"
#include "runs/local/local_run_start.h"
#include "runs/step_runners.h"
#include "workers/definition/worker_queries.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "upgrade/upgrade_list.h"
#include "program_settings.h"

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
        auto folder = std::filesystem::temp_directory_path() / ("tovik_runs_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "app.tovik.desktop");
        ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
        path = folder / "app.tovik.desktop" / "tovik.sqlite";
        auto db = MUST(store::open_database_at(path, store::OpenMode::ReadWriteCreate));
        MUST(upgrade::migrate_database(db));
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

void BM_LocalRuns(benchmark::State& state) {
    RunStore::get();
    for (auto _ : state)
        for (int w = 0; w < k_runs; ++w)
            benchmark::DoNotOptimize(MUST(runs::run_worker(worker_id(w))));
    double steps = static_cast<double>(state.iterations()) * k_runs * k_steps;
    state.counters["steps_per_s"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
    state.counters["us_per_step"] =
        benchmark::Counter(steps / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LocalRuns)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

platform::shell::AppHandle headless_app() {
    static platform::shell::Application application = [] {
        return MUST(platform::shell::ApplicationBuilder(std::make_unique<platform::shell::headless::HeadlessShell>())
                        .key_value_store(std::make_unique<platform::shell::KeyValueStorePlugin>())
                        .link_opener(std::make_unique<platform::shell::headless::RecordingLinkOpener>())
                        .clipboard(std::make_unique<platform::shell::headless::MemoryClipboard>())
                        .build());
    }();
    return application.handle();
}

void BM_LiveLocalRuns(benchmark::State& state) {
    RunStore::get();
    auto app = headless_app();
    // The engine's step runners, installed as the program's start-up installs them.
    auto runners = std::make_shared<runs::StepRunners>();
    runs::register_run_engine_step_runners(*runners);
    runs::install_step_runners(std::move(runners));
    for (auto _ : state)
        for (int w = 0; w < k_runs; ++w) {
            auto db = MUST(store::open_database());
            auto steps = MUST(workers::load_worker_steps(db, live_worker_id(w)));
            runs::LiveRunRequest request;
            request.worker_id = live_worker_id(w);
            auto started = MUST(runs::start_local_run(db, std::nullopt, steps, request));
            MUST(runs::advance_live_run(app, started.runtime_id, started.run_id));
        }
    double steps = static_cast<double>(state.iterations()) * k_runs * k_steps;
    state.counters["steps_per_s"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
    state.counters["us_per_step"] =
        benchmark::Counter(steps / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LiveLocalRuns)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void run(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

void BM_BareStepWrites(benchmark::State& state) {
    auto& store = RunStore::get();
    sqlite3* db = nullptr;
    sqlite3_open_v2(store.path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 5000);
    run(db, "PRAGMA foreign_keys = ON");
    run(db, "INSERT OR IGNORE INTO worker_runs (id, worker_id, status, started_at, trigger_type, created_at) "
            "VALUES ('bare_run', 'worker_0', 'completed', 1, 'manual', 1)");
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* complete = nullptr;
    sqlite3_stmt* result = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, status, "
                       "started_at, step_type_snapshot, label_snapshot, config_json_snapshot) VALUES (?1, "
                       "'bare_run', 'worker_0_0', 0, 'running', 1, 'create_items', 'Step', '{}')",
                       -1, &insert, nullptr);
    sqlite3_prepare_v2(db,
                       "UPDATE worker_step_runs SET status='completed', completed_at=2, output_json='{}' WHERE "
                       "id=?1 AND status='running'",
                       -1, &complete, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO worker_results (id, worker_id, worker_run_id, title, content, metadata_json, "
                       "fingerprint, is_new, created_at) VALUES (?1, 'worker_0', 'bare_run', 'Found', 'An item', "
                       "'{}', 'worker_0:s', 1, 2)",
                       -1, &result, nullptr);
    long counter = 0;
    for (auto _ : state) {
        for (int s = 0; s < k_runs * k_steps; ++s) {
            std::string id = "bare_" + std::to_string(++counter);
            run(db, "BEGIN IMMEDIATE");
            sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            run(db, "COMMIT");
            run(db, "BEGIN IMMEDIATE");
            sqlite3_bind_text(complete, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(complete);
            sqlite3_reset(complete);
            if (s % 2 == 1) {
                sqlite3_bind_text(result, 1, id.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_step(result);
                sqlite3_reset(result);
            }
            run(db, "COMMIT");
        }
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(complete);
    sqlite3_finalize(result);
    sqlite3_close(db);
    double steps = static_cast<double>(state.iterations()) * k_runs * k_steps;
    state.counters["steps_per_s"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
    state.counters["us_per_step"] =
        benchmark::Counter(steps / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareStepWrites)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace
