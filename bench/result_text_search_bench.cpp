// The result history's text search through the full-text index against the plain scan of
// every result, on 1,000,000 and 10,000,000 results of varied text (100 tasks, 1,000 runs).
//
// Per history size and query, two figures of `search_result_history` on an open
// connection (records built, no JSON): Indexed, as the commands search, and Scan, the
// same search reading every result. Both answer the same page and total (checked).
//
// Both stores take long to fill, so they are kept in /tmp/tovik-text-search-1m and -10m
// and used again while their schema is the program's; the fill time is printed when one
// is made. Run only the 1 M figures with --benchmark_filter=1M.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "items/results/result_history.h"
#include "large_store.h"
#include "program_settings.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "upgrade/final_schema.h"
#include "upgrade/upgrade_list.h"

namespace {

using namespace tovik;

constexpr int k_workers = 100;
constexpr int k_runs = 1'000;
constexpr int64_t k_first_created_at = 1'700'000'000'000;
// One result in this many holds the rare word.
constexpr int k_rare_every = 100'000;

constexpr const char* k_words[] = {
    "road", "bike", "frame", "alloy", "carbon", "wheel", "tyre", "saddle", "brake", "gear", "chain", "pedal",
    "flat", "room", "kitchen", "balcony", "garden", "parking", "lease", "deposit", "quiet", "bright", "spacious",
    "chair", "table", "desk", "lamp", "sofa", "shelf", "oak", "pine", "walnut", "vintage", "modern", "classic",
    "job", "engineer", "remote", "senior", "junior", "contract", "salary", "team", "office", "hybrid", "startup",
    "camera", "lens", "tripod", "battery", "charger", "screen", "laptop", "phone", "tablet", "speaker", "cable",
    "red", "blue", "green", "black", "white", "grey", "silver", "golden", "small", "large", "new", "used",
    "Straße", "café", "École", "naïve", "Ärger", "Ångström", "İstanbul", "résumé", "señor", "Zürich",
    "price", "offer", "deal", "sale", "discount", "free", "delivery", "pickup", "collection", "warranty",
    "north", "south", "east", "west", "centre", "station", "market", "river", "hill", "park"};
constexpr int k_word_count = sizeof k_words / sizeof k_words[0];

struct Random {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
};

std::string words(Random& random, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i)
            text += ' ';
        text += k_words[random.next() % k_word_count];
    }
    return text;
}

void fill(store::Database& db, int results) {
    const auto started = std::chrono::steady_clock::now();
    // The file is renamed into place only once filled, so it needs no journal; the index
    // is built once from the filled table rather than row by row through its trigger.
    MUST(db.execute_batch("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -1048576"));
    auto trigger = MUST(db.prepare("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = "
                                   "'worker_result_text_insert'"));
    if (!MUST(trigger.step())) {
        std::fputs("the store has no trigger that keeps the text index\n", stderr);
        std::abort();
    }
    const std::string index_trigger = MUST(trigger.row().text(0));
    trigger.reset();
    auto transaction = MUST(store::Transaction::begin(db, store::TransactionKind::Immediate));
    MUST(db.execute_batch("DROP TRIGGER worker_result_text_insert"));
    bench::add_workers_and_runs(db, k_workers, k_runs, k_first_created_at);
    auto result = MUST(db.prepare(
        "INSERT INTO worker_results (id, worker_id, worker_run_id, source_url, title, content, fingerprint, "
        "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
    Random random{42};
    for (int i = 0; i < results; ++i) {
        const int r = i % k_runs;
        std::string title = words(random, 4 + static_cast<int>(random.next() % 3));
        std::string content = words(random, 12 + static_cast<int>(random.next() % 9));
        if (i % k_rare_every == 7)
            content += " zephyrine";
        result.reset();
        MUST(result.bind_all(bench::numbered("result", i), bench::numbered("worker", r % k_workers),
                             bench::numbered("run", r),
                             "https://listings.example/" + std::string(k_words[random.next() % k_word_count]) +
                                 "/" + std::to_string(i),
                             title, content, bench::numbered("fingerprint", i),
                             k_first_created_at + int64_t{i} * 1'000));
        MUST(result.run());
    }
    MUST(db.execute_batch("INSERT INTO worker_result_text(worker_result_text) VALUES('rebuild')"));
    MUST(db.execute_batch(index_trigger));
    MUST(transaction.commit());
    std::fprintf(stderr, "filled %d results in %.0f s\n", results,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

// The schema objects of a store, in name order: the fill makes one trigger again after
// the others, which changes their order in the file but nothing else.
std::vector<std::string> schema_of(store::Database& db) {
    auto objects = MUST(upgrade::read_schema_objects(db));
    std::sort(objects.begin(), objects.end());
    return objects;
}

// The schema a store of this program has, to tell whether a kept store is still one.
std::vector<std::string> program_schema() {
    auto db = MUST(store::open_database_at(":memory:", store::OpenMode::ReadWriteCreate));
    MUST(upgrade::migrate_database(db));
    return schema_of(db);
}

// A store of `results` results kept in /tmp/tovik-text-search-{name}, made again when its
// schema is no longer the program's.
std::filesystem::path kept_store(const std::string& name, int results) {
    const std::filesystem::path kept = "/tmp/tovik-text-search-" + name + "/tovik.sqlite";
    if (std::filesystem::exists(kept)) {
        // Renamed into place only once filled, so a kept file is always whole.
        auto db = MUST(store::open_database_at(kept, store::OpenMode::ReadWrite));
        if (schema_of(db) == program_schema())
            return kept;
    }
    std::filesystem::remove_all(kept.parent_path());
    std::filesystem::create_directories(kept.parent_path());
    const std::filesystem::path partial = kept.parent_path() / "filling.sqlite";
    {
        auto db = MUST(store::open_database_at(partial, store::OpenMode::ReadWriteCreate));
        MUST(upgrade::migrate_database(db));
        fill(db, results);
    }
    std::filesystem::rename(partial, kept);
    return kept;
}

const std::filesystem::path& million() {
    static const std::filesystem::path path = kept_store("1m", 1'000'000);
    return path;
}

const std::filesystem::path& ten_million() {
    static const std::filesystem::path path = kept_store("10m", 10'000'000);
    return path;
}

void search(benchmark::State& state, const std::filesystem::path& path, const char* query) {
    auto db = MUST(store::open_database_at(path, store::OpenMode::ReadWrite));
    items::ResultHistoryFilter indexed{std::nullopt, std::nullopt, query, items::HistoryScope::all,
                                       items::TextSearch::indexed};
    items::ResultHistoryFilter scan = indexed;
    scan.text_search = items::TextSearch::full_scan;
    const bool through_index = state.range(0) == 1;
    for (auto _ : state) {
        auto page = MUST(items::search_result_history(db, through_index ? indexed : scan, std::nullopt));
        state.counters["total"] = static_cast<double>(page.summary.total);
        benchmark::DoNotOptimize(page);
    }
    // The other way gives the same answer (after the timed loop).
    auto mine = MUST(items::search_result_history(db, through_index ? indexed : scan, std::nullopt));
    auto other = MUST(items::search_result_history(db, through_index ? scan : indexed, std::nullopt));
    if (mine.summary.total != other.summary.total || mine.items.size() != other.items.size())
        state.SkipWithError("the index and the scan answer differently");
    for (size_t i = 0; i < mine.items.size() && i < other.items.size(); ++i)
        if (mine.items[i].id != other.items[i].id)
            state.SkipWithError("the index and the scan answer differently");
    state.SetLabel(through_index ? "indexed" : "scan");
}

// A word in about one result in eight, a word pair that is rarer, a word in one result in
// 100,000, text found nowhere, a non-ASCII word, and two letters (a scan both ways).
#define TEXT_QUERIES(size, path_of, iterations)                                                                \
    void BM_##size##_CommonWord(benchmark::State& state) { search(state, path_of(), "bike"); }                  \
    void BM_##size##_TwoWords(benchmark::State& state) { search(state, path_of(), "bike frame"); }              \
    void BM_##size##_RareWord(benchmark::State& state) { search(state, path_of(), "zephyrine"); }               \
    void BM_##size##_NoMatch(benchmark::State& state) { search(state, path_of(), "no such finding"); }          \
    void BM_##size##_NonAscii(benchmark::State& state) { search(state, path_of(), "\u00c9cole"); }              \
    void BM_##size##_TwoLetters(benchmark::State& state) { search(state, path_of(), "qz"); }                    \
    BENCHMARK(BM_##size##_CommonWord)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(iterations);  \
    BENCHMARK(BM_##size##_TwoWords)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(iterations);    \
    BENCHMARK(BM_##size##_RareWord)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(iterations);    \
    BENCHMARK(BM_##size##_NoMatch)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(iterations);     \
    BENCHMARK(BM_##size##_NonAscii)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(iterations);    \
    BENCHMARK(BM_##size##_TwoLetters)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(iterations);

TEXT_QUERIES(1M, million, 3)
TEXT_QUERIES(10M, ten_million, 1)

}  // namespace
