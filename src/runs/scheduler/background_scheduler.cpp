#include "runs/scheduler/background_scheduler.h"

#include <new>
#include <string>
#include <system_error>

#include "support/out_of_memory.h"

namespace tovik::runs {

Result<std::unique_ptr<BackgroundScheduler>> BackgroundScheduler::start(SchedulerTickFunction tick,
                                                                        std::function<void(std::string_view)> log,
                                                                        SchedulerTiming timing) {
    std::unique_ptr<BackgroundScheduler> scheduler(new BackgroundScheduler());
    try {
        scheduler->m_thread =
            std::thread(&BackgroundScheduler::run, scheduler.get(), std::move(tick), std::move(log), timing);
    } catch (const std::system_error& error) {
        std::string message = "failed to spawn thread: ";
        return fail(message.append(error.what()));
    }
    return scheduler;
}

bool BackgroundScheduler::wait_unless_stopped(std::chrono::milliseconds duration) {
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, duration, [this] { return m_stopping; });
}

void BackgroundScheduler::run(SchedulerTickFunction tick, std::function<void(std::string_view)> log,
                              SchedulerTiming timing) {
    if (!wait_unless_stopped(timing.first_wait))
        return;
    do {
        // A tick that ran out of memory let go of what it held on the way out; the next
        // tick tries its work again.
        try {
            try {
                if (auto ticked = tick(); !ticked) {
                    std::string line = "[tovik-scheduler] tick failed: ";
                    log(line.append(ticked.error()));
                }
            } catch (const std::bad_alloc&) {
                log(std::string("[tovik-scheduler] tick failed: ") + k_out_of_memory_text);
            }
        } catch (const std::bad_alloc&) {
        }
    } while (wait_unless_stopped(timing.pause));
}

void BackgroundScheduler::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

BackgroundScheduler::~BackgroundScheduler() { stop(); }

}  // namespace tovik::runs
