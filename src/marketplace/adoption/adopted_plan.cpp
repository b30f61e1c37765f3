/*
 * Merges a trial of a library update into the original task, following the person's answer for
 * each choice. merge_library_update checks that the review is still the one the person saw, turns
 * the answers into a set of keys taken from the trial, picks a side for each step, and puts the
 * steps in order. It then copies the steps with their actions into a new plan. Validation comes
 * last, on the finished result, since identities and positions change during the merge. The plan
 * is returned only when all checks pass.
 */
#include "marketplace/adoption/adopted_plan.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "library/task_package_validation.h"
#include "records/task_calls/task_calls.h"
#include "steps/callable_configuration.h"
#include "store/sqlite/query.h"
#include "store/time_and_ids/ids.h"
#include "task_calls/websites/pinned_sources.h"
#include "workers/plans/action_identities.h"
#include "workers/plans/plan_validation.h"
#include "workers/readiness/run_step_checks.h"

namespace tovik::marketplace::adoption {
namespace {

constexpr const char* k_outside_release =
    "These selected actions need permissions outside the new signed release. Review the affected steps.";

// The side a step was taken from, which decides where its actions are looked up and whether they
// need new identities.
enum class Side { original, trial };

// Points into one of the review's two plans without owning the step, so it is valid for as long as
// the review is.
struct IncludedStep {
    const records::ResponsibilityPlanStep* step;
    Side side;
};

// Returns a pointer into the given plan, or null when no step has the id.
const records::ResponsibilityPlanStep* find_step(const records::ResponsibilityPlanDefinition& plan,
                                                 std::string_view id) {
    auto found = std::ranges::find(plan.steps, id, &records::ResponsibilityPlanStep::id);
    return found == plan.steps.end() ? nullptr : &*found;
}

std::vector<std::string> merged_step_ids(const records::ResponsibilityPlanDefinition& plan) {
    std::vector<std::string> ids;
    for (const records::ResponsibilityPlanStep& step : plan.steps)
        ids.push_back(step.id);
    return ids;
}

// Returns the keys decided in favour of the trial; a choice absent from the set stays with the
// original.
Result<std::set<std::string>> resolve_trial_set(const LibraryAdoptionReview& review, const UpdateAnswers& answers) {
    // An answer to a choice the review does not contain means the answers belong to other choices,
    // so the merge is refused instead of ignoring the extra key.
    for (const auto& [key, value] : answers)
        if (std::ranges::find(review.choices, key, &UpdateChoice::key) == review.choices.end())
            return fail("Review the current update choices again.");
    std::set<std::string> trial;
    for (const UpdateChoice& choice : review.choices) {
        auto answer = answers.find(choice.key);
        // An explicit answer outranks the suggestion: suggested "trial" and answered "original"
        // keeps the original. With neither, or with any other word, the person is asked to choose.
        std::optional<std::string> side = answer != answers.end() ? std::optional(answer->second) : choice.suggested;
        if (!side || (*side != "original" && *side != "trial"))
            return fail("Choose which version to use for \u201C" + choice.label + "\u201D.");
        if (*side == "trial")
            trial.insert(choice.key);
    }
    return trial;
}

// A trial step that takes the place of a different original step must not inherit the
// setup the person saved for that step on the original task.
Result<> require_no_saved_settings(store::Database& connection, std::string_view worker_id,
                                   const records::ResponsibilityPlanStep& step) {
    for (const char* table : {"step_content_inputs", "step_execution_configurations"}) {
        // Either table may be absent from the database, and selecting from a missing table is an
        // error in SQLite, so its existence is tested first.
        if (!TRY(store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1)",
                                   table)))
            continue;
        // SQL parameters cannot stand for table names, so the name is concatenated; it comes from
        // the two literals in the loop above, while the ids stay bound parameters.
        std::string sql =
            std::string("SELECT EXISTS(SELECT 1 FROM ") + table + " WHERE worker_id=?1 AND plan_step_id=?2)";
        if (TRY(store::query_bool(connection, sql, worker_id, step.id)))
            return fail("\u201C" + step.title +
                        "\u201D has saved settings on the original task for a different step. Review its setup "
                        "before replacing it.");
    }
    return {};
}

// Converts stored actions to the package form by parsing their settings text; one unreadable
// action fails the whole conversion.
Result<std::vector<records::PortableMarketplaceStep>> worker_steps_to_portable_steps(
    const std::vector<records::WorkerStep>& steps) {
    std::vector<records::PortableMarketplaceStep> portable;
    for (const records::WorkerStep& step : steps) {
        auto config = json::parse(step.config_json);
        if (!config)
            return fail("Unreadable action settings.");
        portable.push_back({step.id, step.position, step.step_type, step.label, std::move(*config), step.is_enabled});
    }
    return portable;
}

// Whether every action can run on this device alone, as a local-policy release requires.
bool is_local_task_package(const records::PortableMarketplaceTask& package) {
    return std::ranges::all_of(package.steps, [](const records::PortableMarketplaceStep& step) {
        // Calls to other tasks are judged by their call configuration and the rest by the local
        // settings check. Just the success of each check is used, so its error text does not reach
        // the person.
        if (step.step_type == "call_task")
            return steps::check_callable_configuration(step.config).has_value();
        return workers::validate_local_action_settings(step.step_type, step.config).has_value();
    });
}

Result<> check_within_signed_release(const HostedRelease& hosted, const AdoptedPlan& adopted) {
    // The hosted package serves as a template: the copy receives the merged plan and actions, so
    // the checks below judge the adopted combination and not the package as published.
    records::PortableMarketplaceTask package = hosted.task;
    package.schema_version = 1;
    package.reusable_interface.reset();
    package.plan = adopted.plan;
    package.steps = TRY(worker_steps_to_portable_steps(adopted.steps));
    TRY(library::validate_task_package(package));
    // Each entry points to settings inside package.steps, so that list must not be changed while
    // the entries are in use.
    std::vector<task_calls::SourceAction> actions;
    for (const records::PortableMarketplaceStep& step : package.steps)
        actions.push_back({step.step_type, &step.config, step.enabled});
    task_calls::SourcesUsed used = TRY(task_calls::validate_pinned_sources(actions));
    const records::ReleaseScope& scope = hosted.manifest.scope;
    // What the actions use must be a subset of the scope. With websites A and B in scope, using A
    // passes, while using A and C fails on C.
    for (const std::string& origin : used.origins)
        if (std::ranges::find(scope.websites, origin) == scope.websites.end())
            return fail(k_outside_release);
    for (const std::string& capability : used.capabilities)
        if (std::ranges::find(scope.capabilities, capability) == scope.capabilities.end())
            return fail(k_outside_release);
    // Under this policy a matching scope is not enough; each action must also pass the local
    // check.
    if (hosted.manifest.policy_version == "tovik-package-local-v1" && !is_local_task_package(package))
        return fail(k_outside_release);
    return {};
}

Result<> require_called_tasks_installed(store::Database& connection, const records::ResponsibilityPlanDefinition& plan) {
    for (const records::ResponsibilityPlanStep& step : plan.steps) {
        // A disabled step may name a task that is not installed, as it does not block the update.
        if (!step.enabled || step.display_type != "call_task")
            continue;
        records::CallConfiguration configuration = TRY(steps::check_callable_configuration(step.configuration));
        if (!TRY(store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM workers WHERE id=?1)",
                                   configuration.target.task_id)))
            return fail("Choose an installed Worker for \u201c" + step.title + "\u201d before applying this update.");
    }
    return {};
}

}  // namespace

// Keeps the primary order and slots in the included ids that appear only in the secondary one,
// each ahead of the nearest later secondary id already placed. With primary a, b, c and secondary
// a, x, b, c, y, all included, the result is a, x, b, c, y: y has no placed successor and goes
// last, and x goes before b.
std::vector<std::string> merge_step_order(const std::vector<std::string>& primary,
                                          const std::vector<std::string>& secondary,
                                          const std::vector<std::string>& included) {
    auto is_included = [&](const std::string& id) { return std::ranges::find(included, id) != included.end(); };
    std::vector<std::string> merged;
    for (const std::string& id : primary)
        if (is_included(id))
            merged.push_back(id);
    size_t cursor = merged.size();
    // Walking backwards means an id's successor has been placed before the id itself is handled.
    // The cursor stays put after an insert, so for neighbours x1, x2 before b, x2 goes in first
    // and x1 then lands in front of it, which keeps their order.
    for (auto id = secondary.rbegin(); id != secondary.rend(); ++id) {
        if (!is_included(*id))
            continue;
        auto placed = std::ranges::find(merged, *id);
        if (placed != merged.end())
            cursor = static_cast<size_t>(placed - merged.begin());
        else
            merged.insert(merged.begin() + static_cast<std::ptrdiff_t>(cursor), *id);
    }
    return merged;
}

Result<AdoptedPlan> merge_library_update(store::Database& connection, const LibraryAdoptionReview& review,
                                         std::string_view reviewed_digest, const UpdateAnswers& answers) {
    // The digest the person reviewed must equal the current one; otherwise their answers could be
    // applied to content they had not seen.
    if (review.digest != reviewed_digest)
        return fail("The original task or the trial changed. Reopen the update review before applying it.");
    std::set<std::string> trial_set = TRY(resolve_trial_set(review, answers));
    const records::ResponsibilityPlanDefinition& original_plan = review.original.active_plan_version.plan;
    const records::ResponsibilityPlanDefinition& trial_plan = review.trial.active_plan_version.plan;

    AdoptedPlan adopted;
    // Starting from the original means that plan fields without a choice of their own keep the
    // original's values.
    adopted.plan = original_plan;
    if (trial_set.contains("connections"))
        adopted.plan.connections = trial_plan.connections;
    if (trial_set.contains("workstreams"))
        adopted.plan.workstreams = trial_plan.workstreams;
    if (trial_set.contains("category"))
        adopted.plan.responsibility_category = trial_plan.responsibility_category;

    std::map<std::string, IncludedStep> included;
    // A step whose key went to the trial is left out here. If the trial no longer has that step,
    // nothing puts it back, which is how an accepted removal takes effect.
    for (const records::ResponsibilityPlanStep& step : original_plan.steps)
        if (!trial_set.contains("node:" + step.id))
            included.insert_or_assign(step.id, IncludedStep{&step, Side::original});
    // A step that exists only in the trial joins the plan when its key was chosen, and is dropped
    // otherwise.
    for (const records::ResponsibilityPlanStep& step : trial_plan.steps) {
        if (!trial_set.contains("node:" + step.id))
            continue;
        const records::ResponsibilityPlanStep* same = find_step(original_plan, step.id);
        // An equal id with a different display type counts as another step, so saved settings
        // stored under that id would attach to the wrong kind of action.
        if (!same || same->display_type != step.display_type)
            TRY(require_no_saved_settings(connection, review.original.worker_id, step));
        included.insert_or_assign(step.id, IncludedStep{&step, Side::trial});
    }
    // The map yields ids in alphabetical order, which does no harm because merge_step_order uses
    // this list just to test membership.
    std::vector<std::string> included_ids;
    for (const auto& [id, step] : included)
        included_ids.push_back(id);
    std::vector<std::string> order = trial_set.contains("order")
                                         ? merge_step_order(merged_step_ids(trial_plan), merged_step_ids(original_plan), included_ids)
                                         : merge_step_order(merged_step_ids(original_plan), merged_step_ids(trial_plan), included_ids);

    // Clears the copied steps only; the pointers in included refer to the review's plans and stay
    // valid.
    adopted.plan.steps.clear();
    for (const std::string& id : order) {
        // The lookup cannot miss, because merge_step_order returns only ids from included_ids,
        // which were taken from this map.
        const IncludedStep& chosen = included.at(id);
        records::ResponsibilityPlanStep step = *chosen.step;
        const LibraryTaskState& side = chosen.side == Side::trial ? review.trial : review.original;
        // These fields refer to runs, results and questions of the trial task and would point the
        // original task at foreign records. Steps from the original side keep theirs.
        if (chosen.side == Side::trial) {
            step.latest_status.reset();
            step.latest_run_id.reset();
            step.latest_result_id.reset();
            step.unresolved_clarification_id.reset();
        }
        std::vector<std::string> action_ids;
        for (const std::string& action_id : step.worker_step_ids) {
            // Action ids are resolved on the side the step came from, because the other side's
            // list need not contain them.
            auto action = std::ranges::find(side.steps, action_id, &records::WorkerStep::id);
            if (action == side.steps.end())
                return fail("The task references a missing action.");
            records::WorkerStep copy = *action;
            // Trial actions get a fresh id and the original task's worker id, so they do not share
            // an identity with the trial's own rows. Original actions keep their ids, so what
            // refers to them still matches.
            if (chosen.side == Side::trial) {
                copy.id = store::new_id("step");
                copy.worker_id = review.original.worker_id;
            }
            // The id is recorded before the next line moves the action, and it replaces the old
            // one in the step, so the plan and the action list agree.
            action_ids.push_back(copy.id);
            adopted.steps.push_back(std::move(copy));
        }
        step.worker_step_ids = std::move(action_ids);
        adopted.plan.steps.push_back(std::move(step));
    }
    // Positions copied from two tasks can collide: original actions at 0 and 1 plus a trial action
    // at 1 become 0, 1 and 2, in the merged order.
    for (size_t index = 0; index < adopted.steps.size(); ++index)
        adopted.steps[index].position = static_cast<int64_t>(index);

    // These checks need the final ids and step order, so they follow the copying. The
    // signed-release check applies when the review carries a hosted release; the rest run in
    // either case.
    TRY(workers::validate_plan_with_reusable_calls(connection, adopted.plan));
    TRY(workers::validate_plan_action_identities(adopted.plan, adopted.steps));
    if (review.hosted_release)
        TRY(check_within_signed_release(*review.hosted_release, adopted));
    TRY(require_called_tasks_installed(connection, adopted.plan));
    return adopted;
}

}  // namespace tovik::marketplace::adoption
