// What commands freed is kept while calls come and given back once the program is idle,
// asked of a process of its own (platform/fresh_process.h), since the heap's settings are
// made before any thread allocates; and the store's log, which another program's long read
// made grow, goes into the store file at the idle moment once that read has ended.

#include "ipc/idle_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "platform/fresh_process.h"
#include "platform/memory_reuse.h"
#include "platform/test_environment.h"
#include "store/foreign_store_lock.h"
#include "store/sqlite/connection.h"

namespace tovik::ipc {
namespace {

constexpr const char* k_fresh_process_mark = "TOVIK_IDLE_MEMORY_FRESH_PROCESS";
constexpr const char* k_case = "IdleMemory.ALargeAnswerIsReusedByTheNextCallAndGivenBackOnceNoCommandRuns";
constexpr size_t k_answer_bytes = size_t{256} << 20;
constexpr long k_answer_pages = static_cast<long>(k_answer_bytes / 4096);

long resident_megabytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE) / (1 << 20);
}

// A command that builds a large answer on the blocking pool, as the task list of a hundred
// thousand tasks does, and answers the pages its thread faulted in while writing it.
Result<platform::shell::AnswerBody> fill_large_answer(const CommandArgs&, const CommandContext&) {
    rusage before{}, after{};
    auto* block = static_cast<char*>(std::malloc(k_answer_bytes));
    ::getrusage(RUSAGE_THREAD, &before);
    std::memset(block, 7, k_answer_bytes);
    ::getrusage(RUSAGE_THREAD, &after);
    const bool written = block[k_answer_bytes / 2] == 7;
    std::free(block);
    if (!written)
        return fail("The answer was not written.");
    return nlohmann::json(after.ru_minflt - before.ru_minflt);
}

long faults_of_one_call(const CommandTable& table) {
    auto test_call = testing::make_call("workspace-shell", testing::workspace_url, "fill_large_answer", "null");
    if (!table.dispatch_command(test_call.call) || !test_call.answer->wait())
        return -1;
    auto value = test_call.answer->value();
    return value.is_number_integer() ? value.get<long>() : -2;
}

TEST(IdleMemory, ALargeAnswerIsReusedByTheNextCallAndGivenBackOnceNoCommandRuns) {
    if (tovik::testing::k_built_with_thread_sanitizer)
        GTEST_SKIP() << tovik::testing::k_heap_settings_absent_reason;
    if (tovik::testing::in_fresh_process(k_fresh_process_mark)) {
        platform::keep_freed_memory_for_reuse();
        CommandTable table;
        table.add("fill_large_answer", Execution::asynchronous, fill_large_answer, StoreUse::none);
        ASSERT_GE(faults_of_one_call(table), 0);
        // The call right after finds the pages the first one touched.
        const long again = faults_of_one_call(table);
        EXPECT_GE(again, 0);
        EXPECT_LT(again, k_answer_pages / 16) << "of " << k_answer_pages << " pages";
        const long kept = resident_megabytes();
        EXPECT_GT(kept, 200) << "the freed answer was not kept for the next call";
        // Then no command runs: the memory goes back within a few idle seconds.
        const auto deadline = std::chrono::steady_clock::now() + k_idle_before_memory_is_given_back * 5;
        while (resident_megabytes() > 100 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_LE(resident_megabytes(), 100) << "MB resident, " << kept << " MB right after the calls";
        return;
    }
    tovik::testing::run_in_fresh_process(k_case, k_fresh_process_mark);
}

// The first idle moment after a command meets a reader of another program that still
// needs the log; the checkpoint is tried again at the next, with no command in between,
// and empties the log once the reader has ended.
TEST(IdleMemory, TheStoresLogIsEmptiedAtAnIdleMomentOnceAnotherProgramsReaderHasEnded) {
    tovik::testing::TemporaryDirectory home;
    tovik::testing::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", home.path().string());
    const auto folder = home.path() / "app.tovik.desktop";
    std::filesystem::create_directories(folder);
    const auto path = folder / "tovik.sqlite";
    const auto log = folder / "tovik.sqlite-wal";
    {
        auto db = MUST(store::open_database_at(path, store::OpenMode::ReadWriteCreate));
        ASSERT_TRUE(MUST(store::use_write_ahead_log(db)));
        MUST(db.execute_batch("CREATE TABLE filler(id INTEGER PRIMARY KEY, data BLOB)"));
    }
    std::optional<tovik::testing::SnapshotReader> reader;
    reader.emplace(path, home.path());
    for (int wait = 0; wait < 500 && !reader->reads(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(reader->reads());
    {
        auto db = MUST(store::open_database_at(path, store::OpenMode::ReadWrite));
        for (int n = 0; n < 6000; ++n)
            MUST(db.execute("INSERT INTO filler(data) VALUES(randomblob(4096))"));
    }
    const auto limit = static_cast<std::uintmax_t>(store::k_write_ahead_log_limit_bytes);
    ASSERT_GT(std::filesystem::file_size(log), limit);

    CommandTable table;
    table.add("answer_nothing", Execution::asynchronous,
              [](const CommandArgs&, const CommandContext&) -> Result<platform::shell::AnswerBody> {
                  return nlohmann::json(nullptr);
              },
              StoreUse::none);
    auto test_call = testing::make_call("workspace-shell", testing::workspace_url, "answer_nothing", "null");
    ASSERT_TRUE(table.dispatch_command(test_call.call));
    ASSERT_TRUE(test_call.answer->wait());
    std::this_thread::sleep_for(k_idle_before_memory_is_given_back + std::chrono::milliseconds(500));
    EXPECT_GT(std::filesystem::file_size(log), limit) << "the reader still needs the log";
    reader.reset();

    const auto deadline = std::chrono::steady_clock::now() + k_idle_before_memory_is_given_back * 3;
    while (std::filesystem::file_size(log) > limit && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(std::filesystem::file_size(log), limit);
    store::close_idle_connections();
}

}  // namespace
}  // namespace tovik::ipc
