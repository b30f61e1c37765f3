#include "task_calls/callables/plan_read_backs.h"

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tovik::task_calls {

nlohmann::json strip_plan_read_backs(nlohmann::json plan) {
    static constexpr std::array<std::string_view, 5> k_read_backs = {
        "browserProfileId", "latestStatus", "latestRunId", "latestResultId", "unresolvedClarificationId"};
    if (!plan.is_object())
        return plan;
    auto steps = plan.find("steps");
    if (steps == plan.end() || !steps->is_array())
        return plan;
    for (nlohmann::json& step : *steps)
        if (step.is_object())
            for (std::string_view key : k_read_backs)
                step.erase(std::string(key));
    return plan;
}

}  // namespace tovik::task_calls
