#pragma once
// The one clock of the store: every stored time is integer milliseconds since the Unix
// epoch, computed here and bound as a parameter (never taken from SQL).

#include <cstdint>

namespace tovik::store {

// Milliseconds since 1970-01-01T00:00:00 UTC, truncated; 0 when the system clock reads
// before 1970. Any thread; never fails.
std::int64_t now_ms();

// How many times the calling thread has read now_ms: work during which it stays the same
// did not depend on the time, so what it answered may be kept for the same inputs.
std::uint64_t clock_reads_on_this_thread();

}  // namespace tovik::store
