// Opening the store: a new empty file brought up to the current schema, an up-to-date
// file opened and upgraded again (what every start does), and a plain connection (what
// every command does).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "store/sqlite/connection.h"
#include "upgrade/upgrade_list.h"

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

void create_and_migrate(benchmark::State& state, const BenchFolder& folder) {
    int round = 0;
    for (auto _ : state) {
        auto path = folder.file("tovik-" + std::to_string(round++) + ".sqlite");
        auto db = MUST(store::open_database_at(path, store::OpenMode::ReadWriteCreate));
        MUST(upgrade::migrate_database(db));
    }
}

void BM_CreateAndMigrateEmptyStore(benchmark::State& state) {
    create_and_migrate(state, BenchFolder());
}
BENCHMARK(BM_CreateAndMigrateEmptyStore)->Unit(benchmark::kMillisecond);

void BM_CreateAndMigrateEmptyStoreInMemoryFolder(benchmark::State& state) {
    if (!std::filesystem::is_directory("/dev/shm")) {
        state.SkipWithError("no memory file system at /dev/shm");
        return;
    }
    create_and_migrate(state, BenchFolder("/dev/shm"));
}
BENCHMARK(BM_CreateAndMigrateEmptyStoreInMemoryFolder)->Unit(benchmark::kMillisecond);

void BM_ReopenAndMigrateCurrentStore(benchmark::State& state) {
    BenchFolder folder;
    auto path = folder.file("tovik.sqlite");
    {
        auto db = MUST(store::open_database_at(path, store::OpenMode::ReadWriteCreate));
        MUST(upgrade::migrate_database(db));
    }
    for (auto _ : state) {
        auto db = MUST(store::open_database_at(path, store::OpenMode::ReadWriteCreate));
        MUST(upgrade::migrate_database(db));
    }
}
BENCHMARK(BM_ReopenAndMigrateCurrentStore)->Unit(benchmark::kMillisecond);

void BM_OpenConnection(benchmark::State& state) {
    BenchFolder folder;
    auto path = folder.file("tovik.sqlite");
    {
        auto db = MUST(store::open_database_at(path, store::OpenMode::ReadWriteCreate));
        MUST(upgrade::migrate_database(db));
    }
    for (auto _ : state) {
        auto db = MUST(store::open_database_at(path, store::OpenMode::ReadWrite));
        benchmark::DoNotOptimize(db.handle());
    }
}
BENCHMARK(BM_OpenConnection)->Unit(benchmark::kMicrosecond);

}  // namespace
