/*
 * Reads the wall clock as whole milliseconds, cutting off the finer rest.
 */
#include "platform/clock.h"

#include <ctime>

namespace tovik::platform {

std::int64_t system_time_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace tovik::platform
