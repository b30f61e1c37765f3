// The result history's text search through the program's dispatcher, as the page calls it,
// against its floor, on 1,000,000 and 10,000,000 results of varied text (100 tasks, 1,000
// runs).
//
// One figure per history size and query: `search_result_history` called through the
// program's command table from the workspace page (the caller check, a connection from
// the store, the search on the blocking pool, the written answer), timed until its answer
// arrives. Each row prints, measured in the same run, the floor of that answer (`floor_ms`,
// see FloorSearch) and the ratio of the command to it (`vs_floor`), both as medians of
// the searches timed. Before anything is timed, the command's page and total are checked
// against the plain scan of every result (`scan_ms`, timed once) and against the floor by
// every way it has; the bench stops at the first difference. Then the command's searches
// and the floor's alternate, as many of each (`searches`) as fill two seconds of the
// slower of the two, and seven at least.
//
// Both stores take long to fill, so they are kept in /tmp/tovik-text-search-1m and -10m as
// data folders of the program, and used again while their schema is the program's; the
// fill time is printed when one is made. Run only the 1 M figures with
// --benchmark_filter=1M. On a shared machine, pin the bench to two cores (taskset -c 6,7):
// the command runs on one of the blocking pool's threads, and a pool thread that last ran
// on another core meets the connection's pages cold, which a quick search pays for as
// much as for its reads.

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

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "app/command_registry.h"
#include "app/program_services.h"
#include "ipc/call_harness.h"
#include "ipc/command_table.h"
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
    bench::fill_at_once(db, [&] {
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
    });
    std::fprintf(stderr, "filled %d results in %.0f s\n", results,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

// A data folder whose store holds `results` results, kept in /tmp/tovik-text-search-{name}
// and made again when its schema is no longer the program's.
struct KeptStore {
    std::filesystem::path home;  // what XDG_DATA_HOME names
    std::filesystem::path file;
};

KeptStore kept_store(const std::string& name, int results) {
    KeptStore kept;
    kept.home = "/tmp/tovik-text-search-" + name;
    kept.file = kept.home / "app.tovik.desktop" / "tovik.sqlite";
    // Stores kept by earlier versions of this bench lay in the folder itself.
    const std::filesystem::path earlier = kept.home / "tovik.sqlite";
    if (!std::filesystem::exists(kept.file) && std::filesystem::exists(earlier)) {
        std::filesystem::create_directories(kept.file.parent_path());
        std::filesystem::rename(earlier, kept.file);
    }
    if (std::filesystem::exists(kept.file)) {
        // Renamed into place only once filled, so a kept file is always whole.
        auto db = MUST(store::open_database_at(kept.file, store::OpenMode::ReadWrite));
        if (bench::has_program_schema(db))
            return kept;
    }
    store::close_idle_connections();
    std::filesystem::remove_all(kept.home);
    std::filesystem::create_directories(kept.file.parent_path());
    const std::filesystem::path partial = kept.file.parent_path() / "filling.sqlite";
    {
        auto db = MUST(store::open_database_at(partial, store::OpenMode::ReadWriteCreate));
        MUST(upgrade::migrate_database(db));
        fill(db, results);
    }
    // The filling connection's settings are no store's; none of its kind is used again.
    store::close_idle_connections();
    std::filesystem::rename(partial, kept.file);
    return kept;
}

const KeptStore& million() {
    static const KeptStore store = kept_store("1m", 1'000'000);
    return store;
}

const KeptStore& ten_million() {
    static const KeptStore store = kept_store("10m", 10'000'000);
    return store;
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
// fastest way is the floor. The total comes from the index's own count where it agrees
// with the match on these results: for an ASCII text that no task name holds, as the index
// folds only the Kelvin sign and the long s outside ASCII onto ASCII letters and stops
// reading a text at a NUL, and these results hold none of the three (the check against the
// plain scan stops the bench if they did); else the index's candidates are checked, or, for
// a text too short for it, every result.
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
        m_index_agrees = m_narrows && is_ascii(m_query);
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

// A page's result ids and its total, as the command answers them or the floor finds them.
struct PageAnswer {
    std::vector<std::string> ids;
    int64_t total = 0;
    bool operator==(const PageAnswer&) const = default;
};

PageAnswer page_answer(const FloorSearch::Answer& floor) { return {floor.ids, floor.total}; }

PageAnswer page_answer(const items::ResultHistoryPage& page) {
    PageAnswer answer{{}, page.summary.total};
    for (const auto& result : page.items)
        answer.ids.push_back(result.id);
    return answer;
}

PageAnswer page_answer(const std::string& written) {
    const nlohmann::json page = nlohmann::json::parse(written);
    PageAnswer answer{{}, page.at("summary").at("total").get<int64_t>()};
    for (const nlohmann::json& result : page.at("items"))
        answer.ids.push_back(result.at("id").get<std::string>());
    return answer;
}

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point started) {
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One call of the command through the program's command table, from the workspace page,
// waiting for its answer (ten minutes at the most: a search that reads every one of ten
// million results takes a minute); the caught call, whose answer the caller may read after
// timing.
ipc::testing::TestCall call_search(const std::string& body) {
    auto call = ipc::testing::make_call("workspace-shell", ipc::testing::workspace_url, "search_result_history",
                                        body.c_str());
    bool answered = false;
    if (app::command_table(app::start_program_services()).dispatch_command(call.call))
        for (int minutes = 0; !answered && minutes < 10; ++minutes)
            answered = call.answer->wait();
    if (!answered || call.answer->kind != platform::shell::AnswerKind::Success) {
        std::fprintf(stderr, "search_result_history answered %s\n", call.answer->describe().c_str());
        std::abort();
    }
    return call;
}

// A quick search is repeated until the command's searches have taken this long, so that
// its figure and its floor's are not one scheduler tick's; a slow one runs seven times.
constexpr double k_least_timed_ms = 2'000;
constexpr int k_least_searches = 7;

void search(benchmark::State& state, const KeptStore& kept, const char* query) {
    ::setenv("XDG_DATA_HOME", kept.home.c_str(), 1);
    const std::string body = nlohmann::json{{"query", query}, {"scope", "all"}}.dump();

    // The command's first answer, against the plain scan of every result and the floor by
    // every way it has; the first searches also warm the caches before anything is timed.
    const PageAnswer mine = page_answer(call_search(body).answer->text());
    double scan_ms = 0;
    {
        auto db = MUST(store::open_database_at(kept.file, store::OpenMode::ReadWrite));
        const items::ResultHistoryFilter scan{std::nullopt, std::nullopt, query, items::HistoryScope::all,
                                              items::TextSearch::full_scan};
        const auto started = Clock::now();
        const PageAnswer scanned = page_answer(MUST(items::search_result_history(db, scan, std::nullopt)));
        scan_ms = ms_since(started);
        if (scanned != mine) {
            std::fprintf(stderr, "the command answers \"%s\" differently from the plain scan\n", query);
            std::abort();
        }
    }
    FloorSearch floor(kept.file, query);
    using Way = FloorSearch::Way;
    std::vector<Way> ways = {Way::walk};
    if (floor.candidates_give_page())
        ways.insert(ways.end(), {Way::candidates, Way::candidates_counted});
    for (Way way : ways)
        if (page_answer(floor.answer(way)) != mine) {
            std::fprintf(stderr, "the floor answers \"%s\" differently from the command (%s)\n", query,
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
    const double once_ms = mean_ms([&] { benchmark::DoNotOptimize(call_search(body)); });
    std::vector<double> way_once_ms;
    for (Way way : ways)
        way_once_ms.push_back(mean_ms([&] { benchmark::DoNotOptimize(floor.answer(way)); }));
    const double fastest_once = *std::min_element(way_once_ms.begin(), way_once_ms.end());
    std::vector<Way> timed_ways;
    for (size_t i = 0; i < ways.size(); ++i)
        if (way_once_ms[i] <= fastest_once * 4 / 3)
            timed_ways.push_back(ways[i]);
    // Counted by the slower of the two, so that a floor far slower than the command (a text
    // that a task name holds, which the floor counts by the plain scan) is not repeated as
    // often as the quick command.
    const int searches = std::max(
        k_least_searches, static_cast<int>(std::ceil(k_least_timed_ms / std::max(once_ms, fastest_once))));

    // The command's searches and the floor's alternate, so that whatever slows the machine
    // for a while slows both alike; each figure is the median of its searches.
    std::vector<double> program_ms;
    std::vector<std::vector<double>> floor_ms(timed_ways.size());
    for (auto _ : state) {
        for (int i = 0; i < searches; ++i) {
            auto started = Clock::now();
            auto call = call_search(body);
            program_ms.push_back(ms_since(started));
            benchmark::DoNotOptimize(call);
            for (size_t w = 0; w < timed_ways.size(); ++w) {
                started = Clock::now();
                benchmark::DoNotOptimize(floor.answer(timed_ways[w]));
                floor_ms[w].push_back(ms_since(started));
            }
        }
        state.SetIterationTime(median(program_ms) / 1'000);
    }
    size_t fastest = 0;
    for (size_t w = 1; w < timed_ways.size(); ++w)
        if (median(floor_ms[w]) < median(floor_ms[fastest]))
            fastest = w;
    const double floor_median_ms = median(floor_ms[fastest]);
    state.counters["total"] = static_cast<double>(mine.total);
    state.counters["searches"] = searches;
    state.counters["floor_ms"] = floor_median_ms;
    state.counters["vs_floor"] = median(program_ms) / floor_median_ms;
    state.counters["scan_ms"] = scan_ms;
    state.SetLabel(FloorSearch::way_name(timed_ways[fastest]));
}

// Each benchmark runs once, timing as many searches as it needs itself (see search).
void searches(benchmark::internal::Benchmark* benchmark) {
    benchmark->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
}

// The queries, in about one result in five unless said: a common word, the same in upper
// case, a phrase of two words (rarer), a piece across two words, a word in one result in
// 100,000, text found nowhere, a non-ASCII word as stored and in another case (the index's
// candidates, without one match), words with ß and İ, the common word written with the
// Kelvin sign and a word with the long s (which the index folds onto ASCII letters, so
// that it holds them where the history's match does not), two letters and one (read
// without the index), and the text of every task's name and of one task's (every result of
// those tasks matches).
#define TEXT_QUERIES(size, store_of)                                                                                    \
    void BM_##size##_CommonWord(benchmark::State& state) { search(state, store_of(), "bike"); }                       \
    void BM_##size##_UpperCase(benchmark::State& state) { search(state, store_of(), "BIKE"); }                        \
    void BM_##size##_TwoWords(benchmark::State& state) { search(state, store_of(), "bike frame"); }                   \
    void BM_##size##_AcrossWords(benchmark::State& state) { search(state, store_of(), "ke fr"); }                     \
    void BM_##size##_RareWord(benchmark::State& state) { search(state, store_of(), "zephyrine"); }                    \
    void BM_##size##_NoMatch(benchmark::State& state) { search(state, store_of(), "no such finding"); }               \
    void BM_##size##_NonAscii(benchmark::State& state) { search(state, store_of(), "\u00c9cole"); }                   \
    void BM_##size##_NonAsciiOtherCase(benchmark::State& state) { search(state, store_of(), "\u00e9cole"); }          \
    void BM_##size##_SharpS(benchmark::State& state) { search(state, store_of(), "Stra\u00dfe"); }                    \
    void BM_##size##_DottedCapitalI(benchmark::State& state) { search(state, store_of(), "\u0130stanbul"); }          \
    void BM_##size##_KelvinSign(benchmark::State& state) { search(state, store_of(), "bi\u212ae"); }                  \
    void BM_##size##_LongS(benchmark::State& state) { search(state, store_of(), "\u017faddle"); }                     \
    void BM_##size##_TwoLetters(benchmark::State& state) { search(state, store_of(), "qz"); }                         \
    void BM_##size##_OneLetter(benchmark::State& state) { search(state, store_of(), "z"); }                           \
    void BM_##size##_EveryTaskName(benchmark::State& state) { search(state, store_of(), "watcher"); }                 \
    void BM_##size##_OneTaskName(benchmark::State& state) { search(state, store_of(), "watcher 42"); }                \
    BENCHMARK(BM_##size##_CommonWord)->Apply(searches);                                                               \
    BENCHMARK(BM_##size##_UpperCase)->Apply(searches);                                                                \
    BENCHMARK(BM_##size##_TwoWords)->Apply(searches);                                                                 \
    BENCHMARK(BM_##size##_AcrossWords)->Apply(searches);                                                              \
    BENCHMARK(BM_##size##_RareWord)->Apply(searches);                                                                 \
    BENCHMARK(BM_##size##_NoMatch)->Apply(searches);                                                                  \
    BENCHMARK(BM_##size##_NonAscii)->Apply(searches);                                                                 \
    BENCHMARK(BM_##size##_NonAsciiOtherCase)->Apply(searches);                                                        \
    BENCHMARK(BM_##size##_SharpS)->Apply(searches);                                                                   \
    BENCHMARK(BM_##size##_DottedCapitalI)->Apply(searches);                                                           \
    BENCHMARK(BM_##size##_KelvinSign)->Apply(searches);                                                               \
    BENCHMARK(BM_##size##_LongS)->Apply(searches);                                                                    \
    BENCHMARK(BM_##size##_TwoLetters)->Apply(searches);                                                               \
    BENCHMARK(BM_##size##_OneLetter)->Apply(searches);                                                                \
    BENCHMARK(BM_##size##_EveryTaskName)->Apply(searches);                                                            \
    BENCHMARK(BM_##size##_OneTaskName)->Apply(searches);

TEXT_QUERIES(1M, million)
TEXT_QUERIES(10M, ten_million)

}  // namespace
