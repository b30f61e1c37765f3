#pragma once
// Shared pieces of the task package tests: the callable fixture's task as a reusable
// package, and a bundle whose parent calls each child it carries in turn.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "library/bundle_calls.h"
#include "library/portable_task_digest.h"
#include "records/engine/json_forms.h"
#include "records/marketplace/portable_task.h"
#include "task_calls/callable_test_support.h"
#include "workers/plan_test_support.h"

namespace tovik::library::testing {

// The plan's steps with what the package check reads of them beyond the callable fixture.
inline void show_for_review(records::ResponsibilityPlanDefinition& plan) {
    for (records::ResponsibilityPlanStep& step : plan.steps)
        step.title = "Step " + step.id;
}

// The callable fixture's task as a package: two actions, each shown by its own plan step,
// whose inputs write into both actions and whose output returns the kept listings.
inline records::PortableMarketplaceTask reusable_package(const std::string& name = "Keep the first listings") {
    records::Snapshot snapshot = task_calls::testing::callable_snapshot("portable");
    records::PortableMarketplaceTask task;
    task.schema_version = 2;
    task.name = name;
    task.purpose = "Keeps the first few of the given listings.";
    task.category = "Research";
    for (const records::ActionSnapshot& action : snapshot.actions)
        task.steps.push_back({action.id, action.position, action.step_type, action.label, action.config, action.enabled});
    task.plan = MUST(records::read_from_value<records::ResponsibilityPlanDefinition>(snapshot.plan));
    task.plan.title = task.name;
    show_for_review(task.plan);
    task.reusable_interface = snapshot.interface;
    return task;
}

// A parent whose steps call each child in turn with literal inputs ("call-1" calls the
// first child, and so on); each child is pinned by its key in the bundle and the digest
// of its exact text.
inline records::PortableMarketplaceTask bundle_of(std::vector<records::PortableMarketplaceTask> children) {
    records::PortableMarketplaceTask bundle;
    bundle.schema_version = 3;
    bundle.name = "Shortlist listings";
    bundle.purpose = "Keeps a short list by calling the listing task.";
    bundle.category = "Research";
    bundle.children = std::move(children);
    std::vector<records::ResponsibilityPlanStep> plan_steps;
    for (size_t index = 0; index < bundle.children.size(); ++index) {
        std::string id = "call-" + std::to_string(index + 1);
        nlohmann::json call = task_calls::testing::call_configuration(
            {bundle_child_key(index), "bundled", portable_task_digest(bundle.children[index])});
        bundle.steps.push_back(
            {id, static_cast<int64_t>(index), "call_task", "Keep the listings of " + bundle.children[index].name, call,
             true});
        records::ResponsibilityPlanStep step = workers::testing::plan_step(id, "call_task");
        step.title = "Call " + bundle.children[index].name;
        step.order = static_cast<int64_t>(index);
        step.configuration = call;
        step.worker_step_ids = {id};
        plan_steps.push_back(std::move(step));
    }
    bundle.plan = workers::testing::plan_of(std::move(plan_steps), "portable");
    bundle.plan.title = bundle.name;
    return bundle;
}

}  // namespace tovik::library::testing
