// The writes a start makes on a store of 1,000,000 results, against their floors in the
// same run.
//
// StartWithPendingTitles: a start that finds 10,000 results stored without their collected
// title (as deterministic and marketing runs store them), whose titles need no cleaning:
// upgrade::run_start_repairs on the kept store, against the floor of the same update
// without the text index's rewrite (the same read and the same updates in one immediate
// transaction on a raw connection, with the index's update trigger dropped), and the same
// start on a store that still has the update trigger of the previous version, which
// rewrites a row's trigrams at every write of its title (`older_trigger_ms`).
//
// OlderStoreUpgrade: the first start on a store from before the raw title, the kept counts,
// the text index and the read indexes (the same results), upgrade::migrate_database on a
// copy, against the floor of its work on another copy: the column added, the back-fill as
// one statement and the counts, text index and read indexes made, each statement committed
// by itself on a raw connection with SQLite's own settings, as a person would run them by
// hand.
//
// Each figure is the median of its runs, the program's and the floor's alternating. The
// stores take minutes to fill, so they are kept in /tmp/tovik-store-upgrade-1m and used
// again while the current one's schema is the program's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "items/listings/listing_title.h"
#include "items/results/result_history_counts.h"
#include "items/results/result_text_index.h"
#include "large_store.h"
#include "program_settings.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "upgrade/final_schema.h"
#include "upgrade/read_indexes.h"
#include "upgrade/upgrade_list.h"

namespace {

using namespace tovik;
using Clock = std::chrono::steady_clock;

constexpr int k_results = 1'000'000;
constexpr int k_workers = 100;
constexpr int k_runs = 1'000;
constexpr int64_t k_first_created_at = 1'700'000'000'000;
// One result in this many is stored without its collected title before each start.
constexpr int k_pending_every = 100;

double ms_since(Clock::time_point started) {
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void run_sql(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), error ? error : "");
        std::abort();
    }
}

void fill(store::Database& db) {
    const auto started = Clock::now();
    bench::fill_at_once(db, [&] {
        bench::add_workers_and_runs(db, k_workers, k_runs, k_first_created_at);
        auto result = MUST(db.prepare(
            "INSERT INTO worker_results (id, worker_id, worker_run_id, source_url, title, raw_title, content, "
            "fingerprint, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6, ?7, ?8)"));
        for (int i = 0; i < k_results; ++i) {
            const int r = i % k_runs;
            result.reset();
            MUST(result.bind_all(bench::numbered("result", i), bench::numbered("worker", r % k_workers),
                                 bench::numbered("run", r), "https://listings.example/item/" + std::to_string(i),
                                 "Road bike " + std::to_string(i % 997) + " alloy frame, size " + std::to_string(48 + i % 9),
                                 "Collected from the listing page: a road bike in good order, serviced, with new "
                                 "tyres and a spare chain; pickup only, number " + std::to_string(i),
                                 bench::numbered("fingerprint", i), k_first_created_at + int64_t{i} * 1'000));
            MUST(result.run());
        }
    });
    std::fprintf(stderr, "filled %d results in %.0f s\n", k_results,
                 std::chrono::duration<double>(Clock::now() - started).count());
}

const std::filesystem::path k_folder = "/tmp/tovik-store-upgrade-1m";

// A store of this program's schema with every result, kept between runs.
const std::filesystem::path& current_store() {
    static const std::filesystem::path file = [] {
        const std::filesystem::path kept = k_folder / "current.sqlite";
        if (std::filesystem::exists(kept)) {
            auto db = MUST(store::open_database_at(kept, store::OpenMode::ReadWrite));
            if (bench::has_program_schema(db))
                return kept;
        }
        store::close_idle_connections();
        std::filesystem::remove_all(k_folder);
        std::filesystem::create_directories(k_folder);
        const std::filesystem::path partial = k_folder / "filling.sqlite";
        {
            auto db = MUST(store::open_database_at(partial, store::OpenMode::ReadWriteCreate));
            MUST(upgrade::migrate_database(db));
            fill(db);
        }
        store::close_idle_connections();
        std::filesystem::rename(partial, kept);
        return kept;
    }();
    return file;
}

// The same results in a store from before the raw title, the kept counts, the text index
// and the read indexes, made from the current one.
const std::filesystem::path& older_store() {
    static const std::filesystem::path file = [] {
        const std::filesystem::path current = current_store();
        const std::filesystem::path kept = k_folder / "older.sqlite";
        if (std::filesystem::exists(kept) &&
            std::filesystem::last_write_time(kept) >= std::filesystem::last_write_time(current))
            return kept;
        const std::filesystem::path partial = k_folder / "making-older.sqlite";
        std::filesystem::copy_file(current, partial, std::filesystem::copy_options::overwrite_existing);
        sqlite3* db = nullptr;
        sqlite3_open(partial.c_str(), &db);
        run_sql(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -1048576");
        run_sql(db, "DROP TRIGGER worker_result_text_insert; DROP TRIGGER worker_result_text_delete; "
                    "DROP TRIGGER worker_result_text_update; DROP TABLE worker_result_text; "
                    "DROP TRIGGER result_history_counts_insert; DROP TRIGGER result_history_counts_delete; "
                    "DROP TRIGGER result_history_counts_update; DROP TABLE result_history_counts; "
                    "DROP INDEX idx_worker_results_text_checked; DROP INDEX idx_worker_results_raw_title_pending");
        run_sql(db, "ALTER TABLE worker_results DROP COLUMN raw_title");
        run_sql(db, "PRAGMA user_version = 0; VACUUM");
        sqlite3_close(db);
        std::filesystem::rename(partial, kept);
        return kept;
    }();
    return file;
}

constexpr const char* k_old_update_trigger =
    "CREATE TRIGGER worker_result_text_update AFTER UPDATE OF title,source_url,content ON worker_results BEGIN "
    "INSERT INTO worker_result_text(worker_result_text,rowid,title,source_url,content) "
    "VALUES('delete',OLD.rowid,OLD.title,OLD.source_url,OLD.content); "
    "INSERT INTO worker_result_text(rowid,title,source_url,content) "
    "VALUES(NEW.rowid,NEW.title,NEW.source_url,NEW.content); END";

// The same results in a store of the version before this one, whose every result was
// stored without its collected title (as deterministic and marketing runs store them) and
// whose text index's update trigger rewrote a result's trigrams at every write of its
// title.
const std::filesystem::path& previous_version_store() {
    static const std::filesystem::path file = [] {
        const std::filesystem::path current = current_store();
        const std::filesystem::path kept = k_folder / "previous.sqlite";
        if (std::filesystem::exists(kept) &&
            std::filesystem::last_write_time(kept) >= std::filesystem::last_write_time(current))
            return kept;
        const std::filesystem::path partial = k_folder / "making-previous.sqlite";
        std::filesystem::copy_file(current, partial, std::filesystem::copy_options::overwrite_existing);
        sqlite3* db = nullptr;
        sqlite3_open(partial.c_str(), &db);
        run_sql(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -1048576");
        run_sql(db, std::string("DROP TRIGGER worker_result_text_update; ") + k_old_update_trigger);
        run_sql(db, "UPDATE worker_results SET raw_title = NULL; PRAGMA user_version = 0");
        sqlite3_close(db);
        std::filesystem::rename(partial, kept);
        return kept;
    }();
    return file;
}

// The page cache of the operating system holds the copy as it holds the kept file, so
// every figure starts from the same warm file.
std::filesystem::path fresh_copy(const std::filesystem::path& from, const char* name) {
    const std::filesystem::path copy = k_folder / name;
    std::filesystem::remove(copy.string() + "-journal");
    std::filesystem::copy_file(from, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
}

void mark_pending(sqlite3* db) {
    run_sql(db, "UPDATE worker_results SET raw_title=NULL WHERE rowid % " + std::to_string(k_pending_every) + " = 0");
}

// The back-fill's own read and updates in one immediate transaction on a raw connection.
void floor_backfill(sqlite3* db) {
    run_sql(db, "BEGIN IMMEDIATE");
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, title FROM worker_results WHERE raw_title IS NULL", -1, &select, nullptr);
    sqlite3_prepare_v2(db, "UPDATE worker_results SET raw_title = ?2, title = ?3 WHERE id = ?1", -1, &update,
                       nullptr);
    std::vector<std::pair<std::string, std::string>> pending;
    while (sqlite3_step(select) == SQLITE_ROW)
        pending.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)),
                             reinterpret_cast<const char*>(sqlite3_column_text(select, 1)));
    for (const auto& [id, title] : pending) {
        const std::string cleaned = items::clean_listing_title(title);
        sqlite3_bind_text(update, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
        sqlite3_bind_text(update, 2, title.data(), static_cast<int>(title.size()), SQLITE_STATIC);
        sqlite3_bind_text(update, 3, cleaned.data(), static_cast<int>(cleaned.size()), SQLITE_STATIC);
        if (sqlite3_step(update) != SQLITE_DONE)
            std::abort();
        sqlite3_reset(update);
    }
    sqlite3_finalize(select);
    sqlite3_finalize(update);
    run_sql(db, "COMMIT");
}

void BM_StartWithPendingTitles(benchmark::State& state) {
    const std::filesystem::path file = fresh_copy(current_store(), "start.sqlite");
    sqlite3* raw = nullptr;
    sqlite3_open(file.c_str(), &raw);
    std::vector<double> program_ms, floor_ms, with_older_trigger_ms;
    auto start = [&] {
        mark_pending(raw);
        auto db = MUST(store::open_database_at(file, store::OpenMode::ReadWrite));
        const auto started = Clock::now();
        MUST(upgrade::run_start_repairs(db));
        return ms_since(started);
    };
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            program_ms.push_back(start());
            mark_pending(raw);
            run_sql(raw, "DROP TRIGGER worker_result_text_update");
            auto started = Clock::now();
            floor_backfill(raw);
            floor_ms.push_back(ms_since(started));
            if (round < 2) {
                run_sql(raw, k_old_update_trigger);
                with_older_trigger_ms.push_back(start());
                run_sql(raw, "DROP TRIGGER worker_result_text_update");
            }
            auto db = MUST(store::open_database_at(file, store::OpenMode::ReadWrite));
            MUST(items::ensure_result_text_index(db));
        }
    }
    sqlite3_close(raw);
    store::close_idle_connections();
    std::filesystem::remove(file);
    state.SetIterationTime(median(program_ms) / 1000);
    state.counters["program_ms"] = median(program_ms);
    state.counters["floor_ms"] = median(floor_ms);
    state.counters["vs_floor"] = median(program_ms) / median(floor_ms);
    state.counters["older_trigger_ms"] = median(with_older_trigger_ms);
}

// The floor's clean_listing_title, for the back-fill as one statement.
void clean_title(sqlite3_context* context, int, sqlite3_value** values) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    const std::string cleaned = items::clean_listing_title(text ? text : "");
    sqlite3_result_text(context, cleaned.data(), static_cast<int>(cleaned.size()), SQLITE_TRANSIENT);
}

enum class Older { before_raw_titles, previous_version };

// The floor of an upgrade: its statements that do work on this store, each committing by
// itself. A store from before the raw title gets the column, the back-fill as one
// statement, then the counts, the text index and the read indexes; a store of the previous
// version gets the text index's update trigger first and then the back-fill.
double floor_upgrade(const std::filesystem::path& file, Older older) {
    const auto started = Clock::now();
    if (older == Older::previous_version) {
        auto db = MUST(store::open_database_at(file, store::OpenMode::ReadWrite));
        MUST(items::ensure_result_text_index(db));
    }
    sqlite3* raw = nullptr;
    sqlite3_open(file.c_str(), &raw);
    sqlite3_create_function(raw, "clean_title", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, clean_title,
                            nullptr, nullptr);
    if (older == Older::before_raw_titles)
        run_sql(raw, "ALTER TABLE worker_results ADD COLUMN raw_title TEXT");
    run_sql(raw, "UPDATE worker_results SET raw_title = title, title = clean_title(title) WHERE raw_title IS NULL");
    sqlite3_close(raw);
    if (older == Older::before_raw_titles) {
        auto db = MUST(store::open_database_at(file, store::OpenMode::ReadWrite));
        MUST(items::ensure_result_history_counts(db));
        MUST(items::ensure_result_text_index(db));
        MUST(db.execute_batch(upgrade::read_indexes_ddl()));
    }
    return ms_since(started);
}

void older_store_upgrade(benchmark::State& state, Older kind) {
    const std::filesystem::path older = kind == Older::before_raw_titles ? older_store() : previous_version_store();
    std::vector<double> program_ms, floor_ms;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            {
                const std::filesystem::path file = fresh_copy(older, "upgrade.sqlite");
                auto db = MUST(store::open_database_at(file, store::OpenMode::ReadWrite));
                const auto started = Clock::now();
                MUST(upgrade::migrate_database(db));
                program_ms.push_back(ms_since(started));
            }
            store::close_idle_connections();
            floor_ms.push_back(floor_upgrade(fresh_copy(older, "upgrade.sqlite"), kind));
            store::close_idle_connections();
        }
    }
    std::filesystem::remove(k_folder / "upgrade.sqlite");
    state.SetIterationTime(median(program_ms) / 1000);
    state.counters["program_ms"] = median(program_ms);
    state.counters["floor_ms"] = median(floor_ms);
    state.counters["vs_floor"] = median(program_ms) / median(floor_ms);
}

BENCHMARK(BM_StartWithPendingTitles)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
void BM_UpgradeFromBeforeRawTitles(benchmark::State& state) { older_store_upgrade(state, Older::before_raw_titles); }
void BM_UpgradeFromPreviousVersion(benchmark::State& state) { older_store_upgrade(state, Older::previous_version); }

BENCHMARK(BM_UpgradeFromBeforeRawTitles)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_UpgradeFromPreviousVersion)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace
