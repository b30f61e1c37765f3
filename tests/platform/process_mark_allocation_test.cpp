// Holding this process's mark in a new folder while an allocation fails, each in turn: a call
// that fails leaves no file of the mark behind (nothing would remove it at exit, and another
// process would have to find its process gone first), and one that succeeds holds the mark,
// whose file goes when the process ends. Each point runs in a forked child, since a mark held
// stays held for the life of its process.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "app/fail_once_allocation.h"
#include "platform/process_marks.h"
#include "platform/test_environment.h"

namespace tovik::platform {
namespace {

// The files in `folder`, each name followed by a space.
std::string files_in(const std::filesystem::path& folder) {
    std::string names;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        names += it->path().filename().string() + " ";
    return names;
}

TEST(ProcessMarkUnderFailingAllocation, AFailedHoldLeavesNoMarkAndAHeldOneGoesAtExit) {
    testing::TemporaryDirectory home;
    std::string wrong;
    for (std::uint64_t nth = 1; nth <= 40; ++nth) {
        const std::filesystem::path folder = home.path() / ("marks-" + std::to_string(nth));
        const pid_t child = ::fork();
        if (child == 0) {
            (void)this_process_mark_id();
            testing::fail_allocation_once(nth);
            bool held = false;
            try {
                held = hold_this_process_mark(folder).has_value();
            } catch (const std::bad_alloc&) {
            }
            testing::fail_allocation_once(0);
            // 0: held, its file there; 1: failed, nothing of it there; 2: anything else.
            const std::string left = files_in(folder);
            if (held)
                std::exit(left == this_process_mark_id() + " " ? 0 : 2);
            std::exit(left.empty() ? 1 : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (code != 0 && code != 1)
            wrong += std::to_string(nth) + ": " + (code == -1 ? "a signal" : "a mark left: " + files_in(folder)) + "\n";
        else if (!files_in(folder).empty())
            wrong += std::to_string(nth) + ": left at exit: " + files_in(folder) + "\n";
    }
    EXPECT_EQ(wrong, "");
}

}  // namespace
}  // namespace tovik::platform
