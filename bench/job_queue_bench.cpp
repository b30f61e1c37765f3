// The job application queue page on a store of 100,000 queued jobs of one worker (100 runs
// of 1,000 jobs): the first page and a page 10,000 jobs deep of
// `job_application_queue_page`, against SQLite alone running the very statements the page
// runs (captured with sqlite3_trace_v2, parameters expanded).
//
// Three figures per page:
//   Command         the dispatcher call as the page makes it: a new connection, the read
//                   and the JSON answer;
//   Work            the page read alone on an open connection, records built, no JSON;
//   SqliteOnlyOpen  each captured statement prepared, stepped to its end and finalised on
//                   one open raw connection;
//   AgainstFloor    the Command timed against its floor in the same iterations: the
//                   captured statements prepared once and run in one read transaction,
//                   every row written as JSON by hand (counters floor_ms and ratio).
// Both pages read through the browse index, so the deep page should cost what the first
// does.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "jobs/queue_commands.h"
#include "jobs/queue_page.h"
#include "large_store.h"
#include "statement_floor.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "program_settings.h"

namespace {

using namespace tovik;

constexpr int k_runs = 100;
constexpr int k_jobs_per_run = 1'000;
constexpr int k_jobs = k_runs * k_jobs_per_run;
constexpr int k_depth = 10'000;
constexpr int64_t k_first_created_at = 1'700'000'000'000;

std::string numbered(const char* prefix, int number) {
    char text[48];
    std::snprintf(text, sizeof text, "%s_%07d", prefix, number);
    return text;
}

// One worker; each run queues its jobs at one time, in positions 0 to 999.
void fill(store::Database& db) {
    auto transaction = MUST(store::Transaction::begin(db, store::TransactionKind::Immediate));
    MUST(db.execute("INSERT INTO workers (id, name, purpose, created_at, updated_at) "
                    "VALUES ('worker', 'Job search', 'Finds jobs', 1, 1)"));
    auto run = MUST(db.prepare("INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, "
                               "execution_mode, created_at) VALUES (?1, 'worker', 'completed', ?2, 'manual', 'live', ?2)"));
    auto result = MUST(db.prepare("INSERT INTO worker_results (id, worker_id, worker_run_id, source_url, title, "
                                  "created_at) VALUES (?1, 'worker', ?2, ?3, ?4, ?5)"));
    auto job = MUST(db.prepare(
        "INSERT INTO job_application_queue (id, worker_id, worker_run_id, result_id, canonical_job_url, status, "
        "position, job_title, company, created_at, updated_at) VALUES (?1, 'worker', ?2, ?3, ?4, ?5, ?6, ?7, "
        "'Acme', ?8, ?8)"));
    for (int r = 0; r < k_runs; ++r) {
        const int64_t at = k_first_created_at + int64_t{r} * 3'600'000;
        run.reset();
        MUST(run.bind_all(numbered("run", r), at));
        MUST(run.run());
        for (int p = 0; p < k_jobs_per_run; ++p) {
            const int i = r * k_jobs_per_run + p;
            const std::string url = "https://jobs.example/posting/" + std::to_string(i);
            const std::string title = "Data analyst " + std::to_string(i % 50);
            result.reset();
            MUST(result.bind_all(numbered("result", i), numbered("run", r), url, title, at));
            MUST(result.run());
            job.reset();
            MUST(job.bind_all(numbered("job", i), numbered("run", r), numbered("result", i), url,
                              i % 5 == 0 ? "submitted" : "queued", p, title, at));
            MUST(job.run());
        }
    }
    MUST(transaction.commit());
}

const bench::LargeStore& large_store() {
    static const bench::LargeStore store("job-queue", fill);
    return store;
}

// The row shown last before the page that starts 10,000 jobs from the newest: the newest
// run's jobs come first, each run's by position.
records::JobApplicationQueueCursor deep_cursor() {
    const int run = k_runs - 1 - (k_depth - 1) / k_jobs_per_run;
    const int position = (k_depth - 1) % k_jobs_per_run;
    return {k_first_created_at + int64_t{run} * 3'600'000, position, numbered("job", run * k_jobs_per_run + position)};
}

const ipc::CommandTable& commands() {
    static const ipc::CommandTable table = [] {
        ipc::CommandTable table;
        jobs::register_queue_commands(table);
        return table;
    }();
    return table;
}

void call(benchmark::State& state, const std::string& body) {
    auto test_call = ipc::testing::make_call("workspace-shell", "tovik://localhost/index.html",
                                             "job_application_queue_page", body.c_str());
    commands().dispatch_command(test_call.call);
    test_call.answer->wait();
    if (test_call.answer->kind != platform::shell::AnswerKind::Success)
        state.SkipWithError(test_call.answer->describe().c_str());
    benchmark::DoNotOptimize(test_call.answer->text());
}

void read_page(store::Database& db, const std::optional<records::JobApplicationQueueCursor>& before) {
    auto page = MUST(jobs::job_application_queue_page(db, "worker", "", false, before));
    if (page.items.size() != 12 || !page.next_cursor)
        std::abort();
    benchmark::DoNotOptimize(page);
}

std::string body(const std::optional<records::JobApplicationQueueCursor>& before) {
    nlohmann::json arguments{{"workerId", "worker"}, {"query", ""}, {"activeOnly", false}};
    if (before)
        arguments["before"] = {{"createdAt", before->created_at}, {"position", before->position}, {"id", before->id}};
    return arguments.dump();
}

void BM_FirstPage_Command(benchmark::State& state) {
    large_store();
    const std::string text = body(std::nullopt);
    for (auto _ : state)
        call(state, text);
}

void BM_FirstPage_Work(benchmark::State& state) {
    auto db = MUST(store::open_database_at(large_store().path(), store::OpenMode::ReadWrite));
    for (auto _ : state)
        read_page(db, std::nullopt);
}

void BM_FirstPage_SqliteOnlyOpen(benchmark::State& state) {
    const auto statements =
        bench::captured_statements(large_store().path(), [](store::Database& db) { read_page(db, std::nullopt); });
    bench::replay_on_open_connection(state, large_store().path(), statements);
}

void BM_DeepPage_Command(benchmark::State& state) {
    large_store();
    const std::string text = body(deep_cursor());
    for (auto _ : state)
        call(state, text);
}

void BM_DeepPage_Work(benchmark::State& state) {
    auto db = MUST(store::open_database_at(large_store().path(), store::OpenMode::ReadWrite));
    const auto cursor = deep_cursor();
    for (auto _ : state)
        read_page(db, cursor);
}

void BM_DeepPage_SqliteOnlyOpen(benchmark::State& state) {
    const auto cursor = deep_cursor();
    const auto statements =
        bench::captured_statements(large_store().path(), [&](store::Database& db) { read_page(db, cursor); });
    bench::replay_on_open_connection(state, large_store().path(), statements);
}

void against_floor(benchmark::State& state, const std::optional<records::JobApplicationQueueCursor>& before) {
    auto read = [&](store::Database& db) { read_page(db, before); };
    bench::StatementFloor floor(large_store().path(), bench::capture_reads(large_store().path(), read));
    const std::string text = body(before);
    bench::time_against_floor(state, floor, true, [&] { call(state, text); });
}

void BM_FirstPage_AgainstFloor(benchmark::State& state) { against_floor(state, std::nullopt); }
void BM_DeepPage_AgainstFloor(benchmark::State& state) { against_floor(state, deep_cursor()); }

// Active jobs only: a fifth of the jobs are submitted, so the page reads a few more index
// entries than it shows.
void BM_ActiveOnlyDeepPage_Work(benchmark::State& state) {
    auto db = MUST(store::open_database_at(large_store().path(), store::OpenMode::ReadWrite));
    const auto cursor = deep_cursor();
    for (auto _ : state) {
        auto page = MUST(jobs::job_application_queue_page(db, "worker", "", true, cursor));
        benchmark::DoNotOptimize(page);
    }
}

BENCHMARK(BM_FirstPage_Command)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstPage_Work)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstPage_SqliteOnlyOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeepPage_Command)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeepPage_Work)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeepPage_SqliteOnlyOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstPage_AgainstFloor)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeepPage_AgainstFloor)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ActiveOnlyDeepPage_Work)->Unit(benchmark::kMicrosecond);

}  // namespace
