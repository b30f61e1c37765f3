#include "store/sqlite/whole_call_wait.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace tovik::store {

namespace {

using Clock = std::chrono::steady_clock;

// The moment the call's whole wait ends, in the steady clock's ticks; zero for none. A
// process holds at most one call, so this is the process's.
std::atomic<std::int64_t> g_call_wait_ends{0};

std::chrono::milliseconds left_until(std::int64_t ends) {
    const auto left = Clock::time_point(Clock::duration(ends)) - Clock::now();
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(left), std::chrono::milliseconds(0));
}

}  // namespace

void begin_whole_call_wait(std::chrono::milliseconds budget) noexcept {
    const std::int64_t ends = (Clock::now() + budget).time_since_epoch().count();
    // Zero stands for none, which no real moment of the steady clock is.
    g_call_wait_ends.store(ends == 0 ? 1 : ends);
}

std::optional<std::chrono::milliseconds> whole_call_wait_left() noexcept {
    const std::int64_t ends = g_call_wait_ends.load();
    if (ends == 0)
        return std::nullopt;
    return left_until(ends);
}

std::optional<std::chrono::milliseconds> take_whole_call_wait_left() noexcept {
    // Read first, so that a process that never began one pays no write.
    if (g_call_wait_ends.load(std::memory_order_relaxed) == 0)
        return std::nullopt;
    const std::int64_t ends = g_call_wait_ends.exchange(0);
    if (ends == 0)
        return std::nullopt;
    return left_until(ends);
}

}  // namespace tovik::store
