/*
 * Guards which starter a task belongs to and whether a Marketing task may go to the staged
 * executor. The identity is settled from the requested pair and the stored row, while a run is
 * judged from the worker, its plan and its stored steps together. The plan checks look at enabled
 * steps alone, and both the stage order and the expected step ids come from one table of stage
 * types.
 */
#include "workers/templates/starter_identity.h"

#include <algorithm>
#include <array>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/value_equality.h"
#include "records/workers/step_type.h"
#include "store/sqlite/statement.h"
#include "support/text.h"
#include "workers/templates/templates.h"
#include "workers/definition/worker_queries.h"

namespace tovik::workers {

namespace {

constexpr std::string_view k_marketing_template = "marketing-assistant";

// The order is part of the rule: is_marketing_stage_plan compares the enabled plan steps with this
// table place by place and derives their ids from it, so a reordered entry would reject plans
// stored in the old order.
constexpr std::array<records::StepType, 6> k_marketing_stage_types = {
    records::step_types::marketing_sources, records::step_types::brand_brief, records::step_types::marketing_strategy,
    records::step_types::content_plan, records::step_types::marketing_drafts, records::step_types::marketing_review};

bool is_marketing_stage_type(std::string_view type) {
    return std::find(k_marketing_stage_types.begin(), k_marketing_stage_types.end(), type) !=
           k_marketing_stage_types.end();
}

bool same_settings_text(std::string_view stored, std::string_view submitted) {
    auto a = json::parse(stored);
    auto b = json::parse(submitted);
    if (!a && !b)
        return true;
    if (!a || !b)
        return false;
    return json::values_equal(*a, *b);
}

}  // namespace

Result<std::optional<StarterIdentity>> resolve_starter_identity(store::Database& connection,
                                                                std::string_view worker_id,
                                                                std::optional<std::string_view> template_id,
                                                                std::optional<uint32_t> template_version) {
    if (template_id.has_value() != template_version.has_value())
        return fail("Choose both a starter template and its version.");
    std::optional<StarterIdentity> requested;
    if (template_id) {
        // Called for its failure alone: an unknown pair stops here, before the worker row is read.
        TRY(find_starter_template(*template_id, *template_version));
        requested = StarterIdentity{std::string(*template_id), *template_version};
    }

    auto statement = TRY(connection.prepare("SELECT template_id,template_version FROM workers WHERE id=?1"));
    TRY(statement.bind_all(worker_id));
    // No row means the worker is new, so the request stands as given, and may be empty.
    if (!TRY(statement.step()))
        return requested;
    std::optional<std::string> stored_id = TRY(statement.row().optional_text(0));
    std::optional<uint32_t> stored_version = TRY(statement.row().optional_u32(1));
    std::optional<StarterIdentity> stored;
    if (stored_id && stored_version)
        stored = StarterIdentity{*stored_id, *stored_version};
    if (!requested)
        return stored;
    // A task stored without a full pair cannot gain an identity by an edit either: with stored
    // empty, a request fails here, while an edit that names no starter has already returned.
    if (!stored || stored->template_id != requested->template_id ||
        stored->template_version != requested->template_version)
        return fail(
            "A task's starter identity cannot change when editing it. Create a separate task from the other starter.");
    return stored;
}

bool worker_steps_unchanged(std::span<const records::WorkerStep> stored,
                            std::span<const records::StepInput> submitted) {
    if (stored.size() != submitted.size())
        return false;
    for (size_t index = 0; index < stored.size(); ++index) {
        const records::WorkerStep& before = stored[index];
        const records::StepInput& after = submitted[index];
        // Only the submitted label is trimmed; the stored one is compared as it stands.
        if (after.id != before.id || after.step_type != before.step_type ||
            support::trim_white_space(after.label) != before.label || after.is_enabled.value_or(true) != before.is_enabled ||
            !same_settings_text(before.config_json, after.config_json))
            return false;
    }
    return true;
}

bool is_marketing_stage_plan(std::span<const records::ResponsibilityPlanStep> steps) {
    std::vector<const records::ResponsibilityPlanStep*> enabled;
    for (const records::ResponsibilityPlanStep& step : steps)
        if (step.enabled)
            enabled.push_back(&step);
    // Position comes from the order field, not from the place in the span. Steps of equal order
    // keep their given sequence, and the pointers leave the caller's data unsorted.
    std::stable_sort(enabled.begin(), enabled.end(),
                     [](const auto* a, const auto* b) { return a->order < b->order; });
    if (enabled.size() != k_marketing_stage_types.size())
        return false;
    for (size_t index = 0; index < enabled.size(); ++index) {
        // The fixed id is the type's id with hyphens for underscores, so a type id of the form a_b
        // expects the step id a-b.
        std::string expected_id(k_marketing_stage_types[index].id());
        std::replace(expected_id.begin(), expected_id.end(), '_', '-');
        const records::ResponsibilityPlanStep& step = *enabled[index];
        if (step.display_type != k_marketing_stage_types[index] || step.id != expected_id ||
            !step.worker_step_ids.empty())
            return false;
    }
    return true;
}

bool plan_has_marketing_stage(std::span<const records::ResponsibilityPlanStep> steps) {
    return std::any_of(steps.begin(), steps.end(),
                       [](const auto& step) { return step.enabled && is_marketing_stage_type(step.display_type); });
}

bool has_only_placeholder_steps(std::span<const records::WorkerStep> steps) {
    std::vector<const records::WorkerStep*> enabled;
    for (const records::WorkerStep& step : steps)
        if (step.is_enabled)
            enabled.push_back(&step);
    if (enabled.empty())
        return true;
    // Disabled steps do not count, so a task may keep any number of them. For one enabled wait,
    // {"milliseconds":100} passes and {"milliseconds":200} or an extra key does not.
    if (enabled.size() > 1 || enabled.front()->step_type != records::step_types::wait)
        return false;
    auto settings = json::parse(enabled.front()->config_json);
    return settings && json::values_equal(*settings, nlohmann::json{{"milliseconds", 100}});
}

Result<bool> check_marketing_workflow_readiness(store::Database& connection, const records::Worker& worker,
                                                const records::ResponsibilityPlanDefinition& plan) {
    if (plan.worker_id != worker.id)
        return fail("This applied workflow belongs to a different task.");
    // Other templates finish here with false, unless an enabled stage shows that plan and identity
    // disagree.
    if (worker.template_id != k_marketing_template) {
        if (plan_has_marketing_stage(plan.steps))
            return fail(
                "This task has Marketing stages but no matching starter identity. Review its workflow setup before "
                "running.");
        return false;
    }
    if (!worker.template_version)
        return fail("This task's starter version is missing. Review its setup before running.");
    TRY(find_starter_template(k_marketing_template, *worker.template_version));
    // A plan that names no template is accepted on its stages alone; one that names a template
    // must also carry the worker's version.
    bool plan_matches = !plan.template_id ||
                        (plan.template_id == k_marketing_template && plan.template_version == worker.template_version);
    if (!plan_matches || !is_marketing_stage_plan(plan.steps))
        return fail("This task's applied plan does not match its Marketing workflow. Review its setup before running.");
    // Read last, because an unfit plan already decides the outcome without touching the step
    // table.
    std::vector<records::WorkerStep> steps = TRY(load_worker_steps(connection, worker.id));
    if (!has_only_placeholder_steps(steps))
        return fail(
            "This Marketing task contains browser or custom actions that its staged executor cannot run. Review its "
            "applied workflow.");
    return true;
}

}  // namespace tovik::workers
