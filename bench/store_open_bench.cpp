// Opening the store: a new empty file brought up to the current schema, an up-to-date
// file opened and upgraded again (what every start does), and a plain connection (what
// every command does).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "store/connection.h"
#include "upgrade/upgrade_list.h"

namespace {

using namespace tovik;

// A folder on the disk the data directory normally lives on (not a memory file system),
// so the figures include the syncs of every committed statement.
class BenchFolder {
public:
    BenchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovik-bench-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~BenchFolder() { std::filesystem::remove_all(m_path); }
    std::filesystem::path file(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

void BM_CreateAndMigrateEmptyStore(benchmark::State& state) {
    BenchFolder folder;
    int round = 0;
    for (auto _ : state) {
        auto path = folder.file("tovik-" + std::to_string(round++) + ".sqlite");
        auto db = MUST(store::open_database_at(path, store::OpenMode::ReadWriteCreate));
        MUST(upgrade::migrate_database(db));
    }
}
BENCHMARK(BM_CreateAndMigrateEmptyStore)->Unit(benchmark::kMillisecond);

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
