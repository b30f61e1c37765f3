// The queue's draw when an allocation fails on the way: every allocation of a draw fails once
// in turn, in a process that goes on (as a window or an agent server does) while a second
// process then asks for a turn in the same queue. The failed draw either gave no turn or a
// turn that ends as any other; it leaves no lock held, so the second
// process's draw is answered and it comes in order.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <new>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/fail_once_allocation.h"
#include "platform/test_environment.h"
#include "platform/turn_queue.h"

namespace tovik::platform {
namespace {

using namespace std::chrono_literals;

// What the second process says: '1' in order, '0' not in order, 'n' no turn at all.
char turn_of_another_process(const std::filesystem::path& folder, pid_t& child) {
    int fds[2];
    if (::pipe(fds) != 0)
        return 'p';
    child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        auto turn = QueuedTurn::wait_for_turn(folder, 20s);
        const char said = !turn ? 'n' : turn->came_in_order() ? '1' : '0';
        if (turn)
            turn->end();
        (void)!::write(fds[1], &said, 1);
        ::_exit(0);
    }
    ::close(fds[1]);
    // A lock left held would keep the second process's draw waiting for ever: it is given
    // a while, and then counted as never answered.
    pollfd readable{fds[0], POLLIN, 0};
    char said = 't';
    if (::poll(&readable, 1, 40'000) == 1 && ::read(fds[0], &said, 1) != 1)
        said = 'e';
    ::close(fds[0]);
    return said;
}

// The files of the folder whose lock someone holds: turns not ended.
std::string turn_files_held(const std::filesystem::path& folder) {
    std::string held;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0)
            held += entry.path().filename().string() + " ";
        if (fd >= 0)
            ::close(fd);
    }
    return held;
}

TEST(TurnQueueUnderFailingAllocation, AFailedDrawLeavesNoLockHeldAndTheNextProcessComesInOrder) {
    testing::TemporaryDirectory home;
    const auto folder = home.path() / "turns";
    // The folder and its `next` file are opened once by the process, as a long-lived one
    // does; the failures then fall in the draws themselves.
    ASSERT_TRUE(QueuedTurn::wait_for_turn(folder, 1s));
    for (std::uint64_t nth = 1;; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        std::optional<QueuedTurn> turn;
        tovik::testing::fail_allocation_once(nth);
        try {
            turn = QueuedTurn::wait_for_turn(folder, 1s);
        } catch (const std::bad_alloc&) {
        }
        const bool failure_met = tovik::testing::allocation_failed();
        tovik::testing::fail_allocation_once(0);
        if (turn) {
            EXPECT_TRUE(turn->came_in_order());
            turn->end();
        }
        EXPECT_EQ(turn_files_held(folder), "");
        pid_t child = -1;
        EXPECT_EQ(turn_of_another_process(folder, child), '1');
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        if (!failure_met)
            break;
    }
}

}  // namespace
}  // namespace tovik::platform
