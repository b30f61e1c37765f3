#pragma once
// The one clock of the store: every stored time is integer milliseconds since the Unix
// epoch, computed here and bound as a parameter (never taken from SQL).

#include <cstdint>

namespace tovik::store {

// Milliseconds since 1970-01-01T00:00:00 UTC, truncated; 0 when the system clock reads
// before 1970. Any thread; never fails.
std::int64_t now_ms();

}  // namespace tovik::store
