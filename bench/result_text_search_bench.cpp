// The result history's text search through the full-text index against the plain scan of
// every result, on 1,000,000 and 10,000,000 results of varied text (100 tasks, 1,000 runs).
//
// Per history size and query, two figures of `search_result_history` on an open
// connection (records built, no JSON): Indexed, as the commands search, and Scan, the
// same search reading every result. Both answer the same page and total (checked). Each
// row also prints, measured in the same run, the floor of that answer (`floor_ms`, see
// FloorSearch) and the ratio of the search to it (`vs_floor`); the bench stops when the
// floor's page ids or total differ from the program's. Both sides search once untimed
// first; then the program's searches and the floor's alternate, as many of each
// (`searches`) as fill two seconds of the program's, and three at least.
//
// Both stores take long to fill, so they are kept in /tmp/tovik-text-search-1m and -10m
// and used again while their schema is the program's; the fill time is printed when one
// is made. Run only the 1 M figures with --benchmark_filter=1M.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "items/results/result_history.h"
#include "items/results/result_text_index.h"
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

// The history's own match, on the results `r` and their tasks `w`, for the text in ?1.
constexpr const char* k_match =
    "(instr(lower(r.title),lower(?1))>0 OR instr(lower(w.name),lower(?1))>0 OR "
    "instr(lower(r.source_url),lower(?1))>0 OR instr(lower(r.content),lower(?1))>0)";

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The floor of one search: the least plain SQL that gives the same page and total, on one
// raw connection, statements prepared once. The page walks the creation index newest
// first, checking each row with the history's match until 41 rows (a full page and one
// more) are found; where the index narrows and no task name holds the text, the index's
// candidates checked and sorted are tried too, and so is one statement that reads the page
// and counts the checked candidates for the total at once (a window count over them): the
// fastest way is the floor. The total comes from the index alone where it provably agrees
// with the match: its folding agrees with lower() on an ASCII text without K or S (the
// Kelvin sign and the long s fold onto those), and no task name holds it; else the index's
// candidates are checked, or, for a text too short for it, every result.
class FloorSearch {
public:
    FloorSearch(const std::filesystem::path& path, std::string query) : m_query(std::move(query)) {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            die("the floor could not open the store");
        const std::string match = k_match;
        m_walk = prepare("SELECT r.id FROM worker_results r INDEXED BY idx_worker_results_created JOIN workers w ON "
                         "w.id=r.worker_id WHERE " + match + " ORDER BY r.created_at DESC,r.id DESC LIMIT 41");
        m_candidates_page = prepare("SELECT r.id FROM worker_results r JOIN workers w ON w.id=r.worker_id WHERE "
                                    "r.rowid IN (SELECT rowid FROM worker_result_text WHERE worker_result_text "
                                    "MATCH ?2) AND " + match + " ORDER BY r.created_at DESC,r.id DESC LIMIT 41");
        m_candidates_counted = prepare("SELECT r.id,count(*) OVER () FROM worker_results r JOIN workers w ON "
                                       "w.id=r.worker_id WHERE r.rowid IN (SELECT rowid FROM worker_result_text "
                                       "WHERE worker_result_text MATCH ?2) AND " + match +
                                       " ORDER BY r.created_at DESC,r.id DESC LIMIT 41");
        m_index_total = prepare("SELECT count(*) FROM worker_result_text WHERE worker_result_text MATCH ?2");
        m_candidates_total = prepare("SELECT count(*) FROM worker_results r JOIN workers w ON w.id=r.worker_id "
                                     "WHERE r.rowid IN (SELECT rowid FROM worker_result_text WHERE "
                                     "worker_result_text MATCH ?2) AND " + match);
        m_scan_total =
            prepare("SELECT count(*) FROM worker_results r JOIN workers w ON w.id=r.worker_id WHERE " + match);
        m_task_names = prepare("SELECT EXISTS(SELECT 1 FROM workers WHERE instr(lower(name),lower(?1))>0)");
        std::string phrase = "\"";
        for (char c : m_query)
            phrase += c == '"' ? std::string("\"\"") : std::string(1, c);
        m_phrase = phrase + "\"";
        m_narrows = items::text_index_narrows(m_query);
        m_index_agrees = m_narrows && is_ascii(m_query) && m_query.find_first_of("kKsS") == std::string::npos;
    }
    ~FloorSearch() {
        for (sqlite3_stmt* statement :
             {m_walk, m_candidates_page, m_candidates_counted, m_index_total, m_candidates_total, m_scan_total,
              m_task_names})
            sqlite3_finalize(statement);
        sqlite3_close(m_db);
    }
    FloorSearch(const FloorSearch&) = delete;
    FloorSearch& operator=(const FloorSearch&) = delete;

    struct Answer {
        std::vector<std::string> ids;
        int64_t total = 0;
    };

    enum class Way { walk, candidates, candidates_counted };
    static constexpr const char* way_name(Way way) {
        return way == Way::walk ? "creation index walk"
               : way == Way::candidates ? "index candidates"
                                        : "index candidates counted at once";
    }

    Answer answer(Way way) {
        const bool task_name_holds = count(m_task_names) != 0;
        Answer answer;
        sqlite3_stmt* page = way == Way::walk ? m_walk : way == Way::candidates ? m_candidates_page
                                                                                 : m_candidates_counted;
        bind(page);
        while (sqlite3_step(page) == SQLITE_ROW) {
            answer.ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(page, 0)));
            if (way == Way::candidates_counted)
                answer.total = sqlite3_column_int64(page, 1);
        }
        sqlite3_reset(page);
        if (way == Way::candidates_counted) {
            if (answer.ids.size() > static_cast<size_t>(items::k_result_history_page_size))
                answer.ids.pop_back();
            return answer;
        }
        if (answer.ids.size() <= static_cast<size_t>(items::k_result_history_page_size)) {
            answer.total = static_cast<int64_t>(answer.ids.size());
            return answer;
        }
        answer.ids.pop_back();
        if (m_index_agrees && !task_name_holds)
            answer.total = count(m_index_total);
        else if (m_narrows && !task_name_holds)
            answer.total = count(m_candidates_total);
        else
            answer.total = count(m_scan_total);
        return answer;
    }

    // Whether the index's candidates can give the page: the text is long enough for the
    // index and no task name holds it (those results are not in the index).
    bool candidates_give_page() { return m_narrows && count(m_task_names) == 0; }

private:
    [[noreturn]] static void die(const char* message) {
        std::fprintf(stderr, "%s\n", message);
        std::abort();
    }
    sqlite3_stmt* prepare(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(m_db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "the floor could not prepare %s: %s\n", sql.c_str(), sqlite3_errmsg(m_db));
            std::abort();
        }
        return statement;
    }
    void bind(sqlite3_stmt* statement) {
        sqlite3_bind_text(statement, 1, m_query.c_str(), -1, SQLITE_STATIC);
        if (sqlite3_bind_parameter_count(statement) >= 2)
            sqlite3_bind_text(statement, 2, m_phrase.c_str(), -1, SQLITE_STATIC);
    }
    int64_t count(sqlite3_stmt* statement) {
        bind(statement);
        if (sqlite3_step(statement) != SQLITE_ROW)
            die(sqlite3_errmsg(m_db));
        const int64_t value = sqlite3_column_int64(statement, 0);
        sqlite3_reset(statement);
        return value;
    }

    std::string m_query;
    std::string m_phrase;
    bool m_narrows = false;
    bool m_index_agrees = false;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_walk = nullptr;
    sqlite3_stmt* m_candidates_page = nullptr;
    sqlite3_stmt* m_candidates_counted = nullptr;
    sqlite3_stmt* m_index_total = nullptr;
    sqlite3_stmt* m_candidates_total = nullptr;
    sqlite3_stmt* m_scan_total = nullptr;
    sqlite3_stmt* m_task_names = nullptr;
};

bool same_answer(const items::ResultHistoryPage& page, const FloorSearch::Answer& floor) {
    if (page.summary.total != floor.total || page.items.size() != floor.ids.size())
        return false;
    for (size_t i = 0; i < floor.ids.size(); ++i)
        if (page.items[i].id != floor.ids[i])
            return false;
    return true;
}

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point started) {
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

// A quick search is repeated until the program's searches have taken this long, so that
// its figure and its floor's are not one scheduler tick's; a slow one runs three times.
constexpr double k_least_timed_ms = 2'000;
constexpr int k_least_searches = 3;

void search(benchmark::State& state, const std::filesystem::path& path, const char* query) {
    auto db = MUST(store::open_database_at(path, store::OpenMode::ReadWrite));
    items::ResultHistoryFilter indexed{std::nullopt, std::nullopt, query, items::HistoryScope::all,
                                       items::TextSearch::indexed};
    items::ResultHistoryFilter scan = indexed;
    scan.text_search = items::TextSearch::full_scan;
    const bool through_index = state.range(0) == 1;
    const items::ResultHistoryFilter& timed = through_index ? indexed : scan;
    auto program = [&] { return MUST(items::search_result_history(db, timed, std::nullopt)); };

    // The other way gives the same answer, and so does the floor by every way it has; these
    // first searches also warm both connections' caches before anything is timed.
    const auto mine = program();
    auto other = MUST(items::search_result_history(db, through_index ? scan : indexed, std::nullopt));
    if (mine.summary.total != other.summary.total || mine.items.size() != other.items.size())
        state.SkipWithError("the index and the scan answer differently");
    for (size_t i = 0; i < mine.items.size() && i < other.items.size(); ++i)
        if (mine.items[i].id != other.items[i].id)
            state.SkipWithError("the index and the scan answer differently");
    FloorSearch floor(path, query);
    using Way = FloorSearch::Way;
    std::vector<Way> ways = {Way::walk};
    if (floor.candidates_give_page())
        ways.insert(ways.end(), {Way::candidates, Way::candidates_counted});
    for (Way way : ways)
        if (!same_answer(mine, floor.answer(way))) {
            std::fprintf(stderr, "the floor answers \"%s\" differently from the program (%s)\n", query,
                         FloorSearch::way_name(way));
            std::abort();
        }

    // Warm searches, repeated for a tenth of a second at most, tell how many searches fill
    // the least timed time and which way of the floor's is the fastest; a way within a
    // third of the fastest is timed as well.
    auto mean_ms = [](const auto& run) {
        int runs = 0;
        const auto started = Clock::now();
        do {
            run();
            ++runs;
        } while (ms_since(started) < 100);
        return ms_since(started) / runs;
    };
    const double once_ms = mean_ms([&] { benchmark::DoNotOptimize(program()); });
    std::vector<double> way_once_ms;
    for (Way way : ways)
        way_once_ms.push_back(mean_ms([&] { benchmark::DoNotOptimize(floor.answer(way)); }));
    const double fastest_once = *std::min_element(way_once_ms.begin(), way_once_ms.end());
    std::vector<Way> timed_ways;
    for (size_t i = 0; i < ways.size(); ++i)
        if (way_once_ms[i] <= fastest_once * 4 / 3)
            timed_ways.push_back(ways[i]);
    const int searches = std::max(k_least_searches, static_cast<int>(std::ceil(k_least_timed_ms / once_ms)));

    // The program's searches and the floor's alternate, so that whatever slows the machine
    // for a while slows both alike; the ratio is of the same number of searches.
    double program_ms = 0;
    std::vector<double> floor_ms(timed_ways.size(), 0);
    for (auto _ : state) {
        for (int i = 0; i < searches; ++i) {
            auto started = Clock::now();
            auto page = program();
            program_ms += ms_since(started);
            benchmark::DoNotOptimize(page);
            for (size_t w = 0; w < timed_ways.size(); ++w) {
                started = Clock::now();
                benchmark::DoNotOptimize(floor.answer(timed_ways[w]));
                floor_ms[w] += ms_since(started);
            }
        }
        state.SetIterationTime(program_ms / 1'000 / searches);
    }
    const double floor_total_ms = *std::min_element(floor_ms.begin(), floor_ms.end());
    state.counters["total"] = static_cast<double>(mine.summary.total);
    state.counters["searches"] = searches;
    state.counters["floor_ms"] = floor_total_ms / searches;
    state.counters["vs_floor"] = program_ms / floor_total_ms;
    state.SetLabel(through_index ? "indexed" : "scan");
}

// A word in about one result in eight, a word pair that is rarer, a word in one result in
// 100,000, text found nowhere, a non-ASCII word, and two letters and one (a scan both ways).
// Each benchmark runs once, timing as many searches as it needs itself (see search).
void searches(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
}

#define TEXT_QUERIES(size, path_of)                                                                \
    void BM_##size##_CommonWord(benchmark::State& state) { search(state, path_of(), "bike"); }                  \
    void BM_##size##_TwoWords(benchmark::State& state) { search(state, path_of(), "bike frame"); }              \
    void BM_##size##_RareWord(benchmark::State& state) { search(state, path_of(), "zephyrine"); }               \
    void BM_##size##_NoMatch(benchmark::State& state) { search(state, path_of(), "no such finding"); }          \
    void BM_##size##_NonAscii(benchmark::State& state) { search(state, path_of(), "\u00c9cole"); }              \
    void BM_##size##_TwoLetters(benchmark::State& state) { search(state, path_of(), "qz"); }                    \
    void BM_##size##_OneLetter(benchmark::State& state) { search(state, path_of(), "z"); }                      \
    BENCHMARK(BM_##size##_CommonWord)->Apply(searches);                                                     \
    BENCHMARK(BM_##size##_TwoWords)->Apply(searches);                                                       \
    BENCHMARK(BM_##size##_RareWord)->Apply(searches);                                                       \
    BENCHMARK(BM_##size##_NoMatch)->Apply(searches);                                                        \
    BENCHMARK(BM_##size##_NonAscii)->Apply(searches);                                                       \
    BENCHMARK(BM_##size##_TwoLetters)->Apply(searches);                                                     \
    BENCHMARK(BM_##size##_OneLetter)->Apply(searches);

TEXT_QUERIES(1M, million)
TEXT_QUERIES(10M, ten_million)

}  // namespace
