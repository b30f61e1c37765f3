// The task list, the task page and Home on stores that have run for years, each command
// called through the program's dispatcher exactly as the page calls it: a new connection
// to an existing data folder, the reads and the JSON answer.
//
// The store shapes are those of worker_stores.h; MillionWorkers with ManyWorkers and
// HundredThousandWorkers shows whether the task list and Home grow linearly with the
// workers.
//
// Figures per shape:
//   <Command>            the dispatcher call (list_workers, get_worker,
//                        get_tovik_overview, and the first page of
//                        list_worker_run_history), with `answer_mb`, the answer's size
//                        in millions of bytes;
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
// The stores are made once and kept (see worker_stores.h); every run brings the kept file
// up to the current schema first, as the program's start-up would.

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
#include "worker_stores.h"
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
using namespace tovik::bench;

// With `answer_bytes`, the size of the answer as the page receives it is written there.
void call(benchmark::State& state, const std::string& command, const std::string& body,
          size_t* answer_bytes = nullptr) {
    auto test_call = ipc::testing::make_call("workspace-shell", "tovik://localhost/index.html", command, body.c_str());
    if (!app::command_table(app::start_program_services()).dispatch_command(test_call.call)) {
        state.SkipWithError((command + " is not a command of the program yet").c_str());
        return;
    }
    // A read may be answered from the blocking pool: the call ends with its answer.
    test_call.answer->wait();
    if (test_call.answer->kind != platform::shell::AnswerKind::Success)
        state.SkipWithError(test_call.answer->describe().c_str());
    // The answer as the shell hands it on; the harness's copy of its text is not the call's.
    const platform::shell::AnswerBody& answer = test_call.answer->body;
    benchmark::DoNotOptimize(answer.is_text() ? answer.text().size() : answer.json().size());
    if (answer_bytes)
        *answer_bytes = answer.is_text() ? answer.text().size() : answer.json().dump().size();
}

void run_command(benchmark::State& state, const StoreShape& shape, const std::string& command,
                 const std::string& body) {
    use_store(shape);
    for (auto _ : state) {
        call(state, command, body);
        if (state.error_occurred())
            break;
    }
    // One more call after the timed ones gives the answer's size.
    size_t bytes = 0;
    if (!state.error_occurred())
        call(state, command, body, &bytes);
    state.counters["answer_mb"] = static_cast<double>(bytes) / 1e6;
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

void register_shape(const StoreShape& shape) {
    const std::string page_worker = shape.page_worker;
    std::vector<MeasuredCommand> commands = worker_store_commands(shape);
    // The run browser's first page: what "Loading older runs…" asks for first.
    commands.push_back({"RunHistoryFirstPage", "list_worker_run_history",
                        nlohmann::json{{"workerId", page_worker}, {"before", nullptr}}.dump(),
                        [page_worker](store::Database& db) {
                            benchmark::DoNotOptimize(
                                MUST(workers::query_worker_runs(db, page_worker, std::nullopt, std::nullopt)));
                        }});
    const std::string prefix = std::string("BM_") + shape.name + "_";
    for (const MeasuredCommand& measured : commands) {
        benchmark::RegisterBenchmark((prefix + measured.figure).c_str(), [&shape, measured](benchmark::State& state) {
            run_command(state, shape, measured.command, measured.args);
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
                                         run_against_floor(state, shape, measured.command, measured.args,
                                                           measured.read, true);
                                     })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        // get_worker is also held to its statements alone.
        if (measured.command != "get_worker")
            continue;
        benchmark::RegisterBenchmark((prefix + measured.figure + "_AgainstFloor").c_str(),
                                     [&shape, measured](benchmark::State& state) {
                                         run_against_floor(state, shape, measured.command, measured.args,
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
