/*
 * Turns an exception from a command's work into a failure answer; tests can set a hook that runs
 * first, guarded by a mutex, with an atomic flag that spares ordinary calls the lock.
 */
#include "ipc/interrupted_work.h"

#include <atomic>
#include <mutex>
#include <new>

namespace tovik::ipc {

namespace {

std::mutex g_test_hook_mutex;
std::function<void()> g_test_hook;  // guarded by g_test_hook_mutex
std::atomic<bool> g_test_hook_set{false};

// Costs a load of the flag when no test has set a hook, as in the program.
void run_test_hook() {
    if (!g_test_hook_set.load(std::memory_order_acquire))
        return;
    // The hook runs from a copy, outside the lock, so a hook that itself sets or removes the hook
    // does not deadlock.
    std::function<void()> hook;
    {
        std::lock_guard lock(g_test_hook_mutex);
        hook = g_test_hook;
    }
    if (hook)
        hook();
}

}  // namespace

CommandWork answering_interruption(CommandWork work, std::string interrupted) {
    return [work = std::move(work), interrupted = std::move(interrupted)](
               const CommandArgs& args, const CommandContext& context) -> Result<platform::shell::AnswerBody> {
        try {
            run_test_hook();
            return work(args, context);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            return fail(interrupted);
        }
    };
}

void run_before_interruptible_work_for_tests(std::function<void()> hook) {
    std::lock_guard lock(g_test_hook_mutex);
    // The flag is taken from `hook` before the move empties it. A thread that sees the flag early
    // waits for the mutex and then finds the new hook.
    g_test_hook_set.store(static_cast<bool>(hook), std::memory_order_release);
    g_test_hook = std::move(hook);
}

}  // namespace tovik::ipc
