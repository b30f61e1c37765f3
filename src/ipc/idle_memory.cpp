#include "ipc/idle_memory.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>

#include "ipc/blocking_pool.h"
#include "platform/memory_reuse.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/connection_pool.h"

namespace tovik::ipc {

namespace {

using Clock = std::chrono::steady_clock;

// The commands under way in the process, when none was last left, and whether a give-back
// waits: at most one does, however many commands end meanwhile. A command's start arms
// the give-back when none waits, so that its end, which may run while an allocation
// failure unwinds, only counts and allocates nothing.
struct CommandActivity {
    std::mutex mutex;
    std::int64_t under_way = 0;  // guarded by mutex
    Clock::time_point idle_since;  // guarded by mutex
    bool armed = false;            // guarded by mutex
};

// Never destroyed, so that a give-back that fires late still finds it.
CommandActivity& activity() {
    static auto* instance = new CommandActivity();
    return *instance;
}

void arm_give_back(Clock::duration delay);

// Gives the memory back once the process has been idle long enough, or waits again for
// what is left of that time when a command ran meanwhile, or for the whole of it while
// one runs still.
void give_back_when_idle() {
    std::optional<Clock::duration> left;
    {
        std::lock_guard lock(activity().mutex);
        const Clock::duration idle = Clock::now() - activity().idle_since;
        if (activity().under_way != 0)
            left = k_idle_before_memory_is_given_back;
        else if (idle < k_idle_before_memory_is_given_back)
            left = k_idle_before_memory_is_given_back - idle;
        else
            activity().armed = false;
    }
    if (!left) {
        // The idle moment is also when the store's log goes into the store file and is
        // emptied, before the connections' memory goes.
        const bool log_within_limit = store::checkpoint_idle_store();
        // The idle connections' page caches go back to the heap first, so that the heap
        // then hands their pages to the system with the rest.
        store::release_idle_connection_memory();
        platform::give_freed_memory_back();
        if (log_within_limit)
            return;
        // A reader of another process still needs the log: the checkpoint is tried again
        // after the same wait, until the log is back within its limit or a command's end
        // arms it anew.
        std::lock_guard lock(activity().mutex);
        if (activity().armed)
            return;
        activity().armed = true;
        left = k_idle_before_memory_is_given_back;
    }
    try {
        arm_give_back(*left);
    } catch (const std::exception&) {
        // No memory or thread for the wait: the next command to start arms it again.
        std::lock_guard lock(activity().mutex);
        activity().armed = false;
    }
}

// Belongs to no application: it touches nothing of one, and a program that ends before
// the delay drops it with the pool.
void arm_give_back(Clock::duration delay) {
    run_blocking_after({}, std::chrono::ceil<std::chrono::milliseconds>(delay), give_back_when_idle);
}

}  // namespace

CommandUnderWay::CommandUnderWay() {
    std::lock_guard lock(activity().mutex);
    if (!activity().armed) {
        arm_give_back(k_idle_before_memory_is_given_back);
        activity().armed = true;
    }
    ++activity().under_way;
}

CommandUnderWay::~CommandUnderWay() {
    std::lock_guard lock(activity().mutex);
    if (--activity().under_way == 0)
        activity().idle_since = Clock::now();
}

}  // namespace tovik::ipc
