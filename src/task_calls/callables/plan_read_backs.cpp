/*
 * Works on its own copy of a plan, erases the keys tied to one device and returns the copy. Both
 * entry points share strip_steps and differ over browserProfileId: one drops it from the steps and
 * keeps the plan's own, the other does the reverse.
 */
#include "task_calls/callables/plan_read_backs.h"

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tovik::task_calls {

namespace {

// The run state every step of a plan carries about this device's history.
constexpr std::array<std::string_view, 4> k_step_run_state = {"latestStatus", "latestRunId", "latestResultId",
                                                              "unresolvedClarificationId"};

void strip_steps(nlohmann::json& plan, bool with_profile) {
    auto steps = plan.find("steps");
    if (steps == plan.end() || !steps->is_array())
        return;
    for (nlohmann::json& step : *steps) {
        // An entry of another JSON kind is left as it is, since erasing by key throws on it.
        if (!step.is_object())
            continue;
        for (std::string_view key : k_step_run_state)
            step.erase(std::string(key));
        if (with_profile)
            step.erase("browserProfileId");
    }
}

}  // namespace

nlohmann::json strip_plan_read_backs(nlohmann::json plan) {
    if (plan.is_object())
        strip_steps(plan, true);
    return plan;
}

nlohmann::json strip_plan_run_state(nlohmann::json plan) {
    if (!plan.is_object())
        return plan;
    plan.erase("browserProfileId");
    strip_steps(plan, false);
    return plan;
}

}  // namespace tovik::task_calls
