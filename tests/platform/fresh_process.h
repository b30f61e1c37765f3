#pragma once
// Runs one case of the test program again in a process of its own, for settings that must
// be made before any thread allocates, which a test program that has run other tests
// cannot promise: the case sees `mark` in its environment and does its work there.

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace tovik::testing {

// ThreadSanitizer replaces malloc with an allocator of its own, which ignores mallopt and
// malloc_trim: in such a build the heap settings these cases measure do not exist. GCC says
// so with __SANITIZE_THREAD__, clang with __has_feature.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool k_built_with_thread_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool k_built_with_thread_sanitizer = true;
#else
inline constexpr bool k_built_with_thread_sanitizer = false;
#endif
#else
inline constexpr bool k_built_with_thread_sanitizer = false;
#endif

inline constexpr const char* k_heap_settings_absent_reason =
    "Built with ThreadSanitizer, whose allocator ignores mallopt: glibc's heap settings cannot be measured here.";

// Its shadow memory, too, is mapped as the program goes and fails under a bound on the
// address space, which then ends the program instead of failing one allocation.
inline constexpr const char* k_address_limit_absent_reason =
    "Built with ThreadSanitizer, whose shadow memory cannot grow under a bound on the address space.";

// Whether this process is the case's own.
inline bool in_fresh_process(const char* mark) { return std::getenv(mark) != nullptr; }

// Runs the test program with only `test_case` ("Suite.Name") and `mark` set, and fails the
// calling case unless that process ends in success.
inline void run_in_fresh_process(const std::string& test_case, const char* mark) {
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + test_case;
    std::string marked = std::string(mark) + "=1";
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.push_back(*entry);
    environment.push_back(marked.data());
    environment.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environment.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the process of its own failed (see above)";
}

}  // namespace tovik::testing
