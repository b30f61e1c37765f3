#include "ipc/interrupted_work.h"

#include <mutex>
#include <new>

namespace tovik::ipc {

namespace {

std::mutex g_test_hook_mutex;
std::function<void()> g_test_hook;  // guarded by g_test_hook_mutex

void run_test_hook() {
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
    g_test_hook = std::move(hook);
}

}  // namespace tovik::ipc
