#pragma once
// What changed between two releases of a task, in plain lines for the installation
// review, and the plan steps of a release as that review shows them. Pure; any thread.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/marketplace/portable_task.h"

namespace tovik::marketplace {

// The plan step without what only this device's runs and editor give it (its actions,
// stages, validation, latest run and result, open question and version).
nlohmann::json plan_step_review_value(const records::ResponsibilityPlanStep& step);

// Whether the plan step `before` of `previous` and `now` of `current` are the same step as
// the review compares them: equal review values and equal listed actions in order.
bool same_plan_step(const records::PortableMarketplaceTask& previous, const records::ResponsibilityPlanStep& before,
                    const records::PortableMarketplaceTask& current, const records::ResponsibilityPlanStep& now);

// The package actions the plan step lists, in its listed order.
nlohmann::json plan_step_actions_value(const records::PortableMarketplaceTask& package,
                                       const records::ResponsibilityPlanStep& step);

// Every plan step of the package as shown, each with its actions under "actions".
nlohmann::json bundle_steps_to_json(const records::PortableMarketplaceTask& package);

// The embedded child that a call step of the package calls: its settings name the
// member "child-" and the child's 1-based position. None for any other step.
const records::PortableMarketplaceTask* child_task_of_plan_step(const records::PortableMarketplaceTask& package,
                                                                const records::ResponsibilityPlanStep& step);

// The change lines from `previous` to `current`: the reusable interface, the listing
// texts, each plan step matched by id (an updated call step adds the lines of its child,
// prefixed with the step's title and the child's name), removed steps, data connections
// and workstreams.
std::vector<std::string> describe_release_changes(const records::PortableMarketplaceTask& previous,
                                                  const records::PortableMarketplaceTask& current);

}  // namespace tovik::marketplace
