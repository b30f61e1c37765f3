#pragma once
// Run control of a run that takes part in an open task call: the action is applied to the
// call as a whole (parent and child together) instead of to the run alone.

#include <string_view>

#include "platform/shell/app_handle.h"
#include "support/result.h"

namespace tovik::runs {

// True when the run takes part in an open call and the action was handled here (also when
// the call turned out to be settled or already paused, which changes nothing); false when
// the ordinary control applies: the run is in no open call, or it is the child's own
// "continue" of an active call or its own "approve_step". `profile_id` is the sending
// browser profile or the run's local runtime id. Refusals are sentences and change
// nothing. Any thread but the main thread's event handlers. Requires: `app.valid()`.
Result<bool> apply_task_call_run_control(const platform::shell::AppHandle& app, std::string_view profile_id,
                                         std::string_view run_id, std::string_view action);

}  // namespace tovik::runs
