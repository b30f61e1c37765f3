#include "browser/pane/late_page_requests.h"

#include <algorithm>
#include <string>

#include "platform/clock.h"
#include "run_records/kept_page_writes.h"
#include "run_records/page_action_records.h"
#include "store/sqlite/connection.h"

namespace tovik::browser {

Result<> note_request_after_quiet_action(const platform::shell::AppHandle& app, std::string_view profile_id,
                                         const QuietPageAction& action) {
    // The moment the request was told, on the clock the page's records keep.
    const std::int64_t at = std::max<std::int64_t>(platform::system_time_ms(), 0);
    return run_records::write_or_keep_page_write(
        app, profile_id, {}, [action, at](const platform::shell::AppHandle&) -> Result<> {
            store::Database connection = TRY(store::open_database());
            TRY(run_records::note_page_action_request_after(connection, action.step_run_id, action.attempt_number,
                                                            at));
            return {};
        });
}

}  // namespace tovik::browser
