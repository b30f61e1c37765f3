#include "browser/pane/late_page_requests.h"

#include <algorithm>
#include <string>

#include "platform/clock.h"
#include "run_records/kept_page_writes.h"
#include "run_records/page_action_records.h"
#include "store/sqlite/connection.h"

namespace tovik::browser {

Result<> note_request_after_quiet_actions(const platform::shell::AppHandle& app, std::string_view profile_id,
                                          const std::vector<QuietPageAction>& actions, LateRequest request) {
    using run_records::WebsiteReach;
    if (actions.empty())
        return {};
    // The page's own later request may have been set off by any action made on it before: none
    // of them is recorded as having sent nothing while another is said to have sent it.
    const WebsiteReach reach = request == LateRequest::form_sent ? WebsiteReach::form
                               : actions.size() == 1             ? WebsiteReach::request
                                                                 : WebsiteReach::possible_request;
    // The moment the request was told, on the clock the page's records keep.
    const std::int64_t at = std::max<std::int64_t>(platform::system_time_ms(), 0);
    return run_records::write_or_keep_page_write(
        app, profile_id, {}, [actions, reach, at](const platform::shell::AppHandle&) -> Result<> {
            store::Database connection = TRY(store::open_database());
            for (const QuietPageAction& action : actions)
                TRY(run_records::note_page_action_request_after(connection, action.step_run_id,
                                                                action.attempt_number, reach, at));
            return {};
        });
}

}  // namespace tovik::browser
