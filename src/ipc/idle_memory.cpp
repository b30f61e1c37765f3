#include "ipc/idle_memory.h"

#include <cstdint>
#include <mutex>

#include "ipc/blocking_pool.h"
#include "platform/memory_reuse.h"

namespace tovik::ipc {

namespace {

// The commands under way in the process, and how many times none was left: a give-back
// armed at one such moment goes ahead only if it is still the latest and none runs.
struct CommandActivity {
    std::mutex mutex;
    std::int64_t under_way = 0;    // guarded by mutex
    std::uint64_t idle_times = 0;  // guarded by mutex
};

// Never destroyed, so that a give-back that fires late still finds it.
CommandActivity& activity() {
    static auto* instance = new CommandActivity();
    return *instance;
}

}  // namespace

CommandUnderWay::CommandUnderWay() {
    std::lock_guard lock(activity().mutex);
    ++activity().under_way;
}

CommandUnderWay::~CommandUnderWay() {
    std::uint64_t idle_time = 0;
    {
        std::lock_guard lock(activity().mutex);
        if (--activity().under_way != 0)
            return;
        idle_time = ++activity().idle_times;
    }
    // Belongs to no application: it touches nothing of one, and a program that ends
    // before the delay drops it with the pool.
    run_blocking_after({}, k_idle_before_memory_is_given_back, [idle_time] {
        {
            std::lock_guard lock(activity().mutex);
            if (activity().under_way != 0 || activity().idle_times != idle_time)
                return;
        }
        platform::give_freed_memory_back();
    });
}

}  // namespace tovik::ipc
