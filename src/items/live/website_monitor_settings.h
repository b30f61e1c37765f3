#pragma once
// Whether a save step monitors the links of a page, read from its settings.

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::items {

enum class MonitorMode {
    changes,      // save links whose visible title is new or changed
    all_matches,  // save every matching link
};

// Nothing when `monitorMode` is absent (then `resultKind` is not looked at); otherwise
// the mode. `monitorMode` must be "changes" or "all_matches" (null included, anything
// else gives "Choose whether to save changed links or all matching links."), and a
// monitor's `resultKind` must be absent, null or "website_monitor" ("Choose a separate
// Save step for link monitoring.").
Result<std::optional<MonitorMode>> read_website_monitor_settings(const nlohmann::json& settings);

}  // namespace tovik::items
