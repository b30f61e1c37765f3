#include "browser/pane/time_limits.h"

#include <algorithm>
#include <utility>

#include "ipc/blocking_pool.h"

namespace tovik::browser {

void arm_time_limit(const platform::shell::AppHandle& app, std::chrono::milliseconds delay,
                    std::function<void()> body) {
    ipc::run_blocking_after(app, delay, [body = std::move(body)] {
        if (body)
            body();
    });
}

void arm_pane_time_limit(const platform::shell::AppHandle& app, std::string pane, std::chrono::milliseconds delay,
                         run_records::PageWrite end) {
    arm_time_limit(app, std::max(delay, std::chrono::milliseconds(0)),
                   [app, pane = std::move(pane), end = std::move(end)]() mutable {
                       end_in_pane_order(app, pane, std::move(end));
                   });
}

void end_in_pane_order(const platform::shell::AppHandle& app, std::string_view pane, run_records::PageWrite end) {
    // A failure of another kind is the end's own answer to work that ended before it (a
    // posting stored, a step completed): nothing is left for it to end.
    (void)run_records::write_or_keep_page_write(app, pane, std::string(), std::move(end));
}

}  // namespace tovik::browser
