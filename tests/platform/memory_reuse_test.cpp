// How the process keeps freed memory, asked of a process of its own: the setting has to be
// made before any thread allocates, which a test program that has run other tests cannot
// promise, so the test runs itself again with only this case and a mark in its environment.

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "platform/fresh_process.h"
#include "platform/memory_reuse.h"

namespace tovik::platform {
namespace {

constexpr const char* k_fresh_process_mark = "TOVIK_MEMORY_REUSE_FRESH_PROCESS";

long minor_faults_of_this_thread() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The pages faulted in while a thread other than the main one fills a block of `bytes`
// that it allocated right after freeing one of the same size, as a command on the blocking
// pool writes each answer after the last one was let go.
long faults_filling_a_block_again(size_t bytes) {
    long faults = -1;
    std::thread pool_thread([&] {
        for (int round = 0; round < 2; ++round) {
            auto* block = static_cast<char*>(std::malloc(bytes));
            const long before = minor_faults_of_this_thread();
            std::memset(block, round + 1, bytes);
            faults = minor_faults_of_this_thread() - before;
            // Read back, so that the fill cannot be left out.
            if (block[bytes / 2] != round + 1)
                faults = -2;
            std::free(block);
        }
    });
    pool_thread.join();
    return faults;
}

// An answer larger than any of glibc's per-thread heaps (64 MiB): a thread with a heap of
// its own would map such a block apart on each call and fault its pages in anew.
TEST(MemoryReuse, ALargeBlockFreedOnAThreadIsFilledAgainWithoutFaultingItsPagesIn) {
    constexpr size_t k_bytes = size_t{96} << 20;
    constexpr long k_pages = static_cast<long>(k_bytes / 4096);
    if (testing::k_built_with_thread_sanitizer)
        GTEST_SKIP() << testing::k_heap_settings_absent_reason;
    if (testing::in_fresh_process(k_fresh_process_mark)) {
        keep_freed_memory_for_reuse();
        const long faults = faults_filling_a_block_again(k_bytes);
        EXPECT_GE(faults, 0);
        EXPECT_LT(faults, k_pages / 16) << "of " << k_pages << " pages";
        return;
    }
    testing::run_in_fresh_process("MemoryReuse.ALargeBlockFreedOnAThreadIsFilledAgainWithoutFaultingItsPagesIn",
                                  k_fresh_process_mark);
}

}  // namespace
}  // namespace tovik::platform
