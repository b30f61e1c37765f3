#pragma once
// The stores of the task list, task page and Home benchmarks: workers with their steps,
// runs, step runs, activity and results in a few shapes, made once and kept in the bench
// data folder (TOVIK_BENCH_DATA in the environment, else the build folder's bench-data/),
// so only the first run pays for them; delete a store's folder to make it again. Using a
// store brings the kept file up to the current schema first, as the program's start-up
// would.
//
// Shapes:
//   LongHistory  100 workers with 10,000 runs each (1 M runs), 3 step runs and one
//                step attempt per run, one activity entry per run and 100,000 results;
//   ManyWorkers  10,000 workers with 20 runs each and one activity entry per run;
//   HundredThousandWorkers  100,000 workers with 2 runs each, the same otherwise, and
//   MillionWorkers  1,000,000 such workers.
// Every shape gives each worker 10 steps, a few workers a live run, and some of the workers
// that need attention a recurrence without a next start (the schedule review of Home).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/memory_reuse.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "upgrade/upgrade_list.h"
#include "workers/definition/worker_queries.h"
#include "workers/views/worker_detail.h"
#include "workers/views/worker_list.h"

namespace tovik::bench {

// The folder the stores are kept in.
inline std::filesystem::path bench_data_folder() {
    if (const char* folder = std::getenv("TOVIK_BENCH_DATA"); folder && *folder)
        return folder;
    return TOVIK_BENCH_DATA;
}

// Raise when the generated rows change, so kept stores of an older kind are not used.
inline constexpr int k_generator_version = 2;

struct StoreShape {
    const char* name;
    int workers;
    int runs_per_worker;
    int step_runs_per_run;  // each with one step attempt on its first step run
    int results;            // spread evenly over the workers and their runs
    const char* page_worker;
};

inline constexpr StoreShape k_long_history{"LongHistory", 100, 10'000, 3, 100'000, "worker_00050"};
inline constexpr StoreShape k_many_workers{"ManyWorkers", 10'000, 20, 0, 0, "worker_05000"};
inline constexpr StoreShape k_hundred_thousand_workers{"HundredThousandWorkers", 100'000, 2, 0, 0, "worker_50000"};
inline constexpr StoreShape k_million_workers{"MillionWorkers", 1'000'000, 2, 0, 0, "worker_500000"};
inline constexpr int k_steps_per_worker = 10;
inline constexpr int64_t k_first_start = 1'600'000'000'000;
inline constexpr int64_t k_quarter_hour = 900'000;

inline std::string formatted_id(const char* format, int a, int b = 0, int c = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

inline std::string worker_id(int w) { return formatted_id("worker_%05d", w); }

// Statuses by worker number; every seventh worker needs attention, every seventh failed.
inline const char* worker_status(int w) {
    static const char* statuses[] = {"active", "paused", "draft", "failed", "needs_attention", "active", "running"};
    return statuses[w % 7];
}

// Fills a migrated store. One transaction and prepared statements; foreign keys are off on
// this connection since every row is written after its parent.
inline void fill(store::Database& db, const StoreShape& shape) {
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
            MUST(step.bind_all(formatted_id("worker_%05d_step_%d", w, s), id, s, open ? "open_page" : "wait",
                               open ? "Open the site" : "Pause " + std::to_string(s),
                               open ? R"({"url":"https://example.com/"})" : R"({"milliseconds":100})"));
            MUST(step.run());
        }
        for (int r = 0; r < shape.runs_per_worker; ++r) {
            const std::string run_id = formatted_id("run_%05d_%06d", w, r);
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
                const std::string step_run_id = formatted_id("steprun_%05d_%06d_%d", w, r, p);
                const char* step_status = live && p == shape.step_runs_per_run - 1 ? "running" : "completed";
                step_run.reset();
                MUST(step_run.bind_all(step_run_id, run_id, formatted_id("worker_%05d_step_%d", w, p), p, step_status,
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
            MUST(event.bind_all(formatted_id("event_%05d_%06d", w, r), id, run_id,
                                review_entry ? "schedule_needs_review" : failed ? "worker_failed" : "worker_completed",
                                review_entry ? "Review the schedule of this task." : "The run ended.", started + 60));
            MUST(event.run());
        }
        for (int i = 0; i < results_per_worker; ++i) {
            const int r = static_cast<int>(int64_t{i} * shape.runs_per_worker / results_per_worker);
            const int64_t started = k_first_start + int64_t{r} * k_quarter_hour + w;
            result.reset();
            MUST(result.bind_all(formatted_id("result_%05d_%06d", w, i), id, formatted_id("run_%05d_%06d", w, r),
                                 formatted_id("https://example.com/listing/%d/%d", w, i), "Listing " + std::to_string(i),
                                 started + 30));
            MUST(result.run());
        }
    }
    MUST(transaction.commit());
    MUST(db.execute_batch("PRAGMA foreign_keys = ON;"));
}

inline std::filesystem::path data_home(const StoreShape& shape) {
    return bench_data_folder() / (std::string(shape.name) + "-v" + std::to_string(k_generator_version));
}

// Makes the shape's store under the build folder unless it is there already, brings it
// up to the current schema, and points the data directory at it.
inline void use_store(const StoreShape& shape) {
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

// A command the page calls on these stores, with the work function whose statements are
// its floor.
struct MeasuredCommand {
    std::string figure;
    std::string command;
    std::string args;                            // a JSON text
    std::function<void(store::Database&)> read;  // empty for a command without a work function here
};

// The task list, the page worker's task page and Home.
inline std::vector<MeasuredCommand> worker_store_commands(const StoreShape& shape) {
    const std::string page_worker = shape.page_worker;
    return {
        {"ListWorkers", "list_workers", R"({"status":null})",
         [](store::Database& db) { benchmark::DoNotOptimize(MUST(workers::query_worker_summaries(db, std::nullopt))); }},
        {"GetWorker", "get_worker", R"({"id":")" + page_worker + R"("})",
         [page_worker](store::Database& db) {
             benchmark::DoNotOptimize(MUST(workers::load_worker_detail(db, page_worker)));
         }},
        {"Overview", "get_tovik_overview", "{}",
         [](store::Database& db) { benchmark::DoNotOptimize(MUST(workers::get_tovik_overview(db))); }},
    };
}

}  // namespace tovik::bench
