// The task list and the task page on a large store: `list_workers` and `get_worker` on
// 10,000 workers, each with 10 steps and 20 runs, against SQLite alone running the very
// statements those commands run (captured with sqlite3_trace_v2, parameters expanded).
//
// Three figures per command:
//   Command     the dispatcher call as the page makes it: a new connection, the reads
//               and the JSON answer;
//   Work        the reads alone on an open connection, records built, no JSON;
//   SqliteOnly  a new raw connection (same busy timeout and pragma), then each captured
//               statement prepared, stepped to the end with every column fetched once,
//               and finalised.
// The ratios Command/SqliteOnly and Work/SqliteOnly (without the connection) are what
// the figures are for.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "large_store.h"
#include "store/connection.h"
#include "store/statement.h"
#include "store/transaction.h"
#include "upgrade/upgrade_list.h"
#include "workers/commands.h"
#include "workers/worker_detail.h"
#include "workers/worker_queries.h"

namespace {

using namespace tovik;

constexpr int k_workers = 10'000;
constexpr int k_steps = 10;
constexpr int k_runs = 20;
const std::string k_page_worker = "worker_05000";

std::string worker_id(int i) {
    char id[32];
    std::snprintf(id, sizeof id, "worker_%05d", i);
    return id;
}

void fill(store::Database& db) {
    auto transaction = MUST(store::Transaction::begin(db, store::TransactionKind::Immediate));
    auto worker = MUST(db.prepare(
        "INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, next_run_at, last_run_at, "
        "created_at, updated_at) VALUES (?1, ?2, 'Watches a site', ?3, 'daily', '{\"time\":\"09:00\"}', ?4, ?5, 1, ?6)"));
    auto step = MUST(db.prepare(
        "INSERT INTO worker_steps (id, worker_id, position, step_type, label, config_json, is_enabled, created_at, "
        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, 1, 1)"));
    auto run = MUST(db.prepare(
        "INSERT INTO worker_runs (id, worker_id, status, started_at, completed_at, trigger_type, execution_mode, "
        "created_at) VALUES (?1, ?2, ?3, ?4, ?5, 'scheduled', 'live', ?4)"));
    const char* statuses[] = {"active", "paused", "draft", "failed", "needs_attention", "active", "active"};
    for (int w = 0; w < k_workers; ++w) {
        const std::string id = worker_id(w);
        worker.reset();
        MUST(worker.bind_all(id, "Watcher " + std::to_string(w), statuses[w % 7], 2'000'000'000'000 + w,
                             1'700'000'000'000 + w, 1'000'000 + w));
        MUST(worker.run());
        for (int s = 0; s < k_steps; ++s) {
            const bool open = s == 0;
            step.reset();
            MUST(step.bind_all(id + "_step_" + std::to_string(s), id, s, open ? "open_page" : "wait",
                               open ? "Open the site" : "Pause " + std::to_string(s),
                               open ? R"({"url":"https://example.com/"})" : R"({"milliseconds":100})"));
            MUST(step.run());
        }
        for (int r = 0; r < k_runs; ++r) {
            const int64_t started = 1'600'000'000'000 + int64_t{w} * 100 + r;
            run.reset();
            MUST(run.bind_all(id + "_run_" + std::to_string(r), id, r % 5 == 4 ? "failed" : "completed", started,
                              started + 50));
            MUST(run.run());
        }
    }
    MUST(transaction.commit());
}

// The data directory with its filled store, made once for every benchmark of the program.
const bench::LargeStore& large_store() {
    static const bench::LargeStore store("workers", fill);
    return store;
}

const ipc::CommandTable& commands() {
    static const ipc::CommandTable table = [] {
        ipc::CommandTable table;
        workers::register_commands(table);
        return table;
    }();
    return table;
}

void call(benchmark::State& state, const char* command, const char* body) {
    auto test_call = ipc::testing::make_call("workspace-shell", "tovik://localhost/index.html", command, body);
    commands().dispatch_command(test_call.call);
    if (test_call.answer->kind != platform::shell::AnswerKind::Success)
        state.SkipWithError(test_call.answer->describe().c_str());
    benchmark::DoNotOptimize(test_call.answer->value);
}

// The page worker's first plan is written by its first detail; every figure reads the
// worker as it stands after that.
void prepare_page_worker() {
    static const bool prepared = [] {
        auto db = MUST(store::open_database_at(large_store().path(), store::OpenMode::ReadWrite));
        MUST(workers::load_worker_detail(db, k_page_worker));
        return true;
    }();
    (void)prepared;
}

void BM_ListWorkers_Command(benchmark::State& state) {
    large_store();
    for (auto _ : state)
        call(state, "list_workers", R"({"status":null})");
}

void BM_ListWorkers_Work(benchmark::State& state) {
    auto db = MUST(store::open_database_at(large_store().path(), store::OpenMode::ReadWrite));
    for (auto _ : state)
        benchmark::DoNotOptimize(MUST(workers::query_worker_summaries(db, std::nullopt)));
}

std::vector<std::string> list_statements() {
    return bench::captured_statements(large_store().path(), [](store::Database& db) { MUST(workers::query_worker_summaries(db, std::nullopt)); });
}

void BM_ListWorkers_SqliteOnly(benchmark::State& state) { bench::replay_on_new_connections(state, large_store().path(), list_statements()); }
void BM_ListWorkers_SqliteOnlyOpen(benchmark::State& state) { bench::replay_on_open_connection(state, large_store().path(), list_statements()); }

void BM_GetWorker_Command(benchmark::State& state) {
    prepare_page_worker();
    const std::string body = nlohmann::json{{"id", k_page_worker}}.dump();
    for (auto _ : state)
        call(state, "get_worker", body.c_str());
}

void BM_GetWorker_Work(benchmark::State& state) {
    prepare_page_worker();
    auto db = MUST(store::open_database_at(large_store().path(), store::OpenMode::ReadWrite));
    for (auto _ : state)
        benchmark::DoNotOptimize(MUST(workers::load_worker_detail(db, k_page_worker)));
}

std::vector<std::string> detail_statements() {
    prepare_page_worker();
    return bench::captured_statements(large_store().path(), [](store::Database& db) { MUST(workers::load_worker_detail(db, k_page_worker)); });
}

void BM_GetWorker_SqliteOnly(benchmark::State& state) { bench::replay_on_new_connections(state, large_store().path(), detail_statements()); }
void BM_GetWorker_SqliteOnlyOpen(benchmark::State& state) { bench::replay_on_open_connection(state, large_store().path(), detail_statements()); }

BENCHMARK(BM_ListWorkers_Command)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListWorkers_Work)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListWorkers_SqliteOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListWorkers_SqliteOnlyOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetWorker_Command)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetWorker_Work)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetWorker_SqliteOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetWorker_SqliteOnlyOpen)->Unit(benchmark::kMillisecond);

}  // namespace
