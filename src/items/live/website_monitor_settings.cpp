/*
 * Reads the monitor mode first and only then checks that the result kind fits it, so settings with
 * both wrong get the sentence about the mode.
 */
#include "items/live/website_monitor_settings.h"

#include <nlohmann/json.hpp>

#include "items/live/save_result_settings.h"

namespace tovik::items {

Result<std::optional<MonitorMode>> read_website_monitor_settings(const nlohmann::json& settings) {
    // Settings that are no object mean no monitor, not a failure.
    if (!settings.is_object())
        return std::optional<MonitorMode>{};
    auto mode_value = settings.find(save_result_monitor_mode.key);
    if (mode_value == settings.end())
        return std::optional<MonitorMode>{};
    std::optional<MonitorMode> mode;
    if (mode_value->is_string() && *mode_value == "changes")
        mode = MonitorMode::changes;
    else if (mode_value->is_string() && *mode_value == "all_matches")
        mode = MonitorMode::all_matches;
    else
        return fail("Choose whether to save changed links or all matching links.");
    auto kind = settings.find(save_result_kind.key);
    // Null passes like an absent kind; a value of another type is refused like a wrong text.
    if (kind != settings.end() && !kind->is_null() && !(kind->is_string() && *kind == "website_monitor"))
        return fail("Choose a separate Save step for link monitoring.");
    return mode;
}

}  // namespace tovik::items
