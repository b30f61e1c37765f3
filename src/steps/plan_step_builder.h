#pragma once
// The record of one plan step of a worker: the caller's identity, texts, settings and
// links, completed with what follows from the step type (its profile), the setup still
// missing before it can run, and its latest state in past runs.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/workers/plan_steps.h"
#include "records/workers/worker_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::steps {

// What the caller supplies; the builder stores each part unchanged.
struct PlanStepParts {
    std::string id;
    std::string step_type;  // need not name a plan step type
    std::string title;
    std::string description;
    std::string configuration_summary;
    nlohmann::json configuration;
    bool enabled = true;
    int64_t order = 0;
    std::vector<std::string> worker_step_ids;
    std::vector<std::string> recipe_stage_ids;
};

// The setup sentences of a plan step: a website step of a task without a browser profile,
// and an AI step without a ready text AI account.
inline constexpr std::string_view k_connect_website_setup = "Connect the website before running this step.";
inline constexpr std::string_view k_connect_website_node_setup = "Connect the website before running this node.";
inline constexpr std::string_view k_connect_ai_setup = "Connect a text AI account before preparing messages.";

// The setup sentences a plan step of `step_type` has on a task with nothing connected (no
// browser profile, no AI account), as a copy installed from a library release starts:
// what the step type asks for, whatever the device the step was built on has connected.
std::vector<std::string> setup_requirements_with_nothing_connected(std::string_view step_type);

// Reads the worker's `id` and `browserProfileId` and, on the caller's connection (inside
// whatever transaction it holds), the step's latest run state and AI account readiness.
// Fails only with the store's text of the latest-state read.
Result<records::ResponsibilityPlanStep> build_responsibility_plan_step(store::Database& connection,
                                                                       const records::Worker& worker,
                                                                       PlanStepParts parts);

}  // namespace tovik::steps
