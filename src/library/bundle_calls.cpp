/*
 * Checks a parent plan against its bundled children in two passes. The first goes over the enabled
 * call steps, compares each pinned digest with one computed from the child itself, and gathers the
 * keys that were called. The second resolves the calls with their data flow and matches them with
 * the parent's actions, rebuilt here as worker records. The first failure ends the check, so the
 * order of the passes decides which message is given.
 */
#include "library/bundle_calls.h"

#include <set>
#include <string>
#include <vector>

#include "json/writer.h"
#include "library/portable_task_digest.h"
#include "records/workers/step_type.h"
#include "records/workers/worker_records.h"
#include "steps/callable_configuration.h"
#include "task_calls/plan_calls/call_actions.h"
#include "task_calls/plan_calls/reusable_calls.h"
#include "workers/plans/plan_validation.h"

namespace tovik::library {
namespace {

constexpr const char* k_call_mismatch = "A call does not match the exact child instructions in this bundle.";
constexpr const char* k_child_not_called = "The bundle contains a child that no step calls.";
constexpr const char* k_cannot_run = "This bundle includes a step that cannot run as displayed.";

// The children the enabled call steps target, by key. A call whose settings are no
// runnable call cannot run as displayed, whichever child it names.
Result<std::set<std::string>> check_call_pins(const records::PortableMarketplaceTask& bundle,
                                              const task_calls::BundledChildren& children) {
    // A set, so two steps that call the same child count once.
    std::set<std::string> called;
    for (const records::ResponsibilityPlanStep& step : bundle.plan.steps) {
        if (!task_calls::is_enabled_call(step))
            continue;
        auto configuration = steps::check_callable_configuration(step.configuration);
        if (!configuration)
            return fail(k_cannot_run);
        const records::CallableVersionPin& target = configuration->target;
        auto child = children.find(target.task_id);
        // The lookup is tested first because the digest is computed from the child it points at.
        if (child == children.end() || target.digest != portable_task_digest(child->second))
            return fail(k_call_mismatch);
        called.insert(target.task_id);
    }
    return called;
}

// The parent's actions as the actions of a task whose id is the plan's task identity.
std::vector<records::WorkerStep> parent_actions(const records::PortableMarketplaceTask& bundle) {
    std::vector<records::WorkerStep> actions;
    for (const records::PortableMarketplaceStep& step : bundle.steps) {
        records::WorkerStep action;
        action.id = step.portable_id;
        action.worker_id = bundle.plan.worker_id;
        action.position = step.position;
        action.step_type = step.step_type;
        action.label = step.label;
        // A worker record holds its settings as text, so the JSON value is written out in compact
        // form.
        action.config_json = json::to_text(step.config);
        action.is_enabled = step.enabled;
        actions.push_back(std::move(action));
    }
    return actions;
}

}  // namespace

// Index 0 gives "child-1". Call targets are looked up by this exact text, so another form would
// leave them unfound.
std::string bundle_child_key(size_t index) { return "child-" + std::to_string(index + 1); }

Result<> check_bundle_calls(const records::PortableMarketplaceTask& bundle) {
    task_calls::BundledChildren children;
    for (size_t index = 0; index < bundle.children.size(); ++index)
        children.emplace(bundle_child_key(index), bundle.children[index]);
    std::set<std::string> called = TRY(check_call_pins(bundle, children));
    // With "child-1" and "child-2" bundled and only "child-1" in the set, the second fails here; a
    // disabled call does not count.
    for (const auto& [key, child] : children)
        if (!called.contains(key))
            return fail(k_child_not_called);
    const task_calls::PlanServices& services = workers::plan_services();
    auto calls = task_calls::check_bundle_reusable_calls(bundle.plan, children, services);
    // `calls` is tested before it is dereferenced; a failure of either check gives the same
    // message.
    if (!calls || !task_calls::check_reusable_call_actions(*calls, bundle.plan, parent_actions(bundle), services))
        return fail(k_cannot_run);
    return {};
}

}  // namespace tovik::library
