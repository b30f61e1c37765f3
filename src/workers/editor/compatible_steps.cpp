/*
 * Works out which steps the plan editor can offer, either for insertion after a step or as a
 * replacement of one. Both listings load the draft and worker once, then go through the step
 * types, build a candidate for each remaining type and try it in a fresh copy of the editor's
 * plan. The plan check decides whether the candidate becomes a choice or a blocked entry with its
 * reason. Insertion adds a step with a new id and links it to what comes before; replacement keeps
 * the old id and leaves the connections alone.
 */
#include "workers/editor/compatible_steps.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "records/workers/step_type.h"
#include "steps/default_step_settings.h"
#include "steps/node_type_contracts.h"
#include "steps/plan_step_builder.h"
#include "steps/plan_step_types.h"
#include "steps/step_type_table.h"
#include "store/time_and_ids/ids.h"
#include "workers/editor/custom_step_builder.h"
#include "workers/plans/plan_graph.h"
#include "workers/plans/plan_validation.h"
#include "workers/plans/plan_versions.h"
#include "workers/plans/typographic_quotes.h"
#include "workers/definition/worker_queries.h"

namespace tovik::workers {

namespace {

// The saved draft and its worker, read once per request and shared by all candidates. The editor's
// unsaved steps are not in here; they stay in PlanEditorPlace.
struct EditorContext {
    records::ResponsibilityPlanVersion draft;
    records::Worker worker;
};

Result<EditorContext> open_editor_context(store::Database& connection, const PlanEditorPlace& place) {
    records::ResponsibilityPlanVersion draft = TRY(load_plan_version(connection, place.draft_version_id));
    // The version must belong to this worker and still be a draft. An editor left open after its
    // draft was activated or discarded, or one that mixes two tasks, is turned away before any
    // candidate is built.
    if (draft.worker_id != place.worker_id || draft.status != "draft")
        return fail("Open this task's plan editor again");
    auto worker = TRY(query_worker_summary(connection, place.worker_id));
    if (!worker)
        return fail("Task not found");
    return EditorContext{std::move(draft), std::move(*worker)};
}

// Lays the editor's unsaved state over the saved draft. Steps are replaced in every case, but
// connections only when the editor sent them: an absent list keeps the saved connections, while an
// empty list means there are none. Each call returns a new copy, so what one candidate does to the
// plan cannot affect the next.
records::ResponsibilityPlanDefinition editor_plan(const EditorContext& context, const PlanEditorPlace& place) {
    records::ResponsibilityPlanDefinition plan = context.draft.plan;
    plan.steps = place.current_steps;
    if (place.current_connections)
        plan.connections = *place.current_connections;
    return plan;
}

// Id, enabled state and order come from the caller because they differ by use: an insertion passes
// a new id, while a replacement passes those of the node it takes over. The type's description
// also serves as the configuration summary.
steps::PlanStepParts candidate_parts(const steps::PlanStepType& type, std::string id, bool enabled, int64_t order) {
    steps::PlanStepParts parts;
    parts.id = std::move(id);
    parts.step_type = type.display_type;
    parts.title = type.title;
    parts.description = type.description;
    parts.configuration_summary = type.description;
    parts.configuration = steps::default_step_settings(type.display_type);
    parts.enabled = enabled;
    parts.order = order;
    return parts;
}

records::BlockedPlanStep blocked(const steps::PlanStepType& type, std::string reason, std::string_view recommendation) {
    return {std::string(type.display_type), std::string(type.title), std::move(reason), std::string(recommendation)};
}

std::string already_has(const steps::PlanStepType& type) {
    return "This plan already has " + curly_quoted(type.title) + ".";
}

// The output keys are asked for this particular step, not just its type, so two steps of the same
// type may answer differently.
bool hands_on_items(const records::ResponsibilityPlanStep& step, std::span<const steps::PlanStepType> types) {
    auto keys = step_output_keys(types, step);
    return std::find(keys.begin(), keys.end(), "items") != keys.end();
}

// A custom node of every other function in the place of `replaced`, with the function's
// name and description and no settings of its own yet. They are offered unchecked: the settings the
// person gives next decide whether it can run, the editor's own rules refuse one that
// would break the node's connections, and saving the plan checks it whole.
Result<std::vector<records::ResponsibilityPlanStep>> other_custom_functions(store::Database& connection,
                                                                            const records::Worker& worker,
                                                                            const records::ResponsibilityPlanStep& replaced) {
    // Null when the replaced node names no function; then nothing is left out as the current one.
    const std::string* current = json::text_member(replaced.configuration, "functionType");
    const nlohmann::json no_settings = nlohmann::json::object();
    std::vector<records::ResponsibilityPlanStep> offered;
    for (std::string_view function_type : custom_node_functions()) {
        if (current && *current == function_type)
            continue;
        // The title and description are taken from the action form, so a function without a table
        // row or without a form cannot be offered.
        const steps::StepTypeRow* row = steps::find_step_type_row(function_type);
        if (!row || !row->action_form)
            continue;
        records::ResponsibilityPlanStep candidate = TRY(build_custom_node(connection, worker,
                                                                          {.id = replaced.id,
                                                                           .function_type = function_type,
                                                                           .title = std::string(row->action_form->label),
                                                                           .builder_mode = "guided",
                                                                           .function_config = no_settings,
                                                                           .enabled = replaced.enabled,
                                                                           .order = replaced.order}));
        // Described as the builder describes the function to the person choosing it.
        candidate.description = std::string(row->action_form->help);
        candidate.configuration_summary = candidate.description;
        // Workstream and timing are not among the builder's inputs above, so they are carried over
        // from the replaced node afterwards.
        candidate.workstream_id = replaced.workstream_id;
        candidate.timing_policy = replaced.timing_policy;
        offered.push_back(std::move(candidate));
    }
    return offered;
}

}  // namespace

Result<records::CompatiblePlanStepChoices> list_compatible_plan_steps(store::Database& connection,
                                                                      const PlanEditorPlace& place,
                                                                      const std::optional<std::string>& after_step_id) {
    EditorContext context = TRY(open_editor_context(connection, place));
    std::optional<size_t> after;
    if (after_step_id)
        after = find_plan_step_index(place.current_steps, *after_step_id);
    // The new step goes right behind the named one: if that is at index 2, the position is 3. With
    // no id, or one that is not among the current steps, the position is 0.
    size_t position = after ? *after + 1 : 0;
    // The new step joins the workstream of the step before it. At the start of the plan there is
    // none to follow, so the draft's first workstream is used, or the default one when the draft
    // lists none.
    std::string workstream = after                                   ? place.current_steps[*after].workstream_id
                             : !context.draft.plan->workstreams.empty() ? context.draft.plan->workstreams.front().id
                                                                       : default_workstream_id();

    std::vector<steps::PlanStepType> types = steps::list_plan_step_types();
    records::CompatiblePlanStepChoices answer;
    constexpr std::string_view later = "Add it after information has been collected or saved.";
    for (const steps::PlanStepType& type : types) {
        if (!type.insertable)
            continue;
        // A switched-off step counts too, which is why the advice is to edit or turn off the
        // existing step instead of adding a second.
        if (type.singleton && std::any_of(place.current_steps.begin(), place.current_steps.end(),
                                          [&](const auto& step) { return step.display_type == type.display_type; })) {
            answer.blocked.push_back(blocked(type, already_has(type), "Edit or turn off the existing step instead."));
            continue;
        }
        // A failure to build ends the whole listing with that error; only a failed plan check
        // turns into a blocked entry.
        records::ResponsibilityPlanStep candidate = TRY(steps::build_responsibility_plan_step(
            connection, context.worker, candidate_parts(type, store::new_id("plan-step"), true, 0)));
        // A type that is not ready for production is still offered, but switched off, optional and
        // marked as planned. It also gets the more lenient plan check below.
        if (!type.production_ready) {
            candidate.enabled = false;
            candidate.optional = true;
            candidate.validation_state = "planned";
        }
        if (type.display_type == records::step_types::merge_items) {
            // Collects, in plan order, the steps before the insertion point that can feed a merge:
            // they must be enabled and put out items.
            std::vector<const records::ResponsibilityPlanStep*> sources;
            for (size_t index = 0; index < position && index < place.current_steps.size(); ++index)
                if (place.current_steps[index].enabled && hands_on_items(place.current_steps[index], types))
                    sources.push_back(&place.current_steps[index]);
            // With fewer than two sources nothing is filled in, and the plan check below judges
            // the merge step with its default settings.
            if (sources.size() >= 2) {
                if (!candidate.configuration.is_object())
                    candidate.configuration = nlohmann::json::object();
                // The two nearest sources are chosen, the earlier one first. If the steps at
                // indexes 0, 2 and 3 hand on items, the first source is the step at 2 and the
                // second the one at 3.
                candidate.configuration["firstSourceStepId"] = sources[sources.size() - 2]->id;
                candidate.configuration["secondSourceStepId"] = sources.back()->id;
            }
        }
        candidate.workstream_id = workstream;

        records::ResponsibilityPlanDefinition plan = editor_plan(context, place);
        // The plan gets its own copy of the candidate, so later changes have to be made to both.
        // What is offered in the end is the candidate, not the linked copy.
        link_items_from_previous_node(plan, position, candidate);
        if (type.display_type == records::step_types::call_task) {
            auto inserted = find_plan_step_index(plan.steps, candidate.id);
            if (!inserted) {
                answer.blocked.push_back(blocked(type, "The new step is unavailable.", later));
                continue;
            }
            // The call is offered switched off, as it was checked: it names no task yet, and
            // the page inserts the offered step unchanged and opens its call editor.
            plan.steps[*inserted].enabled = false;
            candidate.enabled = false;
        }
        // The plan's reusable calls are resolved first (a switched-off call step resolves to
        // no call), then the plan is checked with them: strictly, or switching off the steps
        // that cannot run yet when the candidate is one of them.
        auto checked = type.production_ready ? validate_plan_with_reusable_calls(connection, plan)
                                             : validate_plan_with_call_checks(connection, plan);
        if (checked)
            answer.choices.push_back(std::move(candidate));
        else
            answer.blocked.push_back(blocked(type, checked.error(), later));
    }
    return answer;
}

Result<records::CompatiblePlanStepChoices> list_compatible_plan_step_replacements(store::Database& connection,
                                                                                  const PlanEditorPlace& place,
                                                                                  const std::string& step_id) {
    EditorContext context = TRY(open_editor_context(connection, place));
    auto replaced_index = find_plan_step_index(place.current_steps, step_id);
    if (!replaced_index)
        return fail("The node to replace is no longer in this plan");
    // Refers to the caller's step, not to a plan copy, so it stays valid and unchanged while each
    // candidate overwrites its own copy of the plan.
    const records::ResponsibilityPlanStep& replaced = place.current_steps[*replaced_index];

    std::vector<records::PlanStepCatalogEntry> contracts = steps::list_node_type_contracts();
    std::vector<steps::PlanStepType> types = steps::list_plan_step_types();
    records::CompatiblePlanStepChoices answer;
    // These come first in the choices. The loop below skips the replaced node's own type, so
    // without this a custom node could not be changed to another custom function.
    if (replaced.display_type == records::step_types::custom_action)
        answer.choices = TRY(other_custom_functions(connection, context.worker, replaced));
    for (const steps::PlanStepType& type : types) {
        if (type.display_type == replaced.display_type)
            continue;
        auto contract = std::find_if(contracts.begin(), contracts.end(),
                                     [&](const auto& entry) { return entry.id == type.display_type; });
        // A type without a contract is treated like one that can only be configured. This test
        // comes before the singleton test, so a type that fails both is listed with this reason.
        if (contract == contracts.end() || contract->execution_support == "configuration_only") {
            answer.blocked.push_back(
                blocked(type, "This node can be configured, but its production executor is not available yet.",
                        "Keep it in a draft design until its connection and executor are ready."));
            continue;
        }
        if (type.singleton && std::any_of(place.current_steps.begin(), place.current_steps.end(), [&](const auto& step) {
                return step.id != replaced.id && step.display_type == type.display_type;
            })) {
            answer.blocked.push_back(blocked(type, already_has(type), "Edit the existing node instead."));
            continue;
        }
        // Keeping the id matters because other steps can refer to this one by it, as a merge step
        // does through firstSourceStepId and secondSourceStepId.
        records::ResponsibilityPlanStep candidate = TRY(steps::build_responsibility_plan_step(
            connection, context.worker, candidate_parts(type, replaced.id, replaced.enabled, replaced.order)));
        candidate.workstream_id = replaced.workstream_id;
        candidate.timing_policy = replaced.timing_policy;

        records::ResponsibilityPlanDefinition plan = editor_plan(context, place);
        // The plan's steps were copied from the same list the index was found in, so the index
        // names the same node. Connections are left as they were, which lets the check show
        // whether the new type fits them.
        plan.steps[*replaced_index] = candidate;
        // Replacements get the strict check whatever the type's production state, unlike
        // insertions, where types that are not ready get the lenient one.
        if (auto checked = validate_plan_with_reusable_calls(connection, plan))
            answer.choices.push_back(std::move(candidate));
        else
            answer.blocked.push_back(
                blocked(type, checked.error(),
                        "Choose a node with matching inputs and outputs, or reconnect the surrounding nodes first."));
    }
    return answer;
}

}  // namespace tovik::workers
