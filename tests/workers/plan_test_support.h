#pragma once
// Shared pieces of the plan tests: plan steps and connections made in one line, with the
// catalogue's starting settings, and a worker in the store whose steps back them.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/workers/plan_definition.h"
#include "steps/default_step_settings.h"
#include "steps/plan_step_types.h"
#include "workers/plans/plan_graph.h"

namespace tovik::workers::testing {

// An enabled, required step of the type, titled by its id, with the type's starting
// settings and one worker step "a-{id}" when the type owns exactly one.
inline records::ResponsibilityPlanStep plan_step(const std::string& id, const std::string& type) {
    records::ResponsibilityPlanStep step;
    step.id = id;
    step.display_type = type;
    step.title = id;
    step.description = "Does " + id;
    step.configuration_summary = "Summary";
    step.configuration = steps::default_step_settings(type);
    step.enabled = true;
    step.approval_policy = "automatic";
    step.validation_state = "valid";
    return step;
}

// Settings each function accepts, for nodes whose settings do not matter to a test.
inline nlohmann::json usable_function_config(const std::string& function_type) {
    if (function_type == "open_page")
        return {{"url", "https://example.com/"}};
    if (function_type == "extract_links" || function_type == "extract_text" || function_type == "click")
        return {{"selector", "a.result"}};
    if (function_type == "wait")
        return {{"milliseconds", 100}};
    return nlohmann::json::object();
}

inline records::ResponsibilityPlanStep custom_step(const std::string& id, const std::string& function_type,
                                                   std::optional<nlohmann::json> config = std::nullopt) {
    nlohmann::json function_config = config ? *config : usable_function_config(function_type);
    records::ResponsibilityPlanStep step = plan_step(id, "custom_action");
    step.configuration = {{"builderMode", "manual"},
                          {"functionType", function_type},
                          {"functionConfig", std::move(function_config)},
                          {"contractVersion", 1}};
    if (function_type == "click" || function_type == "enter_text")
        step.approval_policy = "ask_first";
    return step;
}

inline records::ResponsibilityPlanDefinition plan_of(std::vector<records::ResponsibilityPlanStep> steps,
                                                     std::string worker_id = "w1") {
    records::ResponsibilityPlanDefinition plan;
    plan.version = 1;
    plan.worker_id = std::move(worker_id);
    plan.title = "Watch prices";
    plan.steps = std::move(steps);
    plan.validation_state = "valid";
    return plan;
}

inline records::ResponsibilityNodeConnection link(const std::string& from, const std::string& key,
                                                  const std::string& to, bool required = true) {
    return new_node_connection(from, key, to, key, key, "artifact", required);
}

}  // namespace tovik::workers::testing
