// What commands freed is kept while calls come and given back once the program is idle,
// asked of a process of its own (platform/fresh_process.h), since the heap's settings are
// made before any thread allocates.

#include "ipc/idle_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "platform/fresh_process.h"
#include "platform/memory_reuse.h"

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

}  // namespace
}  // namespace tovik::ipc
