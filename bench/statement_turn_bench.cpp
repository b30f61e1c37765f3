// What the writers' turn costs one statement run outside a transaction on a store in
// write-ahead-log mode: a read of one row by its key (which takes no turn), a write of one
// row by itself (which takes the turn around its run), and the same write in an
// `Immediate` transaction of its own (which took the turn before). Argument 0 keeps the
// store on a memory file system, where the turn's own cost shows; 1 on the disk of the
// temporary folder, where every write also syncs its commit.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"

namespace {

using namespace tovik;

class BenchStore {
public:
    explicit BenchStore(bool on_disk) {
        std::filesystem::path base = on_disk || !std::filesystem::is_directory("/dev/shm")
                                         ? std::filesystem::temp_directory_path()
                                         : std::filesystem::path("/dev/shm");
        std::string pattern = (base / "tovik-statement-turn-XXXXXX").string();
        m_folder = ::mkdtemp(pattern.data());
        store::Database db = MUST(store::open_database_at(m_folder / "tovik.sqlite", store::OpenMode::ReadWriteCreate));
        MUST(store::use_write_ahead_log(db));
        MUST(db.execute_batch("CREATE TABLE marks(id INTEGER PRIMARY KEY, n INTEGER NOT NULL);"
                              "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 1000) "
                              "INSERT INTO marks SELECT i, 0 FROM k;"));
    }
    ~BenchStore() {
        store::close_idle_connections();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    store::Database open() const { return MUST(store::open_database_at(m_folder / "tovik.sqlite", store::OpenMode::ReadWrite)); }

private:
    std::filesystem::path m_folder;
};

// Runs `sql` on one row by its key per iteration, through a statement taken from the
// connection's kept ones as the program's own calls do; `in_transaction` wraps each run
// in an `Immediate` transaction of its own.
void run_on_one_row(benchmark::State& state, const char* sql, bool in_transaction) {
    BenchStore bench(state.range(0) != 0);
    store::Database db = bench.open();
    std::int64_t id = 0;
    for (auto _ : state) {
        std::optional<store::Transaction> transaction;
        if (in_transaction)
            transaction.emplace(MUST(store::Transaction::begin(db, store::TransactionKind::Immediate)));
        store::Statement statement = MUST(db.prepare(sql));
        MUST(statement.bind_all(id++ % 1000 + 1));
        MUST(statement.run());
        if (transaction)
            MUST(transaction->commit());
    }
}

void BM_ReadOneRow(benchmark::State& state) { run_on_one_row(state, "SELECT n FROM marks WHERE id = ?1", false); }
BENCHMARK(BM_ReadOneRow)->Arg(0)->Arg(1);

void BM_WriteOneRowOutsideATransaction(benchmark::State& state) {
    run_on_one_row(state, "UPDATE marks SET n = n + 1 WHERE id = ?1", false);
}
BENCHMARK(BM_WriteOneRowOutsideATransaction)->Arg(0)->Arg(1);

void BM_WriteOneRowInATransaction(benchmark::State& state) {
    run_on_one_row(state, "UPDATE marks SET n = n + 1 WHERE id = ?1", true);
}
BENCHMARK(BM_WriteOneRowInATransaction)->Arg(0)->Arg(1);

}  // namespace
