// The task list, the task page and Home on stores that have run for years, each command
// called through the program's dispatcher exactly as the page calls it: a new connection
// to an existing data folder, the reads and the JSON answer.
//
// Two store shapes:
//   LongHistory  100 workers with 10,000 runs each (1 M runs), 3 step runs and one
//                step attempt per run, one activity entry per run and 100,000 results;
//   ManyWorkers  10,000 workers with 20 runs each and one activity entry per run;
//   HundredThousandWorkers  100,000 workers with 2 runs each, the same otherwise, and
//   MillionWorkers  1,000,000 such workers: with ManyWorkers they show whether the task
//                list and Home grow linearly with the workers.
// Every shape gives each worker 10 steps, a few workers a live run, and some of the workers
// that need attention a recurrence without a next start (the schedule review of Home).
//
// Figures per shape:
//   <Command>            the dispatcher call (list_workers, get_worker,
//                        get_tovik_overview, and the first page of
//                        list_worker_run_history);
//   <Command>_Reads      the command's work function on a new connection: the reads and
//                        the records, without the JSON answer;
//   <Command>_SqliteOnly the statements the read ran (captured with sqlite3_trace_v2,
//                        parameters written in) on a new raw connection, each prepared,
//                        stepped to its end with every column fetched, and finalised; its
//                        `statements` counter is how many statements the read runs.
//   GetWorker_AgainstFloor  the dispatcher call of get_worker timed against its floor in
//                        the same iterations: the statements the read ran (its own
//                        transaction statements left out), each distinct one prepared once
//                        and run with every captured parameter set, inside one
//                        BEGIN...COMMIT on an open raw connection; `floor_ms` is the
//                        floor's mean and `ratio` the call's mean over it.
//   <Command>_AgainstSqlAndJson  the call timed against the same floor that also writes
//                        every row as JSON by hand; also `sql_ms` (the floor without JSON)
//                        and `us_per_worker`.
//
// The stores are made once and kept under the build folder (bench-data/), so only the
// first run pays for them; delete the folder to make them again. Every run brings the
// kept file up to the current schema first, as the program's start-up would.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "app/command_registry.h"
#include "app/program_services.h"
#include "large_store.h"
#include "statement_floor.h"
#include "platform/memory_reuse.h"
#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "upgrade/upgrade_list.h"
#include "workers/views/worker_detail.h"
#include "workers/views/worker_history.h"
#include "workers/views/worker_list.h"
#include "workers/definition/worker_queries.h"

namespace {

using namespace tovik;

// Raise when the generated rows change, so kept stores of an older kind are not used.
constexpr int k_generator_version = 2;

struct StoreShape {
    const char* name;
    int workers;
    int runs_per_worker;
    int step_runs_per_run;  // each with one step attempt on its first step run
    int results;            // spread evenly over the workers and their runs
    const char* page_worker;
};

constexpr StoreShape k_long_history{"LongHistory", 100, 10'000, 3, 100'000, "worker_00050"};
constexpr StoreShape k_many_workers{"ManyWorkers", 10'000, 20, 0, 0, "worker_05000"};
constexpr StoreShape k_hundred_thousand_workers{"HundredThousandWorkers", 100'000, 2, 0, 0, "worker_50000"};
constexpr StoreShape k_million_workers{"MillionWorkers", 1'000'000, 2, 0, 0, "worker_500000"};
constexpr int k_steps_per_worker = 10;
constexpr int64_t k_first_start = 1'600'000'000'000;
constexpr int64_t k_quarter_hour = 900'000;

std::string numbered(const char* format, int a, int b = 0, int c = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

std::string worker_id(int w) { return numbered("worker_%05d", w); }

// Statuses by worker number; every seventh worker needs attention, every seventh failed.
const char* worker_status(int w) {
    static const char* statuses[] = {"active", "paused", "draft", "failed", "needs_attention", "active", "running"};
    return statuses[w % 7];
}

// Fills a migrated store. One transaction and prepared statements; foreign keys are off on
// this connection since every row is written after its parent.
void fill(store::Database& db, const StoreShape& shape) {
    MUST(db.execute_batch("PRAGMA foreign_keys = OFF; PRAGMA cache_size = -1000000;"));
    auto transaction = MUST(store::Transaction::begin(db, store::TransactionKind::Immediate));
    auto worker = MUST(db.prepare(
        "INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, next_run_at, last_run_at, "
        "created_at, updated_at) VALUES (?1, ?2, 'Watches a site', ?3, ?4, ?5, ?6, ?7, 1, ?8)"));
    auto step = MUST(db.prepare(
        "INSERT INTO worker_steps (id, worker_id, position, step_type, label, config_json, is_enabled, created_at, "
        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, 1, 1)"));
    auto run = MUST(db.prepare(
        "INSERT INTO worker_runs (id, worker_id, status, started_at, completed_at, trigger_type, execution_mode, "
        "error_summary, failed_step_label, created_at) VALUES (?1, ?2, ?3, ?4, ?5, 'scheduled', 'live', ?6, ?7, ?4)"));
    auto step_run = MUST(db.prepare(
        "INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, status, started_at, completed_at, "
        "label_snapshot, step_type_snapshot, attempt_count) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'wait', 1)"));
    auto attempt = MUST(db.prepare(
        "INSERT INTO worker_step_attempts (id, worker_step_run_id, worker_run_id, attempt_number, status, started_at, "
        "completed_at, created_at) VALUES (?1, ?2, ?3, 1, ?4, ?5, ?6, ?5)"));
    auto event = MUST(db.prepare(
        "INSERT INTO activity_events (id, worker_id, worker_run_id, event_type, message, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
    auto result = MUST(db.prepare(
        "INSERT INTO worker_results (id, worker_id, worker_run_id, source_url, title, raw_title, content, fingerprint, "
        "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5, 'A listing', ?1, ?6)"));

    const int results_per_worker = shape.results / shape.workers;
    for (int w = 0; w < shape.workers; ++w) {
        const std::string id = worker_id(w);
        const std::string status = worker_status(w);
        // Half of the workers that need attention lost the next start of their recurrence,
        // and their newest activity entry asks for a schedule review.
        const bool review = status == "needs_attention" && w % 2 == 0;
        const int64_t last_start = k_first_start + int64_t{shape.runs_per_worker - 1} * k_quarter_hour + w;
        worker.reset();
        MUST(worker.bind_all(id, "Watcher " + std::to_string(w), status, review ? "recurrence" : "interval",
                             review ? R"({"rule":"FREQ=DAILY"})" : R"({"minutes":15})",
                             review ? std::optional<int64_t>{} : std::optional<int64_t>{last_start + k_quarter_hour},
                             last_start, 1'000'000 + w));
        MUST(worker.run());
        for (int s = 0; s < k_steps_per_worker; ++s) {
            const bool open = s == 0;
            step.reset();
            MUST(step.bind_all(numbered("worker_%05d_step_%d", w, s), id, s, open ? "open_page" : "wait",
                               open ? "Open the site" : "Pause " + std::to_string(s),
                               open ? R"({"url":"https://example.com/"})" : R"({"milliseconds":100})"));
            MUST(step.run());
        }
        for (int r = 0; r < shape.runs_per_worker; ++r) {
            const std::string run_id = numbered("run_%05d_%06d", w, r);
            const int64_t started = k_first_start + int64_t{r} * k_quarter_hour + w;
            const bool newest = r == shape.runs_per_worker - 1;
            const bool live = newest && status == "running";
            const bool failed = !live && r % 5 == 4;
            const char* run_status = live ? "running" : failed ? "failed" : "completed";
            run.reset();
            MUST(run.bind_all(run_id, id, run_status, started,
                              live ? std::optional<int64_t>{} : std::optional<int64_t>{started + 50},
                              failed ? std::optional<std::string>{"The page did not load."} : std::nullopt,
                              failed ? std::optional<std::string>{"Open the site"} : std::nullopt));
            MUST(run.run());
            for (int p = 0; p < shape.step_runs_per_run; ++p) {
                const std::string step_run_id = numbered("steprun_%05d_%06d_%d", w, r, p);
                const char* step_status = live && p == shape.step_runs_per_run - 1 ? "running" : "completed";
                step_run.reset();
                MUST(step_run.bind_all(step_run_id, run_id, numbered("worker_%05d_step_%d", w, p), p, step_status,
                                       started + p, started + p + 1, p == 0 ? "Open the site" : "Pause"));
                MUST(step_run.run());
                if (p != 0)
                    continue;
                attempt.reset();
                MUST(attempt.bind_all("attempt_" + step_run_id.substr(8), step_run_id, run_id, step_status, started,
                                      started + 1));
                MUST(attempt.run());
            }
            const bool review_entry = review && newest;
            event.reset();
            MUST(event.bind_all(numbered("event_%05d_%06d", w, r), id, run_id,
                                review_entry ? "schedule_needs_review" : failed ? "worker_failed" : "worker_completed",
                                review_entry ? "Review the schedule of this task." : "The run ended.", started + 60));
            MUST(event.run());
        }
        for (int i = 0; i < results_per_worker; ++i) {
            const int r = static_cast<int>(int64_t{i} * shape.runs_per_worker / results_per_worker);
            const int64_t started = k_first_start + int64_t{r} * k_quarter_hour + w;
            result.reset();
            MUST(result.bind_all(numbered("result_%05d_%06d", w, i), id, numbered("run_%05d_%06d", w, r),
                                 numbered("https://example.com/listing/%d/%d", w, i), "Listing " + std::to_string(i),
                                 started + 30));
            MUST(result.run());
        }
    }
    MUST(transaction.commit());
    MUST(db.execute_batch("PRAGMA foreign_keys = ON;"));
}

std::filesystem::path data_home(const StoreShape& shape) {
    return std::filesystem::path(TOVIK_BENCH_DATA) / (std::string(shape.name) + "-v" + std::to_string(k_generator_version));
}

// Makes the shape's store under the build folder unless it is there already, brings it
// up to the current schema, and points the data directory at it.
void use_store(const StoreShape& shape) {
    static std::string prepared;
    if (prepared == shape.name)
        return;
    // As the program does first thing at start.
    platform::keep_freed_memory_for_reuse();
    const std::filesystem::path home = data_home(shape);
    const std::filesystem::path folder = home / "app.tovik.desktop";
    const std::filesystem::path path = folder / "tovik.sqlite";
    if (!std::filesystem::exists(path)) {
        std::fprintf(stderr, "Making the %s store in %s ...\n", shape.name, folder.c_str());
        const auto started = std::chrono::steady_clock::now();
        std::filesystem::create_directories(folder);
        const std::filesystem::path partial = folder / "tovik.sqlite.partial";
        std::filesystem::remove(partial);
        {
            auto db = MUST(store::open_database_at(partial, store::OpenMode::ReadWriteCreate));
            MUST(upgrade::migrate_database(db));
            fill(db, shape);
        }
        std::filesystem::rename(partial, path);
        std::fprintf(stderr, "... made in %.1f s\n",
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    auto db = MUST(store::open_database_at(path, store::OpenMode::ReadWrite));
    MUST(upgrade::migrate_database(db));
    // The page worker's first plan is written by its first detail; every figure reads the
    // worker as it stands after that.
    MUST(workers::load_worker_detail(db, shape.page_worker));
    prepared = shape.name;
}

void call(benchmark::State& state, const std::string& command, const std::string& body) {
    auto test_call = ipc::testing::make_call("workspace-shell", "tovik://localhost/index.html", command, body.c_str());
    if (!app::command_table(app::start_program_services()).dispatch_command(test_call.call)) {
        state.SkipWithError((command + " is not a command of the program yet").c_str());
        return;
    }
    if (test_call.answer->kind != platform::shell::AnswerKind::Success)
        state.SkipWithError(test_call.answer->describe().c_str());
    // The answer as the shell hands it on; the harness's copy of its text is not the call's.
    const platform::shell::AnswerBody& answer = test_call.answer->body;
    benchmark::DoNotOptimize(answer.is_text() ? answer.text().size() : answer.json().size());
}

void run_command(benchmark::State& state, const StoreShape& shape, const std::string& command,
                 const std::string& body) {
    use_store(shape);
    for (auto _ : state) {
        call(state, command, body);
        if (state.error_occurred())
            break;
    }
}

// A connection opened as the store opens one, every statement stepped to its end with
// each column fetched, and the connection closed.
void run_with_sqlite_alone(benchmark::State& state, const StoreShape& shape,
                           const std::function<void(store::Database&)>& read) {
    use_store(shape);
    const std::filesystem::path path = MUST(store::database_file_path());
    bench::replay_on_new_connections(state, path, bench::captured_statements(path, read));
}

// A read of the command's work on a new connection, as the command makes it, without the
// answer's JSON.
void run_reads(benchmark::State& state, const StoreShape& shape, const std::function<void(store::Database&)>& read) {
    use_store(shape);
    for (auto _ : state) {
        auto db = MUST(store::open_database());
        read(db);
    }
}

// The floor a read is held to: its statements (its own transaction statements left out),
// each distinct one prepared once, run in one read transaction on a connection that has
// read the schema already (as the pool's kept ones have); with `json`, every row is also
// written as JSON by hand. See time_against_floor for the counters; `us_per_worker` is the
// call's mean per worker of the store, which stays level while the call grows linearly.
void run_against_floor(benchmark::State& state, const StoreShape& shape, const std::string& command,
                       const std::string& body, const std::function<void(store::Database&)>& read, bool json) {
    use_store(shape);
    const std::filesystem::path path = MUST(store::database_file_path());
    bench::StatementFloor floor(path, bench::capture_reads(path, read));
    bench::time_against_floor(state, floor, json, [&] { call(state, command, body); });
    state.counters["us_per_worker"] =
        state.iterations() ? state.counters["ratio"] * state.counters["floor_ms"] * 1000 / shape.workers : 0;
}

struct MeasuredCommand {
    std::string figure;
    std::string command;
    std::string body;
    std::function<void(store::Database&)> read;  // empty for a command without a work function here
};

void register_shape(const StoreShape& shape) {
    const std::string page_worker = shape.page_worker;
    const MeasuredCommand commands[] = {
        {"ListWorkers", "list_workers", R"({"status":null})",
         [](store::Database& db) { benchmark::DoNotOptimize(MUST(workers::query_worker_summaries(db, std::nullopt))); }},
        {"GetWorker", "get_worker", nlohmann::json{{"id", page_worker}}.dump(),
         [page_worker](store::Database& db) {
             benchmark::DoNotOptimize(MUST(workers::load_worker_detail(db, page_worker)));
         }},
        {"Overview", "get_tovik_overview", "{}",
         [](store::Database& db) { benchmark::DoNotOptimize(MUST(workers::get_tovik_overview(db))); }},
        // The run browser's first page: what "Loading older runs…" asks for first.
        {"RunHistoryFirstPage", "list_worker_run_history",
         nlohmann::json{{"workerId", page_worker}, {"before", nullptr}}.dump(),
         [page_worker](store::Database& db) {
             benchmark::DoNotOptimize(MUST(workers::query_worker_runs(db, page_worker, std::nullopt, std::nullopt)));
         }},
    };
    const std::string prefix = std::string("BM_") + shape.name + "_";
    for (const MeasuredCommand& measured : commands) {
        benchmark::RegisterBenchmark((prefix + measured.figure).c_str(), [&shape, measured](benchmark::State& state) {
            run_command(state, shape, measured.command, measured.body);
        })->Unit(benchmark::kMillisecond);
        if (!measured.read)
            continue;
        benchmark::RegisterBenchmark((prefix + measured.figure + "_Reads").c_str(),
                                     [&shape, measured](benchmark::State& state) {
                                         run_reads(state, shape, measured.read);
                                     })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((prefix + measured.figure + "_SqliteOnly").c_str(),
                                     [&shape, measured](benchmark::State& state) {
                                         run_with_sqlite_alone(state, shape, measured.read);
                                     })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((prefix + measured.figure + "_AgainstSqlAndJson").c_str(),
                                     [&shape, measured](benchmark::State& state) {
                                         run_against_floor(state, shape, measured.command, measured.body,
                                                           measured.read, true);
                                     })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        // get_worker is also held to its statements alone.
        if (measured.command != "get_worker")
            continue;
        benchmark::RegisterBenchmark((prefix + measured.figure + "_AgainstFloor").c_str(),
                                     [&shape, measured](benchmark::State& state) {
                                         run_against_floor(state, shape, measured.command, measured.body,
                                                           measured.read, false);
                                     })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

const bool registered = [] {
    register_shape(k_long_history);
    register_shape(k_many_workers);
    register_shape(k_hundred_thousand_workers);
    register_shape(k_million_workers);
    return true;
}();

}  // namespace
