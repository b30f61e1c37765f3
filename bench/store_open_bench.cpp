// Opening the store: a new empty file brought up to the current schema, an up-to-date
// file opened and upgraded again (what every start does), and a plain connection (what
// every command does). The read of one settings row by its key through open_database is
// measured against its floor, the same prepared statement on a connection kept open, and
// prints the ratio of the two (`vs_floor`); its "Fresh" variant closes the kept
// connections first, so each operation reads the whole schema as a new connection must.
// A new store is measured against the same final schema created directly in one
// transaction (`vs_floor`), and counts the ALTER TABLE statements its upgrade ran and the
// commits that wrote its file (`commits`). A first start through the program's own path
// (app::initialize_database: the one-commit creation, the upgrade, the areas' openers and
// the start-up repairs) is measured against the same floor.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

#include "app/setup.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "upgrade/final_schema.h"
#include "upgrade/store_stamp.h"
#include "upgrade/upgrade_list.h"
#include "program_settings.h"

namespace {

using namespace tovik;

// By default a folder on the disk the data directory normally lives on, so the figures
// include the sync of every statement that commits by itself; the memory variant shows
// what is left without the syncs.
class BenchFolder {
public:
    explicit BenchFolder(std::filesystem::path base = std::filesystem::temp_directory_path()) {
        std::string pattern = (base / "tovik-bench-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~BenchFolder() { std::filesystem::remove_all(m_path); }
    std::filesystem::path file(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// The schema a new store ends with, as its objects' SQL in creation order.
std::vector<std::string> final_schema(const BenchFolder& folder) {
    auto db = MUST(store::open_database_at(folder.file("reference.sqlite"), store::OpenMode::ReadWriteCreate));
    MUST(upgrade::migrate_database(db));
    // As the program's table of it: without the shadow tables that a virtual table's own
    // statement makes.
    return MUST(upgrade::read_schema_objects(db));
}

// The floor of a new store: the same schema created directly, in one transaction.
void create_directly(const std::filesystem::path& path, const std::vector<std::string>& objects) {
    auto db = MUST(store::open_database_at(path, store::OpenMode::ReadWriteCreate));
    MUST(db.execute_batch("BEGIN IMMEDIATE"));
    for (const std::string& object : objects)
        MUST(db.execute_batch(object));
    MUST(db.execute_batch("COMMIT"));
}

int count_alter_statements(unsigned, void* count, void*, void* text) {
    if (std::string_view(static_cast<const char*>(text)).starts_with("ALTER"))
        ++*static_cast<int*>(count);
    return 0;
}

enum class Start {
    empty,          // the list runs on an empty file
    final_schema,   // the file gets the final schema at once, then the list, each committing its parts
    one_commit,     // the final schema, the list and the stamp in one commit, as the start-up does
};

// SQLite's file change counter (header bytes 24 to 27, big-endian): the commits that wrote
// a new file.
std::uint32_t commits_of(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char header[28] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    return std::uint32_t{header[24]} << 24 | std::uint32_t{header[25]} << 16 | std::uint32_t{header[26]} << 8 |
           header[27];
}

// After the measured loop, which took `measured_ms` in all: the same number of stores
// created directly at the final schema, each in one transaction, and the ratio of the two.
void report_against_floor(benchmark::State& state, const BenchFolder& folder, const std::vector<std::string>& reference,
                          double measured_ms) {
    const auto started = std::chrono::steady_clock::now();
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i)
        create_directly(folder.file("direct-" + std::to_string(i) + ".sqlite"), reference);
    const double floor = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    state.counters["floor_ms"] = floor / static_cast<double>(state.iterations());
    state.counters["vs_floor"] = measured_ms / floor;
}

void create_and_migrate(benchmark::State& state, const BenchFolder& folder, Start start = Start::empty) {
    using Clock = std::chrono::steady_clock;
    const std::vector<std::string> reference = final_schema(folder);
    const std::vector<std::string_view> objects(reference.begin(), reference.end());
    int round = 0;
    int alters = 0;
    std::filesystem::path path;
    auto started = Clock::now();
    for (auto _ : state) {
        path = folder.file("tovik-" + std::to_string(round++) + ".sqlite");
        auto db = MUST(store::open_database_at(path, store::OpenMode::ReadWriteCreate));
        alters = 0;
        sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, count_alter_statements, &alters);
        if (start == Start::one_commit) {
            MUST(upgrade::create_store_at_final_schema(db, objects));
        } else {
            if (start == Start::final_schema)
                MUST(upgrade::create_schema_objects(db, objects));
            MUST(upgrade::migrate_database(db));
        }
        sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
    }
    state.counters["commits"] = commits_of(path);
    state.counters["alter_statements"] = alters;
    const double created = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    report_against_floor(state, folder, reference, created);
}

void BM_CreateAndMigrateEmptyStore(benchmark::State& state) {
    create_and_migrate(state, BenchFolder());
}
BENCHMARK(BM_CreateAndMigrateEmptyStore)->Unit(benchmark::kMillisecond);

bool has_memory_folder(benchmark::State& state) {
    if (std::filesystem::is_directory("/dev/shm"))
        return true;
    state.SkipWithError("no memory file system at /dev/shm");
    return false;
}

void BM_CreateAndMigrateEmptyStoreInMemoryFolder(benchmark::State& state) {
    if (has_memory_folder(state))
        create_and_migrate(state, BenchFolder("/dev/shm"));
}
BENCHMARK(BM_CreateAndMigrateEmptyStoreInMemoryFolder)->Unit(benchmark::kMillisecond);

// What the start-up did with a new store before it created one in a single commit.
void BM_CreateAtFinalSchemaThenMigrate(benchmark::State& state) {
    create_and_migrate(state, BenchFolder(), Start::final_schema);
}
BENCHMARK(BM_CreateAtFinalSchemaThenMigrate)->Unit(benchmark::kMillisecond);

void BM_CreateAtFinalSchemaThenMigrateInMemoryFolder(benchmark::State& state) {
    if (has_memory_folder(state))
        create_and_migrate(state, BenchFolder("/dev/shm"), Start::final_schema);
}
BENCHMARK(BM_CreateAtFinalSchemaThenMigrateInMemoryFolder)->Unit(benchmark::kMillisecond);

// What the start-up does with a new store.
void BM_CreateInOneCommit(benchmark::State& state) {
    create_and_migrate(state, BenchFolder(), Start::one_commit);
}
BENCHMARK(BM_CreateInOneCommit)->Unit(benchmark::kMillisecond);

void BM_CreateInOneCommitInMemoryFolder(benchmark::State& state) {
    if (has_memory_folder(state))
        create_and_migrate(state, BenchFolder("/dev/shm"), Start::one_commit);
}
BENCHMARK(BM_CreateInOneCommitInMemoryFolder)->Unit(benchmark::kMillisecond);

// A first start as the program makes it, on a data directory of its own each time: the
// file is created, upgraded, opened by every area that opens it at start and stamped.
void first_start(benchmark::State& state, const BenchFolder& folder) {
    using Clock = std::chrono::steady_clock;
    const std::vector<std::string> reference = final_schema(folder);
    int round = 0;
    std::filesystem::path path;
    double started_ms = 0;
    for (auto _ : state) {
        const auto data = folder.file("data-" + std::to_string(round++));
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        const auto started = Clock::now();
        MUST(app::initialize_database());
        started_ms += std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        path = MUST(store::database_file_path());
        // Every connection the start kept goes, as it does with the process that made it.
        store::close_idle_connections();
    }
    state.counters["commits"] = commits_of(path);
    report_against_floor(state, folder, reference, started_ms);
}

void BM_FirstStart(benchmark::State& state) {
    first_start(state, BenchFolder());
}
BENCHMARK(BM_FirstStart)->Unit(benchmark::kMillisecond);

void BM_FirstStartInMemoryFolder(benchmark::State& state) {
    if (has_memory_folder(state))
        first_start(state, BenchFolder("/dev/shm"));
}
BENCHMARK(BM_FirstStartInMemoryFolder)->Unit(benchmark::kMillisecond);

// A store brought up to the current schema, as a start leaves it.
std::filesystem::path migrated_store(const BenchFolder& folder) {
    auto path = folder.file("tovik.sqlite");
    auto db = MUST(store::open_database_at(path, store::OpenMode::ReadWriteCreate));
    MUST(upgrade::migrate_database(db));
    return path;
}

void BM_ReopenAndMigrateCurrentStore(benchmark::State& state) {
    BenchFolder folder;
    const auto path = migrated_store(folder);
    for (auto _ : state) {
        auto db = MUST(store::open_database_at(path, store::OpenMode::ReadWriteCreate));
        MUST(upgrade::migrate_database(db));
    }
}
BENCHMARK(BM_ReopenAndMigrateCurrentStore)->Unit(benchmark::kMillisecond);

void BM_StartOnCurrentStore(benchmark::State& state) {
    BenchFolder folder;
    const auto path = migrated_store(folder);
    for (auto _ : state) {
        store::close_idle_connections();
        auto db = MUST(store::open_database_at(path, store::OpenMode::ReadWriteCreate));
        if (!MUST(upgrade::has_current_stamp(db)))
            state.SkipWithError("the store lost its stamp");
        MUST(upgrade::run_start_repairs(db));
    }
}
BENCHMARK(BM_StartOnCurrentStore)->Unit(benchmark::kMillisecond);

constexpr const char* k_setting_read = "SELECT value_json FROM app_settings WHERE key = ?1";

void read_setting(store::Database& db) {
    auto statement = MUST(db.prepare(k_setting_read));
    MUST(statement.bind_all("introduction_completed"));
    benchmark::DoNotOptimize(MUST(statement.step()));
}

// One settings row through open_database, as a command reads it, per iteration; after the
// loop the same number of reads on one open connection give the floor.
void read_one_row(benchmark::State& state, bool fresh) {
    BenchFolder folder;
    const auto path = migrated_store(folder);
    MUST(MUST(store::open_database_at(path, store::OpenMode::ReadWrite))
             .execute("INSERT INTO app_settings VALUES ('introduction_completed', 'true', 1)"));
    using Clock = std::chrono::steady_clock;
    auto started = Clock::now();
    for (auto _ : state) {
        if (fresh)
            store::close_idle_connections();
        auto db = MUST(store::open_database_at(path, store::OpenMode::ReadWrite));
        read_setting(db);
    }
    const double command = std::chrono::duration<double, std::micro>(Clock::now() - started).count();
    auto open = MUST(store::open_database_at(path, store::OpenMode::ReadWrite));
    read_setting(open);
    started = Clock::now();
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i)
        read_setting(open);
    const double floor = std::chrono::duration<double, std::micro>(Clock::now() - started).count();
    state.counters["floor_us"] = floor / static_cast<double>(state.iterations());
    state.counters["vs_floor"] = command / floor;
}

void BM_ReadOneRowThroughOpenDatabase(benchmark::State& state) { read_one_row(state, false); }
BENCHMARK(BM_ReadOneRowThroughOpenDatabase)->Unit(benchmark::kMicrosecond);

void BM_ReadOneRowThroughOpenDatabaseFresh(benchmark::State& state) { read_one_row(state, true); }
BENCHMARK(BM_ReadOneRowThroughOpenDatabaseFresh)->Unit(benchmark::kMicrosecond);

void BM_OpenConnection(benchmark::State& state) {
    BenchFolder folder;
    const auto path = migrated_store(folder);
    for (auto _ : state) {
        auto db = MUST(store::open_database_at(path, store::OpenMode::ReadWrite));
        benchmark::DoNotOptimize(db.handle());
    }
}
BENCHMARK(BM_OpenConnection)->Unit(benchmark::kMicrosecond);

}  // namespace
