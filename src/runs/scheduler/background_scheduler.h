#pragma once
// The scheduler's own thread: a first wait, then a tick, then a pause measured
// from the end of the tick, until it is stopped. It never touches a window:
// what a tick shows goes out as events, which the shell delivers on the main
// thread.
// docs/locks-and-threads.md lists every lock file and thread of the program.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "support/result.h"

namespace tovik::runs {

struct SchedulerTiming {
    std::chrono::milliseconds first_wait{4'000};
    std::chrono::milliseconds pause{15'000};
};

// One tick: its count or the error that ended it.
using SchedulerTickFunction = std::function<Result<std::int64_t>()>;

class BackgroundScheduler {
public:
    // Starts the thread. Fails with "failed to spawn thread: " and the system's
    // reason. A failed tick is written to `log` as "[tovik-scheduler] tick
    // failed: " and its text.
    static Result<std::unique_ptr<BackgroundScheduler>> start(SchedulerTickFunction tick,
                                                              std::function<void(std::string_view)> log,
                                                              SchedulerTiming timing = {});

    // Stops: a wait ends at once, a tick under way is finished first; then the
    // thread is joined. Idempotent. Not from the scheduler's own thread.
    void stop();
    ~BackgroundScheduler();

    BackgroundScheduler(const BackgroundScheduler&) = delete;
    BackgroundScheduler& operator=(const BackgroundScheduler&) = delete;

private:
    BackgroundScheduler() = default;
    void run(SchedulerTickFunction tick, std::function<void(std::string_view)> log, SchedulerTiming timing);
    // Waits `duration` unless stopped first; answers whether to go on.
    bool wait_unless_stopped(std::chrono::milliseconds duration);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;  // guarded by m_mutex
    std::thread m_thread;
};

}  // namespace tovik::runs
