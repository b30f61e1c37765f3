#pragma once
// The recovery settings every plan step may hold: what happens when the step cannot
// finish, and how many attempts a retry makes.

#include "records/workers/step_setting.h"

namespace tovik::steps::settings {

inline constexpr records::SettingOption k_on_failure_options[] = {
    {"pause", "Pause and tell me"},
    {"retry", "Try again"},
    {"skip", "Skip it and continue"},
};
inline constexpr records::StepSetting on_failure{
    .key = "onFailure",
    .label = "If this step cannot finish",
    .kind = records::SettingKind::choice,
    .default_value = R"("pause")",
    .options = k_on_failure_options,
};
inline constexpr records::StepSetting retry_maximum_attempts{
    .key = "retryMaximumAttempts",
    .label = "Most attempts in this run",
    .kind = records::SettingKind::number,
    .minimum = 1,
    .maximum = 5,
    .whole_number = true,
    .default_value = "2",
};

}  // namespace tovik::steps::settings
