/*
 * Checks a task package for agreement between what its plan shows and what its actions do. The
 * checks run from the outside in, and the first failure ends them with its sentence: format and
 * size, child packages, each action by itself, then plan steps against actions through an index of
 * action identities, then running order, portability, the reusable interface and website
 * addresses. Later checks lean on earlier ones, since the index needs unique identities and the
 * order check needs every listed action to exist. A bundle sends each child through the same
 * validation, one level deep.
 */
#include "library/task_package_validation.h"

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "browser/websites/website_origins.h"
#include "json/value_equality.h"
#include "json/value_helpers.h"
#include "library/bundle_calls.h"
#include "library/package_callable_definition.h"
#include "library/portable_plan.h"
#include "library/reusable_inputs.h"
#include "records/workers/step_type.h"
#include "records/workers/website_step_types.h"
#include "steps/list_predicates.h"
#include "steps/repeat_group_settings.h"
#include "items/operations/setting_readers.h"
#include "steps/step_type_table.h"
#include "steps/vocabulary.h"
#include "support/text.h"
#include "task_calls/callables/callable_contract.h"
#include "task_calls/callables/callable_execution_scope.h"
#include "task_calls/websites/website_permissions.h"
#include "workers/packages/package_portability.h"
#include "workers/packages/task_permissions.h"
#include "workers/plans/plan_validation.h"

namespace tovik::library {
namespace {

// The limits themselves are allowed: 200 actions, 25 children and exactly 1,048,576 bytes pass.
// The failure sentences below repeat these numbers as text, so they have to change together.
constexpr size_t k_most_actions = 200;
constexpr size_t k_most_children = 25;
constexpr size_t k_largest_bundle = 1024 * 1024;
constexpr const char* k_producing_message = "A repeated input needs an enabled earlier step that produces items.";

using Action = records::PortableMarketplaceStep;
using PlanStep = records::ResponsibilityPlanStep;

// Children outrank the interface: a package with children is format 3, one with a reusable
// interface 2, any other 1. A package that gains an interface but keeps schema_version 1 is
// refused.
uint32_t current_format(const records::PortableMarketplaceTask& package) {
    if (!package.children.empty())
        return 3;
    return package.reusable_interface ? 2 : 1;
}

bool is_true_member(const nlohmann::json& object, const char* key) {
    auto found = object.is_object() ? object.find(key) : object.end();
    return object.is_object() && found != object.end() && found->is_boolean() && found->get<bool>();
}

// Rule by action type, before the type itself is judged.
Result<> check_action_by_type(const records::PortableMarketplaceTask& package, const Action& action) {
    if (action.step_type == records::step_types::repeat_items)
        return task_calls::check_repeat_group_shareable(action.config);
    // With children present the call passes here, because check_task_bundle has already judged it
    // through check_bundle_calls. A child has no children of its own, so a call inside a child
    // fails at this line.
    if (action.step_type == records::step_types::call_task && package.children.empty())
        return fail("Task calls cannot be shared until their pinned dependencies and permissions can be reviewed.");
    if (steps::reads_items_from_page(action.step_type)) {
        if (is_true_member(action.config, "matchSourceFragment"))
            TRY(items::read_page_read_settings(action.config));
        const std::string* expected = json::text_member(action.config, "expectedPageUrl");
        if (expected && !expected->empty())
            TRY(browser::parse_shareable_website_address(*expected));
    }
    return {};
}

Result<> check_actions(const records::PortableMarketplaceTask& package) {
    std::unordered_set<std::string_view> identities;
    std::unordered_set<int64_t> positions;
    for (const Action& action : package.steps) {
        if (support::is_blank(action.portable_id) || !identities.insert(action.portable_id).second)
            return fail("The task package has missing or duplicate action identities.");
        // Positions may have gaps, so 0, 5 and 9 pass; a repeat would leave the sort in
        // check_shown_order without a fixed result.
        if (action.position < 0 || !positions.insert(action.position).second)
            return fail("The task package has ambiguous action ordering.");
        // Runs before the settings are known to be an object, so the helpers it calls have to cope
        // with any JSON value. Its sentences win over the general one below.
        TRY(check_action_by_type(package, action));
        if (!steps::is_supported_step_type(action.step_type) || !action.config.is_object())
            return fail(action.label + " uses an unsupported action or unreadable settings.");
    }
    return {};
}

// Whether an action of `action`'s type may stand inside a plan step of its display type.
bool action_fits_plan_step(const records::PortableMarketplaceTask& package, const PlanStep& step,
                           const Action& action) {
    std::string_view shown = step.display_type;
    std::string_view type = action.step_type;
    // Each branch down to the custom action returns, so a display type named here is judged by its
    // own list and does not reach the same-type rule at the end.
    if (shown == records::step_types::extract)
        return records::contains({records::step_types::extract_text, records::step_types::extract_links}, type);
    if (shown == records::step_types::search_collect)
        return records::contains({records::step_types::open_page, records::step_types::wait,
                                  records::step_types::scroll, records::step_types::check_session},
                                 type);
    if (shown == records::step_types::capture_record)
        return type == records::step_types::capture_screenshot;
    if (shown == records::step_types::website_action)
        return records::contains({records::step_types::read_job_postings, records::step_types::queue_job_matches,
                                  records::step_types::prepare_job_applications,
                                  records::step_types::submit_job_applications},
                                 type);
    if (shown == records::step_types::save_findings)
        return type == records::step_types::save_result;
    if (shown == records::step_types::prepare_message)
        return type == records::step_types::prepare_marketplace_messages;
    if (shown == records::step_types::compose_cover_letter)
        return type == records::step_types::prepare_tailored_cover_letters;
    if (shown == records::step_types::compose_tailored_resume)
        return type == records::step_types::prepare_tailored_resumes;
    // A call is compared by settings as well as type, so the plan cannot show one call while the
    // action makes another.
    if (shown == records::step_types::call_task)
        return type == records::step_types::call_task && !package.children.empty() &&
               json::values_equal(step.configuration, action.config);
    if (shown == records::step_types::custom_action) {
        const std::string* function_type = json::text_member(step.configuration, "functionType");
        return function_type && *function_type == type;
    }
    // A plan step type that is a worker step type too is carried out by an action of its own type.
    return shown == type && steps::is_plan_and_worker_step_type(shown);
}

// A repeat group counts as a producer, so one group can feed a later one.
bool produces_items(const Action& action) {
    return steps::is_item_producing_step_type(action.step_type) ||
           action.step_type == records::step_types::repeat_items;
}

// Borrows everything: the reference, the keys and the pointers all lead into the caller's package,
// so an index must not outlive it or see its steps change.
struct PackageIndex {
    const records::PortableMarketplaceTask& package;
    std::unordered_map<std::string_view, const Action*> actions;

    // The actions `step` lists, in package order.
    std::vector<const Action*> listed_by(const PlanStep& step) const {
        std::set<std::string_view> listed(step.worker_step_ids.begin(), step.worker_step_ids.end());
        std::vector<const Action*> found;
        for (const Action& action : package.steps)
            if (listed.contains(action.portable_id))
                found.push_back(&action);
        return found;
    }
};

// Holds a repeat group to what the plan shows: equal settings, approval for website changes, and
// inputs that come from the group itself or from an earlier step that yields items.
Result<> check_repeated_group(const PackageIndex& index, const PlanStep& step, const Action& action) {
    if (!json::values_equal(step.configuration, action.config))
        return fail("The repeated group's displayed settings must exactly match its executable actions.");
    std::vector<nlohmann::json> body_steps;
    if (auto body = action.config.find("bodySteps"); body != action.config.end() && body->is_array())
        body_steps.assign(body->begin(), body->end());
    if (steps::any_step_enters_text_or_clicks(body_steps) && step.approval_policy != "ask_first")
        return fail("Repeated website changes must ask for approval.");
    std::set<std::string> body_ids;
    for (const nlohmann::json& body_step : body_steps)
        if (const std::string* id = json::text_member(body_step, "id"))
            body_ids.insert(*id);
    for (const nlohmann::json& body_step : body_steps) {
        auto incoming = body_step.is_object() ? body_step.find("incoming") : body_step.end();
        if (!body_step.is_object() || incoming == body_step.end() || !incoming->is_array())
            continue;
        for (const nlohmann::json& connection : *incoming) {
            const std::string* from = json::text_member(connection, "fromStepId");
            std::string source_id = from ? *from : std::string();
            // "$item" and the identities of steps in the same body are inputs from inside the
            // group; the rest must name a plan step.
            if (source_id == "$item" || body_ids.contains(source_id))
                continue;
            const PlanStep* source = nullptr;
            // Both identity and order count: for a group at order 3, a source at order 2 is taken
            // and one at order 3 or 4 is not found, which gives the failure below.
            for (const PlanStep& candidate : index.package.plan.steps)
                if (candidate.id == source_id && candidate.order < step.order) {
                    source = &candidate;
                    break;
                }
            if (!source)
                return fail("A repeated input must come from an earlier visible task step.");
            std::vector<const Action*> listed = index.listed_by(*source);
            // Holds even for a disabled group: the source must list a producer, whether or not
            // that producer is enabled.
            if (std::none_of(listed.begin(), listed.end(), [](const Action* a) { return produces_items(*a); }))
                return fail(k_producing_message);
            // An enabled group needs more: the source step enabled and at least one producer in it
            // enabled. A disabled group may keep pointing at a disabled source.
            if (action.enabled &&
                (!source->enabled || std::none_of(listed.begin(), listed.end(), [](const Action* a) {
                     return a->enabled && produces_items(*a);
                 })))
                return fail(k_producing_message);
        }
    }
    return {};
}

Result<std::set<std::string>> check_plan_steps(const PackageIndex& index) {
    std::set<std::string> listed;
    for (const PlanStep& step : index.package.plan.steps) {
        for (const std::string& id : step.worker_step_ids) {
            auto found = index.actions.find(id);
            if (found == index.actions.end())
                return fail("The package plan refers to an action that is missing.");
            const Action& action = *found->second;
            // One set serves the whole plan, so an action listed twice within one step fails as
            // well.
            if (!listed.insert(id).second)
                return fail("An action cannot belong to multiple task steps.");
            if (!action_fits_plan_step(index.package, step, action))
                return fail(step.title + " does not match its packaged action. Review the task before sharing it.");
            bool changes_website = records::is_website_changing_step_type(action.step_type);
            // The action's enabled flag is not asked: a disabled website change needs the approval
            // policy as well.
            if (changes_website && step.approval_policy != "ask_first")
                return fail("Packaged website changes must be visible custom steps that ask for approval.");
            // The reverse passes: a disabled action may stay in an enabled step.
            if (action.enabled && !step.enabled)
                return fail("An enabled action cannot hide inside a disabled task step.");
            if (action.step_type == records::step_types::repeat_items)
                TRY(check_repeated_group(index, step, action));
        }
    }
    return listed;
}

// The enabled actions run in position order; that order must be the one the enabled plan
// steps show them in.
Result<> check_shown_order(const PackageIndex& index) {
    std::vector<std::string_view> shown;
    for (const PlanStep& step : index.package.plan.steps) {
        if (!step.enabled)
            continue;
        // at() cannot throw here because check_plan_steps has found every listed identity in the
        // index. Steps count in list order, not by their order field.
        for (const std::string& id : step.worker_step_ids)
            if (index.actions.at(id)->enabled)
                shown.push_back(id);
    }
    std::set<std::string_view> shown_ids(shown.begin(), shown.end());
    std::vector<const Action*> running;
    for (const Action& action : index.package.steps)
        if (action.enabled && shown_ids.contains(action.portable_id))
            running.push_back(&action);
    std::sort(running.begin(), running.end(),
              [](const Action* a, const Action* b) { return a->position < b->position; });
    // Equal sizes come first so that running[i] stays in range. With a at position 0 and b at 5, a
    // plan that shows b before a compares [a, b] with [b, a] and fails.
    bool same = running.size() == shown.size();
    for (size_t i = 0; same && i < shown.size(); ++i)
        same = running[i]->portable_id == shown[i];
    if (!same)
        return fail("The package's action order does not match the task plan shown for review.");
    return {};
}

// A reusable interface must turn into a callable version that could be published and
// executed: the plan checked as a portable task, the actions frozen with the permissions
// they need and the inputs writing only into this package's own actions.
Result<> check_reusable_interface(const records::PortableMarketplaceTask& package) {
    // The caller makes sure that the interface is present before it is dereferenced below. Mapping
    // each identity to itself keeps the package's own names through the two builders.
    ActionIdentities identities;
    for (const Action& action : package.steps)
        identities.emplace(action.portable_id, action.portable_id);
    records::ResponsibilityPlanDefinition plan =
        TRY(build_checked_portable_plan(package, "portable", package.name, identities));
    records::Snapshot snapshot = TRY(build_package_callable_definition(package.steps, plan, identities,
                                                                        "portable-plan", *package.reusable_interface));
    TRY(task_calls::check_callable_contract(snapshot, workers::plan_services()));
    return task_calls::check_callable_execution_scope(snapshot);
}

// Only public websites travel in a shared task: one that opened a loopback, private or
// local-name address would turn the installer's signed-in browser against their own
// network.
Result<> check_public_websites(const records::PortableMarketplaceTask& package) {
    // On a value that is not const, a missing "origins" member becomes null, and the loop then
    // runs zero times.
    nlohmann::json permissions = workers::derive_task_permissions(package);
    for (const nlohmann::json& origin : permissions["origins"])
        TRY(browser::require_public_website_address(origin.get<std::string>()));
    return {};
}

}  // namespace

Result<> validate_task_package(const records::PortableMarketplaceTask& package) {
    if (package.schema_version != current_format(package) || package.steps.empty() ||
        package.steps.size() > k_most_actions)
        return fail("A task package must use the current format and contain 1 to 200 actions.");
    if (support::is_blank(package.name) || support::is_blank(package.purpose))
        return fail("A task package needs a name and purpose.");
    if (!package.children.empty())
        TRY(check_task_bundle(package));
    TRY(check_actions(package));

    // Filled after check_actions, because emplace keeps the first of two equal identities and
    // would hide the second.
    PackageIndex index{package, {}};
    for (const Action& action : package.steps)
        index.actions.emplace(action.portable_id, &action);
    std::set<std::string> listed = TRY(check_plan_steps(index));
    // The listed set holds actions of disabled steps too; those cannot be enabled, since
    // check_plan_steps has refused that pairing.
    if (steps::any_action_missing_from_plan(package.steps, listed))
        return fail("The package contains enabled actions that are not shown in its task plan.");
    TRY(check_shown_order(index));
    TRY(workers::check_task_package_portability(package));
    if (package.reusable_interface)
        TRY(check_reusable_interface(package));
    // Last, so that the callable checks name an address filled in at run time first.
    return check_public_websites(package);
}

// Judges the parent's bundle rules, then each child as a package. Calls come last, when the
// children they can refer to have passed.
Result<> check_task_bundle(const records::PortableMarketplaceTask& package) {
    if (package.plan.worker_id != "portable")
        return fail("A bundle must have a portable parent plan.");
    if (package.reusable_interface || package.children.size() > k_most_children ||
        records::serialize_portable_marketplace_task(package).size() > k_largest_bundle)
        return fail("A bundled parent must fit within 1 MiB and include at most 25 child versions.");
    // Refusing grandchildren before the recursion keeps it one level deep. schema_version 2 then
    // makes validate_task_package insist on a reusable interface, because current_format gives 2
    // in that case alone.
    for (const records::PortableMarketplaceTask& child : package.children)
        if (child.schema_version != 2 || !child.children.empty() || child.plan.worker_id != "portable")
            return fail("Every child must be an independent portable reusable version.");
    for (const records::PortableMarketplaceTask& child : package.children)
        TRY(validate_task_package(child));
    return check_bundle_calls(package);
}

}  // namespace tovik::library
