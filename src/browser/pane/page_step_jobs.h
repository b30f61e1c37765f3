#pragma once
// Handing a website step to the page: the job the page bridge runs, the script that waits
// for the bridge and falls back to a failure report, the time limit of the job, and the
// check before a step's own navigation.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "browser/pane/navigation_state.h"
#include "platform/shell/app_handle.h"
#include "support/result.h"

namespace tovik::browser {

struct PageStepJob {
    std::string profile_id;
    std::string run_id;
    std::string step_run_id;
    std::int64_t attempt_number = 0;
    std::string step_type;
    const nlohmann::json* config = nullptr;  // the attempt's settings; Requires: non-null
    std::optional<std::set<std::string>> allowed_website_origins;
    // The page the action's approval named (read_action_page's object), which the bridge
    // makes the action on only while it still shows it; null for none.
    const nlohmann::json* approved_page = nullptr;
    // Set when the step follows its page to the one it moved to by itself: the sentence
    // that says so, which the step's output then carries with the address it ended on.
    std::optional<std::string> page_moved;
};

// The script that polls for the bridge (100 times, 100 ms apart), runs the job (with the
// approved page when the job holds one), and
// otherwise reports "The website automation bridge did not become ready. Reopen the
// browser and retry this step." for the attempt.
std::string build_job_dispatch_script(const PageStepJob& job);

// 20 s; for a "wait" whose `milliseconds` is a whole number of zero or more, that plus
// 15 s, between 20 s and 150 s.
std::int64_t website_action_time_limit_ms(std::string_view step_type, const nlohmann::json& config);

// Arms the navigation `navigation` prepared and sends the profile's website pane to `url`.
// Answers whether the pane was sent (false: the run was paused before). Fails with "The
// website session is not open. Reopen the browser and retry this step.", "The system clock
// changed before navigation. Review the browser and retry this step.", the shell's or the
// store's text. Opens its own connection; sleeps at most ten milliseconds. Requires: not
// the main thread.
Result<bool> check_step_browser_session(const platform::shell::AppHandle& app, std::string_view profile_id,
                                        const PreparedNavigation& navigation);

}  // namespace tovik::browser
