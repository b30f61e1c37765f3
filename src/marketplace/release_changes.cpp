/*
 * Compares two portable releases and lists the differences as short lines for a reader, and builds
 * the JSON form of plan steps used for that comparison. describe_release_changes pairs steps by
 * id, asks same_plan_step whether a pair differs, and for changed call steps goes down into the
 * bundled child tasks with the same function. Nothing is modified, and the pointers returned by
 * the lookups point into the packages passed in, so those must outlive them.
 */
#include "marketplace/release_changes.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "json/value_equality.h"
#include "records/engine/json_forms.h"
#include "records/task_calls/task_calls.h"

namespace tovik::marketplace {
namespace {

// Answers null when no step has the id, which callers read as added or removed. The first match
// wins if an id occurs twice.
const records::ResponsibilityPlanStep* find_step(const records::ResponsibilityPlanDefinition& plan,
                                                 const std::string& id) {
    auto found = std::ranges::find(plan.steps, id, &records::ResponsibilityPlanStep::id);
    return found == plan.steps.end() ? nullptr : &*found;
}

// Compares only the inputs and outputs, so a difference elsewhere in the interface gives no line.
bool ports_equal(const records::Interface& left, const records::Interface& right) {
    return tovik::json::values_equal(records::to_value(left.inputs), records::to_value(right.inputs)) &&
           tovik::json::values_equal(records::to_value(left.outputs), records::to_value(right.outputs));
}

}  // namespace

// The step's own value and its actions are compared separately because the review value drops
// workerStepIds; without the second comparison, an edit inside an action would go unnoticed. Each
// step is resolved against its own package, so the arguments must stay paired.
bool same_plan_step(const records::PortableMarketplaceTask& previous, const records::ResponsibilityPlanStep& before,
                    const records::PortableMarketplaceTask& current, const records::ResponsibilityPlanStep& now) {
    return tovik::json::values_equal(plan_step_review_value(before), plan_step_review_value(now)) &&
           tovik::json::values_equal(plan_step_actions_value(previous, before), plan_step_actions_value(current, now));
}

nlohmann::json plan_step_review_value(const records::ResponsibilityPlanStep& step) {
    nlohmann::json value = records::to_value(step);
    // These keys are removed so that they cannot make a step count as changed: two steps differing
    // only in latestRunId compare equal. Erasing a key that is absent does nothing. A new field of
    // this kind has to be added here, or it will be reported as an update.
    for (const char* key : {"workerStepIds", "recipeStageIds", "validationState", "latestStatus", "latestRunId",
                            "latestResultId", "unresolvedClarificationId", "stepVersion"})
        value.erase(key);
    return value;
}

nlohmann::json plan_step_actions_value(const records::PortableMarketplaceTask& package,
                                       const records::ResponsibilityPlanStep& step) {
    nlohmann::json actions = nlohmann::json::array();
    // Follows the order of the step's ids, not that of the package's steps. An id without a
    // matching action is skipped, so the array can be shorter than the id list, and it is empty,
    // never null, when nothing matches.
    for (const std::string& id : step.worker_step_ids) {
        auto action = std::ranges::find(package.steps, id, &records::PortableMarketplaceStep::portable_id);
        if (action != package.steps.end())
            actions.push_back(records::to_value(*action));
    }
    return actions;
}

nlohmann::json bundle_steps_to_json(const records::PortableMarketplaceTask& package) {
    nlohmann::json steps = nlohmann::json::array();
    for (const records::ResponsibilityPlanStep& step : package.plan.steps) {
        nlohmann::json value = plan_step_review_value(step);
        // Added after the review value is built, putting the full actions where the bare
        // workerStepIds were removed.
        value["actions"] = plan_step_actions_value(package, step);
        steps.push_back(std::move(value));
    }
    return steps;
}

const records::PortableMarketplaceTask* child_task_of_plan_step(const records::PortableMarketplaceTask& package,
                                                                const records::ResponsibilityPlanStep& step) {
    if (step.display_type != "call_task")
        return nullptr;
    // Settings that cannot be read give null instead of an error, so a comparison still reports
    // the step as updated, only without details of its child.
    auto configuration = records::read_from_value<records::CallConfiguration>(step.configuration);
    if (!configuration)
        return nullptr;
    for (size_t index = 0; index < package.children.size(); ++index)
        if (configuration->target.task_id == "child-" + std::to_string(index + 1))
            return &package.children[index];
    return nullptr;
}

std::vector<std::string> describe_release_changes(const records::PortableMarketplaceTask& previous,
                                                  const records::PortableMarketplaceTask& current) {
    std::vector<std::string> lines;
    const auto& before_interface = previous.reusable_interface;
    const auto& interface = current.reusable_interface;
    // Presence is compared first, so when the second part runs with a current interface, the
    // previous one exists too and can be dereferenced.
    if (before_interface.has_value() != interface.has_value() ||
        (interface && !ports_equal(*before_interface, *interface)))
        lines.push_back("Updated reusable inputs and outputs");
    if (previous.name != current.name)
        lines.push_back("Updated listing name");
    if (previous.purpose != current.purpose)
        lines.push_back("Updated listing summary");
    if (previous.category != current.category)
        lines.push_back("Updated listing category");
    if (previous.description != current.description)
        lines.push_back("Updated installation notes");
    for (const records::ResponsibilityPlanStep& step : current.plan.steps) {
        // Matching by id means a retitled step is not listed as removed and added. Going from
        // steps a, b to b, c compares b, adds c here, and leaves a to the removal loop below.
        const records::ResponsibilityPlanStep* before = find_step(previous.plan, step.id);
        if (!before) {
            lines.push_back("Added " + step.title);
            continue;
        }
        if (same_plan_step(previous, *before, current, step))
            continue;
        lines.push_back("Updated " + step.title);
        const records::PortableMarketplaceTask* old_child = child_task_of_plan_step(previous, *before);
        const records::PortableMarketplaceTask* child = child_task_of_plan_step(current, step);
        // Both sides need a child: a step that has just become a call, or stopped being one, gets
        // only its "Updated" line.
        if (old_child && child)
            for (const std::string& line : describe_release_changes(*old_child, *child))
                lines.push_back(step.title + " \u00b7 " + child->name + " \u00b7 " + line);
    }
    // Removed steps are absent from the current plan, so they need this second pass; their lines
    // follow all added and updated ones and use the old titles.
    for (const records::ResponsibilityPlanStep& step : previous.plan.steps)
        if (!find_step(current.plan, step.id))
            lines.push_back("Removed " + step.title);
    // Connections, like workstreams below, are compared as a whole and give one line however many
    // entries differ.
    if (!tovik::json::values_equal(records::to_value(previous.plan.connections), records::to_value(current.plan.connections)))
        lines.push_back("Changed task data connections");
    if (!tovik::json::values_equal(records::to_value(previous.plan.workstreams), records::to_value(current.plan.workstreams)))
        lines.push_back("Changed task workstreams");
    return lines;
}

}  // namespace tovik::marketplace
