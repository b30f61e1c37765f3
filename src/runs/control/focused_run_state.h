#pragma once
// Where a run stands, as its browser controls and the workspace page show it: its status,
// the step it is on, a pending website action, its resume time, its task calls, the offer
// to recover a failed source read and the sentence a failed run's retry is refused with.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/shell/app_handle.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// "Click {target}" for a click; "Enter into {target}:\n{text}" for a text entry, where the
// text is the settings' `text` when it is a JSON string and empty otherwise.
std::string format_approval_detail(std::string_view step_type, const nlohmann::json& settings,
                                   std::string_view target);

// The run's state object (keys in ascending order), or nothing when the run does not exist
// or is not bound to `profile_id` (a browser profile id or a local runtime identifier).
// Only reads, with no transaction of its own; fails with the first store or reader text.
Result<std::optional<nlohmann::json>> load_focused_run_state(store::Database& connection,
                                                             std::string_view profile_id, std::string_view run_id);

// Opens the store, loads the run's state and sends it without `approvalDetail` as the event
// "focused-run-state"; sends nothing for an unbound run, and writes a failure to standard
// error. Reads nothing when the shell receives no events. Any thread. Requires: `app.valid()`.
void emit_focused_run_state(const platform::shell::AppHandle& app, std::string_view runtime_id,
                            std::string_view run_id);

// The same on the caller's connection, for a caller that holds one anyway (a live step as
// it starts): the state is read as it stands on it. Any thread. Requires: `app.valid()`.
void emit_focused_run_state(const platform::shell::AppHandle& app, store::Database& connection,
                            std::string_view runtime_id, std::string_view run_id);

}  // namespace tovik::runs
