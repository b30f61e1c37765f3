#pragma once
// The system's wall clock at millisecond precision.

#include <cstdint>

namespace tovik::platform {

// Milliseconds since the Unix epoch from CLOCK_REALTIME. The wall clock may step
// backwards; callers that need monotonic order keep it themselves. Any thread.
std::int64_t system_time_ms();

}  // namespace tovik::platform
