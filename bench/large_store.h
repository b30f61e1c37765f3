#pragma once
// What the store benchmarks share: a data directory whose upgraded store is filled once
// per program, the statements a read runs (captured with sqlite3_trace_v2, parameters
// expanded), and their replay on SQLite alone for the figures to be compared with.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "upgrade/final_schema.h"
#include "upgrade/upgrade_list.h"

namespace tovik::bench {

class LargeStore {
public:
    // Makes a folder on a memory file system when there is one, points XDG_DATA_HOME at
    // it, upgrades a new store there and hands it to `fill`.
    LargeStore(std::string_view name, const std::function<void(store::Database&)>& fill) {
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = (base / ("tovik-" + std::string(name) + "-bench-XXXXXX")).string();
        m_folder = ::mkdtemp(pattern.data());
        ::setenv("XDG_DATA_HOME", m_folder.c_str(), 1);
        m_path = m_folder / "app.tovik.desktop" / "tovik.sqlite";
        std::filesystem::create_directories(m_path.parent_path());
        auto db = MUST(store::open_database_at(m_path, store::OpenMode::ReadWriteCreate));
        MUST(upgrade::migrate_database(db));
        fill(db);
    }
    ~LargeStore() { std::filesystem::remove_all(m_folder); }
    LargeStore(const LargeStore&) = delete;
    LargeStore& operator=(const LargeStore&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // Points XDG_DATA_HOME at this store again, for a program that keeps more than one.
    void use() const { ::setenv("XDG_DATA_HOME", m_folder.c_str(), 1); }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_path;
};

// Whether a kept store still has the schema a store of this program has. The objects are
// compared in name order: a fill that makes a trigger again after the others changes their
// order in the file but nothing else.
inline bool has_program_schema(store::Database& db) {
    auto sorted_schema = [](store::Database& of) {
        auto objects = MUST(upgrade::read_schema_objects(of));
        std::sort(objects.begin(), objects.end());
        return objects;
    };
    auto program = MUST(store::open_database_at(":memory:", store::OpenMode::ReadWriteCreate));
    MUST(upgrade::migrate_database(program));
    return sorted_schema(db) == sorted_schema(program);
}

// Runs `insert` in one transaction on a connection to a store that is renamed into place
// only once filled, so it needs no journal; the text index of the results is built once
// from the filled table rather than row by row through its insert trigger, which is made
// again afterwards.
inline void fill_at_once(store::Database& db, const std::function<void()>& insert) {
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
    insert();
    MUST(db.execute_batch("INSERT INTO worker_result_text(worker_result_text) VALUES('rebuild')"));
    MUST(db.execute_batch(index_trigger));
    MUST(transaction.commit());
}

// `prefix`, "_" and `number` in seven digits: ids that sort as their numbers do.
inline std::string numbered(const char* prefix, int number) {
    char text[48];
    std::snprintf(text, sizeof text, "%s_%07d", prefix, number);
    return text;
}

// Tasks "worker_0000000"... named "Listing watcher N", and completed scheduled runs
// "run_0000000"... spread over them in turn, run r starting at `first_started_at` + r.
inline void add_workers_and_runs(store::Database& db, int workers, int runs, int64_t first_started_at) {
    auto worker = MUST(db.prepare(
        "INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, created_at, updated_at) "
        "VALUES (?1, ?2, 'Watches a site', 'active', 'manual', '{}', 1, 1)"));
    for (int w = 0; w < workers; ++w) {
        worker.reset();
        MUST(worker.bind_all(numbered("worker", w), "Listing watcher " + std::to_string(w)));
        MUST(worker.run());
    }
    auto run = MUST(db.prepare(
        "INSERT INTO worker_runs (id, worker_id, status, started_at, completed_at, trigger_type, execution_mode, "
        "created_at) VALUES (?1, ?2, 'completed', ?3, ?3, 'scheduled', 'live', ?3)"));
    for (int r = 0; r < runs; ++r) {
        run.reset();
        MUST(run.bind_all(numbered("run", r), numbered("worker", r % workers), first_started_at + r));
        MUST(run.run());
    }
}

// The statements `read` runs on a new connection to the store, parameters written in.
inline std::vector<std::string> captured_statements(const std::filesystem::path& path,
                                                    const std::function<void(store::Database&)>& read) {
    auto db = MUST(store::open_database_at(path, store::OpenMode::ReadWrite));
    std::vector<std::string> statements;
    sqlite3_trace_v2(
        db.handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* context, void* statement, void*) -> int {
            char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
            if (sql)
                static_cast<std::vector<std::string>*>(context)->push_back(sql);
            sqlite3_free(sql);
            return 0;
        },
        &statements);
    read(db);
    sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
    return statements;
}

// Steps `statement` through every row and reads each column, as a caller that uses the
// answer would; answers a sum of what was read, for DoNotOptimize.
inline size_t read_all_rows(sqlite3_stmt* statement) {
    size_t bytes = 0;
    while (sqlite3_step(statement) == SQLITE_ROW)
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            if (sqlite3_column_type(statement, column) == SQLITE_TEXT)
                bytes += static_cast<size_t>(sqlite3_column_bytes(statement, column));
            else
                bytes += static_cast<size_t>(sqlite3_column_int64(statement, column) != 0);
        }
    return bytes;
}

// Each statement prepared, stepped to its end with every column fetched once, and
// finalised; false (with the error on the state) when one does not prepare.
inline bool replay_statements(benchmark::State& state, sqlite3* db, const std::vector<std::string>& statements) {
    size_t bytes = 0;
    for (const std::string& sql : statements) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            state.SkipWithError(sqlite3_errmsg(db));
            return false;
        }
        bytes += read_all_rows(statement);
        sqlite3_finalize(statement);
    }
    benchmark::DoNotOptimize(bytes);
    return true;
}

// The statements on a new raw connection per iteration, opened as the store opens one
// (same busy timeout and pragma) and closed.
inline void replay_on_new_connections(benchmark::State& state, const std::filesystem::path& path,
                                      const std::vector<std::string>& statements) {
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(db, 5000);
        sqlite3_exec(db, "PRAGMA foreign_keys = ON;", nullptr, nullptr, nullptr);
        const bool replayed = replay_statements(state, db, statements);
        sqlite3_close(db);
        if (!replayed)
            break;
    }
    state.counters["statements"] = static_cast<double>(statements.size());
}

// The statements on one open raw connection, as the Work figures read.
inline void replay_on_open_connection(benchmark::State& state, const std::filesystem::path& path,
                                      const std::vector<std::string>& statements) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    for (auto _ : state)
        if (!replay_statements(state, db, statements))
            break;
    sqlite3_close(db);
    state.counters["statements"] = static_cast<double>(statements.size());
}

}  // namespace tovik::bench
