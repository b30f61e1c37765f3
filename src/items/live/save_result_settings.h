#pragma once
// The settings a save step keeps about what it saves: the kind of result, the source it
// read and that source's place among the task's sources, the criteria it was saved under,
// and whether it saves links as a website monitor. The save step reads them and copies
// them into each saved result; the steps area names them for the pages.

#include <string_view>

#include "records/workers/step_setting.h"

namespace tovik::items {

inline constexpr records::StepSetting save_result_kind{.key = "resultKind"};
inline constexpr records::StepSetting save_result_source_label{.key = "sourceLabel"};
inline constexpr records::StepSetting save_result_source_index{
    .key = "sourceIndex",
    .kind = records::SettingKind::number,
};
inline constexpr records::StepSetting save_result_criteria{.key = "criteria"};
// A monitor saves the links that are new or changed, or every matching link.
inline constexpr records::SettingOption k_save_result_monitor_mode_options[] = {
    {"changes", ""},
    {"all_matches", ""},
};
inline constexpr records::StepSetting save_result_monitor_mode{
    .key = "monitorMode",
    .kind = records::SettingKind::choice,
    .options = k_save_result_monitor_mode_options,
};

}  // namespace tovik::items
