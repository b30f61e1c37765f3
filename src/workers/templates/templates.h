#pragma once
// The built-in task templates (starters): seven kinds of worker with their category, the
// setup they need and the default steps of their plan. Compiled in and built afresh on
// every call; any thread.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "records/workers/step_catalogue.h"
#include "support/result.h"

namespace tovik::workers {

// The seven templates in catalogue order; the caller owns the list.
std::vector<records::PlanTemplate> list_template_plan_definitions();

// One default step; its `defaultConfiguration` is always the empty object.
records::PlanTemplateStep new_plan_template_step(std::string_view key, std::string_view display_type, bool required,
                                                 bool enabled_by_default,
                                                 std::vector<std::string_view> insertion_after,
                                                 std::optional<std::string_view> approval_policy);

// The template whose id and version both match exactly, or "This starter template version
// is not available. Choose a current starter or create a custom task."
Result<records::PlanTemplate> find_starter_template(std::string_view template_id, uint32_t template_version);

}  // namespace tovik::workers
