/*
 * Reads the system clock before and after one call of system_time_ms and expects the result
 * between the two. The bounds are included, because all three readings can fall in the same
 * millisecond.
 */
#include "platform/clock.h"

#include <chrono>

#include <gtest/gtest.h>

namespace tovik::platform {
namespace {

// Catches a wrong unit (seconds, microseconds) or epoch, not speed.
TEST(ClockTest, CountsMillisecondsSinceTheUnixEpoch) {
    auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    std::int64_t now = system_time_ms();
    auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

}  // namespace
}  // namespace tovik::platform
