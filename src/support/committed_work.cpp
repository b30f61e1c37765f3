#include "support/committed_work.h"

#include <atomic>

namespace tovik::support {

namespace {

// A plain integer of the thread's own: nothing allocates it, on any thread's first use.
thread_local std::uint64_t committed = 0;
std::atomic<std::uint64_t> committed_in_process{0};

}  // namespace

void note_committed_work() noexcept {
    ++committed;
    committed_in_process.fetch_add(1, std::memory_order_relaxed);
}

void note_commit_finished_by_retry() noexcept {
    if (committed == 0)
        return;
    --committed;
    committed_in_process.fetch_sub(1, std::memory_order_relaxed);
}

std::uint64_t committed_work_of_this_thread() noexcept { return committed; }

std::uint64_t committed_work_of_this_process() noexcept {
    return committed_in_process.load(std::memory_order_relaxed);
}

}  // namespace tovik::support
