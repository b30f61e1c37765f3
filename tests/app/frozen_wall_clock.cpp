// Preloaded into a test's program (LD_PRELOAD): clock_gettime reads the wall clock as the
// millisecond given in TOVIK_TEST_WALL_CLOCK_MS, so every process started with the same
// value lives in one and the same millisecond. The other clocks, and a process started
// without the variable, read the real time.

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace {

using ClockRead = int (*)(clockid_t, timespec*);

bool is_wall_clock(clockid_t clock) { return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE; }

}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* reading) {
    static const ClockRead real = reinterpret_cast<ClockRead>(::dlsym(RTLD_NEXT, "clock_gettime"));
    static const char* const frozen = std::getenv("TOVIK_TEST_WALL_CLOCK_MS");
    if (frozen == nullptr || !is_wall_clock(clock))
        return real(clock, reading);
    const std::int64_t milliseconds = std::strtoll(frozen, nullptr, 10);
    reading->tv_sec = static_cast<time_t>(milliseconds / 1000);
    reading->tv_nsec = static_cast<long>(milliseconds % 1000) * 1'000'000;
    return 0;
}
