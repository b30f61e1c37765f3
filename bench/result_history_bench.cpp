// The result history on a store of 1,000,000 results (100 tasks, 1,000 runs): the first
// page and a page 10,000 results deep of `search_result_history`, against SQLite alone
// running the very statements the search runs (captured with sqlite3_trace_v2,
// parameters expanded).
//
// Three figures per page:
//   Command         the dispatcher call as the page makes it: the caller check, a new
//                   connection on the blocking pool, the reads and the JSON answer;
//   Work            the search alone on an open connection, records built, no JSON;
//   SqliteOnlyOpen  each captured statement prepared, stepped to its end with every
//                   column fetched once, and finalised, on one open raw connection;
//   AgainstFloor    the Command timed against its floor in the same iterations: the
//                   captured statements prepared once and run in one read transaction,
//                   every row written as JSON by hand (counters floor_ms and ratio).
// The text queries' Command is timed against the same floor without JSON; the search's own
// floor per kind of query is in result_text_search_bench.
// The goal is 10 ms or less for the Command and Work figures; Work/SqliteOnlyOpen is
// the cost of our layers over SQLite.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "items/commands.h"
#include "items/results/result_history.h"
#include "large_store.h"
#include "statement_floor.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "program_settings.h"

namespace {

using namespace tovik;

constexpr int k_results = 1'000'000;
constexpr int k_workers = 100;
constexpr int k_runs = 1'000;
constexpr int k_depth = 10'000;
constexpr int64_t k_first_created_at = 1'700'000'000'000;

void fill(store::Database& db) {
    auto transaction = MUST(store::Transaction::begin(db, store::TransactionKind::Immediate));
    bench::add_workers_and_runs(db, k_workers, k_runs, k_first_created_at);
    auto result = MUST(db.prepare(
        "INSERT INTO worker_results (id, worker_id, worker_run_id, source_url, title, content, metadata_json, "
        "fingerprint, is_saved, is_dismissed, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"));
    for (int i = 0; i < k_results; ++i) {
        const int r = i % k_runs;
        result.reset();
        MUST(result.bind_all(bench::numbered("result", i), bench::numbered("worker", r % k_workers),
                             bench::numbered("run", r),
                             "https://listings.example/item/" + std::to_string(i),
                             "Road bike in good condition, size " + std::to_string(50 + i % 10),
                             "Aluminium frame, new tyres, collected from the listing page on a scheduled run.",
                             R"({"resultKind":"marketplace_match","item":{"price":250}})",
                             bench::numbered("fingerprint", i), i % 7 == 0, i % 11 == 0,
                             k_first_created_at + int64_t{i} * 60'000));
        MUST(result.run());
    }
    MUST(transaction.commit());
}

const bench::LargeStore& large_store() {
    static const bench::LargeStore store("history", fill);
    return store;
}

// The cursor of the page that starts 10,000 results from the newest.
records::HistoryCursor deep_cursor() {
    const int newest = k_results - 1;
    const int last_shown = newest - (k_depth - 1);
    return {k_first_created_at + int64_t{last_shown} * 60'000, bench::numbered("result", last_shown)};
}

const ipc::CommandTable& commands() {
    static const ipc::CommandTable table = [] {
        ipc::CommandTable table;
        items::register_commands(table);
        return table;
    }();
    return table;
}

void call(benchmark::State& state, const std::string& body) {
    auto test_call =
        ipc::testing::make_call("workspace-shell", "tovik://localhost/index.html", "search_result_history", body.c_str());
    commands().dispatch_command(test_call.call);
    test_call.answer->wait();
    if (test_call.answer->kind != platform::shell::AnswerKind::Success)
        state.SkipWithError(test_call.answer->describe().c_str());
    benchmark::DoNotOptimize(test_call.answer->text());
}

const items::ResultHistoryFilter k_browse{std::nullopt, std::nullopt, "", items::HistoryScope::all};

void search(store::Database& db, const std::optional<records::HistoryCursor>& before) {
    auto page = MUST(items::search_result_history(db, k_browse, before));
    if (page.items.size() != 40 || page.summary.total != k_results)
        std::abort();
    benchmark::DoNotOptimize(page);
}

void BM_FirstPage_Command(benchmark::State& state) {
    large_store();
    for (auto _ : state)
        call(state, R"({"query":"","scope":"all"})");
}

void BM_FirstPage_Work(benchmark::State& state) {
    auto db = MUST(store::open_database_at(large_store().path(), store::OpenMode::ReadWrite));
    for (auto _ : state)
        search(db, std::nullopt);
}

void BM_FirstPage_SqliteOnlyOpen(benchmark::State& state) {
    const auto statements =
        bench::captured_statements(large_store().path(), [](store::Database& db) { search(db, std::nullopt); });
    bench::replay_on_open_connection(state, large_store().path(), statements);
}

std::string deep_page_body() {
    const records::HistoryCursor cursor = deep_cursor();
    return nlohmann::json{{"query", ""},
                          {"scope", "all"},
                          {"before", {{"createdAt", cursor.created_at}, {"id", cursor.id}}}}
        .dump();
}

void BM_DeepPage_Command(benchmark::State& state) {
    large_store();
    const std::string body = deep_page_body();
    for (auto _ : state)
        call(state, body);
}

void BM_DeepPage_Work(benchmark::State& state) {
    auto db = MUST(store::open_database_at(large_store().path(), store::OpenMode::ReadWrite));
    const records::HistoryCursor cursor = deep_cursor();
    for (auto _ : state)
        search(db, cursor);
}

void BM_DeepPage_SqliteOnlyOpen(benchmark::State& state) {
    const records::HistoryCursor cursor = deep_cursor();
    const auto statements =
        bench::captured_statements(large_store().path(), [&](store::Database& db) { search(db, cursor); });
    bench::replay_on_open_connection(state, large_store().path(), statements);
}

void against_floor(benchmark::State& state, const std::optional<records::HistoryCursor>& before,
                   const std::string& body) {
    auto read = [&](store::Database& db) { search(db, before); };
    bench::StatementFloor floor(large_store().path(), bench::capture_reads(large_store().path(), read));
    bench::time_against_floor(state, floor, true, [&] { call(state, body); });
}

void BM_FirstPage_AgainstFloor(benchmark::State& state) {
    against_floor(state, std::nullopt, R"({"query":"","scope":"all"})");
}
void BM_DeepPage_AgainstFloor(benchmark::State& state) { against_floor(state, deep_cursor(), deep_page_body()); }

// A text search, of a piece in a tenth of the results and of text found nowhere: the
// command against the statements the search runs, which the full-text index narrows (see
// result_text_search_bench for its floor per kind of query). The goal above is for
// browsing.
void text_search(benchmark::State& state, const char* query) {
    const items::ResultHistoryFilter filter{std::nullopt, std::nullopt, query, items::HistoryScope::all};
    auto read = [&](store::Database& connection) {
        benchmark::DoNotOptimize(MUST(items::search_result_history(connection, filter, std::nullopt)));
    };
    bench::StatementFloor floor(large_store().path(), bench::capture_reads(large_store().path(), read));
    const std::string body = nlohmann::json{{"query", query}, {"scope", "all"}}.dump();
    bench::time_against_floor(state, floor, false, [&] { call(state, body); });
}

void BM_TextQueryTenthOfResults_AgainstFloor(benchmark::State& state) { text_search(state, "size 55"); }
void BM_TextQueryNoMatch_AgainstFloor(benchmark::State& state) { text_search(state, "no such finding"); }

BENCHMARK(BM_FirstPage_Command)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPage_Work)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPage_SqliteOnlyOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepPage_Command)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepPage_Work)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepPage_SqliteOnlyOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPage_AgainstFloor)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepPage_AgainstFloor)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextQueryTenthOfResults_AgainstFloor)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextQueryNoMatch_AgainstFloor)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
