// How the process keeps freed memory, asked of a process of its own: the setting has to be
// made before any thread allocates, which a test program that has run other tests cannot
// promise, so the test runs itself again with only this case and a mark in its environment.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/memory_reuse.h"

extern char** environ;

namespace tovik::platform {
namespace {

constexpr const char* k_fresh_process_mark = "TOVIK_MEMORY_REUSE_FRESH_PROCESS";

// ThreadSanitizer replaces malloc with an allocator of its own, which ignores mallopt: in
// such a build the heap settings under test do not exist. GCC says so with
// __SANITIZE_THREAD__, clang with __has_feature.
#if defined(__SANITIZE_THREAD__)
constexpr bool k_built_with_thread_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool k_built_with_thread_sanitizer = true;
#else
constexpr bool k_built_with_thread_sanitizer = false;
#endif
#else
constexpr bool k_built_with_thread_sanitizer = false;
#endif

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
    if (k_built_with_thread_sanitizer)
        GTEST_SKIP() << "Built with ThreadSanitizer, whose allocator ignores mallopt: glibc's heap settings cannot be "
                        "measured here.";
    if (std::getenv(k_fresh_process_mark)) {
        keep_freed_memory_for_reuse();
        const long faults = faults_filling_a_block_again(k_bytes);
        EXPECT_GE(faults, 0);
        EXPECT_LT(faults, k_pages / 16) << "of " << k_pages << " pages";
        return;
    }
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=MemoryReuse.ALargeBlockFreedOnAThreadIsFilledAgainWithoutFaultingItsPagesIn";
    std::string mark = std::string(k_fresh_process_mark) + "=1";
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.push_back(*entry);
    environment.push_back(mark.data());
    environment.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environment.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the process of its own failed (see above)";
}

}  // namespace
}  // namespace tovik::platform
