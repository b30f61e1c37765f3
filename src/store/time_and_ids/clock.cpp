/*
 * Holds the system time at 0 or above and counts the reads per thread, so other threads' reads
 * leave a count unchanged.
 */
#include "store/time_and_ids/clock.h"

#include "platform/clock.h"

namespace tovik::store {

namespace {

thread_local std::uint64_t t_clock_reads = 0;

}  // namespace

std::int64_t now_ms() {
    ++t_clock_reads;
    std::int64_t milliseconds = platform::system_time_ms();
    return milliseconds < 0 ? 0 : milliseconds;
}

std::uint64_t clock_reads_on_this_thread() { return t_clock_reads; }

}  // namespace tovik::store
