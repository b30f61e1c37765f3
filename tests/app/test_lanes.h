#pragma once
// The cases of one test run side by side in lanes: each lane a process of this test program
// under an X server of its own (with_private_display), running its share of the cases one
// after another, so that what a case waits for (another program's hold, a page's timer, a
// step's time limit) passes while the cases of the other lanes go on.

#include <sys/wait.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/test_program_process.h"
#include "platform/test_environment.h"

namespace tovik::testing {

inline constexpr const char* k_test_lane = "TOVIK_TEST_LANE";

// The lane this process runs, or none in the test's own process, which starts the lanes.
inline std::optional<int> test_lane() {
    const char* lane = std::getenv(k_test_lane);
    if (lane == nullptr || *lane == '\0')
        return std::nullopt;
    return std::atoi(lane);
}

// Runs the test `filter` (the calling test's full name) in `lanes` processes at once, lane
// 0 to lanes - 1, each under `wrapper` (with_private_display) with its number in its
// environment, and waits for them all; each lane that did not end with 0 fails the calling
// test, with what it printed.
inline void run_test_lanes(const std::string& filter, int lanes, const std::string& wrapper) {
    TemporaryDirectory outputs;
    std::vector<pid_t> started;
    for (int lane = 0; lane < lanes; ++lane)
        started.push_back(start_test_program(
            filter, {std::string(k_test_lane) + "=" + std::to_string(lane)},
            TestProgramStart{wrapper, outputs.path() / ("lane-" + std::to_string(lane))}));
    for (int lane = 0; lane < lanes; ++lane) {
        int status = 0;
        const bool ended = started[lane] > 0 && ::waitpid(started[lane], &status, 0) == started[lane];
        EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "lane " << lane << " of " << filter << ":\n"
            << read_file(outputs.path() / ("lane-" + std::to_string(lane)));
    }
}

// The lane of the calling test that this process runs. In the test's own process, which
// runs none, the test's `lanes` lanes are run first (run_test_lanes), and none is answered:
// the test has then done its work.
inline std::optional<int> lane_of_this_test(int lanes, const std::string& wrapper) {
    if (std::optional<int> lane = test_lane())
        return lane;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    run_test_lanes(std::string(test->test_suite_name()) + "." + test->name(), lanes, wrapper);
    return std::nullopt;
}

}  // namespace tovik::testing
