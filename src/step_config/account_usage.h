#pragma once
// AI accounts seen from the step settings: per-account spending over the last day, week
// and month with the ceilings that apply, and the switch that turns an account off and
// on without removing it.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::step_config {

// One media usage summary per AI account, oldest account first, whatever its status;
// the first store failure answers its text and no partial list.
Result<nlohmann::json> list_media_usage_summaries();

// Sets `enabled` and grows `updated_at` (the row's revision) by at least one; an account
// that does not exist or awaits removal answers "This connection was removed or is
// awaiting credential cleanup." Answers {id, enabled}.
Result<nlohmann::json> set_ai_provider_configuration_enabled(std::string_view id, bool enabled);

}  // namespace tovik::step_config
