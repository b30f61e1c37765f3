#include "browser/pane/time_limits.h"

#include <algorithm>

#include "ipc/blocking_pool.h"

namespace tovik::browser {

void arm_time_limit(const platform::shell::AppHandle& app, std::chrono::milliseconds delay,
                    std::function<void()> body) {
    ipc::run_blocking_after(app, delay, [body = std::move(body)] {
        if (body)
            body();
    });
}

void arm_website_action_time_limit(const platform::shell::AppHandle& app, std::int64_t delay_ms,
                                   std::function<void()> body) {
    arm_time_limit(app, std::chrono::milliseconds(std::max<std::int64_t>(delay_ms, 0)), std::move(body));
}

}  // namespace tovik::browser
