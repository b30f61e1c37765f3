#include "platform/this_process.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace tovik::platform {

namespace {

// 0 until asked, and again in a child of fork() until the child asks.
std::atomic<pid_t> g_kept_id = 0;

void forget_in_child() { g_kept_id.store(0, std::memory_order_relaxed); }

}  // namespace

pid_t this_process_id() noexcept {
    if (const pid_t kept = g_kept_id.load(std::memory_order_relaxed); kept != 0)
        return kept;
    // Without the handler a child would keep its parent's id, so nothing is kept then.
    static const bool forgotten_in_children = ::pthread_atfork(nullptr, nullptr, &forget_in_child) == 0;
    const pid_t id = ::getpid();
    if (forgotten_in_children)
        g_kept_id.store(id, std::memory_order_relaxed);
    return id;
}

}  // namespace tovik::platform
