#pragma once
// The plan checks of the workers area that the callable checks run. The plan validator
// there resolves a plan's reusable calls through this area before it validates, so it sits
// above task calls and hands its checks in; every caller passes the same services.

#include <string>
#include <vector>

#include "records/workers/plan_definition.h"
#include "support/result.h"

namespace tovik::task_calls {

struct PlanServices {
    // The custom-node check: the data keys a custom node produces, or its refusal.
    Result<std::vector<std::string>> (*custom_node_outputs)(const records::ResponsibilityPlanStep& step);
    // The strict plan validator without resolved calls; it normalises the plan in place.
    Result<> (*validate_plan)(records::ResponsibilityPlanDefinition& plan);
};

}  // namespace tovik::task_calls
