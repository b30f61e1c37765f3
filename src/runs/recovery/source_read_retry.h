#pragma once
// Recovering a failed source read from the workspace or the run's own browser controls:
// showing the run's page again ("review"), or reopening the source page and reading it
// again in place ("retry").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/app_handle.h"
#include "support/result.h"

namespace tovik::runs {

struct SourceReadRecovery {
    std::string profile_id;
    std::string worker_id;
    std::string run_id;
    std::string step_run_id;
    std::int64_t attempt = 0;
    std::string action;  // "retry" or "review"
};

// Refuses any other action ("Choose a source recovery action."), any caller but the
// workspace window or the profile's own browser controls ("Use this session's Tovik browser
// controls to manage its run."), and a recovery the run no longer offers ("This source
// retry is no longer available. Review the current run."). Then opens the run's browser
// when needed and, for "retry", queues the source steps and the read again and advances
// the run. Answers the first failure's text. Opens its own connections.
// Requires: not the main thread; `app.valid()`.
Result<> recover_source_read(const platform::shell::AppHandle& app, std::string_view caller_label,
                             const std::optional<std::string>& caller_page, const SourceReadRecovery& recovery);

}  // namespace tovik::runs
