/*
 * Works out which AI execution a billed request uses. A request enters through
 * resolve_run_step_ai_route, which either resolves the plan's steps afresh when there is no run,
 * or goes through the run's rows in worker_run_step_execution_snapshots. Both paths end in
 * select_step_execution, which narrows the candidates to one or fails. The first request of a run
 * writes the snapshot rows and later ones read them back, so that check and write have to happen
 * inside one write transaction.
 */
#include "step_config/run_step_executions.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "step_config/step_routes.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/json_column.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"

namespace tovik::step_config {

namespace {

constexpr std::string_view k_several_steps =
    "Several steps use this AI skill. Select the exact step before making a billed request.";

std::vector<ResolvedAiExecution> executions_of(std::vector<StepRoute> routes) {
    std::vector<ResolvedAiExecution> executions;
    for (auto& route : routes)
        executions.push_back(std::move(route.execution));
    return executions;
}

// One snapshot row, with the configuration still as JSON text. It is decoded after the skill
// filter, so an unreadable row of another skill does not fail the request.
struct FrozenRow {
    std::string worker_id;
    std::string skill_id;
    std::string configuration;
};

}  // namespace

// Walks the saved plan's steps in order, maps each display type to its skill binding and resolves
// an execution for each step that has one. The first failing step fails the whole call, so a
// caller never gets a partial list.
Result<std::vector<StepRoute>> resolve_plan_ai_step_executions(store::Database& connection,
                                                               std::string_view worker_id,
                                                               const std::optional<std::string>& run_id,
                                                               const std::optional<std::string>& skill_id) {
    auto plan = TRY(read_worker_run_plan(connection, worker_id, run_id));
    std::vector<StepRoute> routes;
    if (!plan)
        return routes;
    auto steps = plan->is_object() ? plan->find("steps") : plan->end();
    if (!plan->is_object() || steps == plan->end() || !steps->is_array())
        return fail("The saved Worker plan has no readable step list.");
    // Entries without a readable display type, or whose type has no AI binding, are passed over as
    // ordinary steps. A missing ID is an error just for steps that get past the skill filter,
    // because their execution is resolved and later selected by that ID.
    for (const auto& step : *steps) {
        auto type = step.is_object() ? step.find("displayType") : step.end();
        if (!step.is_object() || type == step.end() || !type->is_string())
            continue;
        auto binding = ai_step_skill_binding(type->get_ref<const std::string&>());
        if (!binding || (skill_id && *skill_id != binding->skill_id))
            continue;
        auto id = step.find("id");
        if (id == step.end() || !id->is_string())
            return fail("This Worker step has no saved ID.");
        ResolvedAiExecution execution = TRY(resolve_step_ai_execution(
            connection, worker_id, id->get_ref<const std::string&>(), binding->skill_id, binding->capability_id));
        // Stage IDs are optional. They are copied into the execution so that select_step_execution
        // can match a selector against them, also after the execution was frozen and read back.
        auto stages = step.find("recipeStageIds");
        if (stages != step.end() && stages->is_array())
            for (const auto& stage : *stages)
                if (stage.is_string())
                    execution.stage_ids.push_back(stage.get<std::string>());
        routes.push_back({std::string(binding->skill_id), std::move(execution)});
    }
    return routes;
}

Result<std::optional<ResolvedAiExecution>> select_step_execution(std::vector<ResolvedAiExecution> executions,
                                                                 const std::optional<std::string>& selector) {
    if (executions.empty())
        return std::optional<ResolvedAiExecution>{};
    // A single candidate leaves nothing to choose, so the selector is not consulted here.
    if (executions.size() == 1)
        return std::optional<ResolvedAiExecution>(std::move(executions.front()));
    if (!selector)
        return fail(std::string(k_several_steps));
    // Step IDs are tried before stage IDs, so an exact step match wins even if another step lists
    // the same value as a stage.
    for (auto& execution : executions)
        if (execution.step_id == *selector)
            return std::optional<ResolvedAiExecution>(std::move(execution));
    std::vector<ResolvedAiExecution> staged;
    for (auto& execution : executions)
        if (std::ranges::find(execution.stage_ids, *selector) != execution.stage_ids.end())
            staged.push_back(std::move(execution));
    // A stage may belong to several steps. If steps "a" and "b" both list stage "draft", the
    // selector "draft" stages two executions and fails; if just "a" lists it, "a" is returned. A
    // selector that matches nothing ends here too, with zero.
    if (staged.size() != 1)
        return fail(std::string(k_several_steps));
    return std::optional<ResolvedAiExecution>(std::move(staged.front()));
}

Result<std::optional<ResolvedAiExecution>> load_or_freeze_run_step_execution(
    store::Database& connection, std::string_view worker_id, std::string_view skill_id, std::string_view run_id,
    const std::optional<std::string>& plan_step_id) {
    // Reads the run's rows without filtering by worker or skill: an empty result has to mean that
    // the run was never frozen, and a row of another worker has to be noticed rather than hidden.
    store::Statement statement = TRY(connection.prepare(
        "SELECT worker_id,skill_id,resolved_configuration_json FROM worker_run_step_execution_snapshots WHERE "
        "run_id=?1"));
    TRY(statement.bind_all(run_id));
    auto rows = TRY(store::list_rows(statement, [](const store::Row& row) -> Result<FrozenRow> {
        return FrozenRow{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2))};
    }));
    const std::optional<std::string> skill{std::string(skill_id)};
    if (!rows.empty()) {
        std::vector<ResolvedAiExecution> candidates;
        for (const auto& row : rows) {
            if (row.worker_id != worker_id)
                return fail("This saved route belongs to another Worker.");
            if (row.skill_id != skill_id)
                continue;
            auto value = store::parse_json_column(row.configuration);
            auto execution = value ? resolved_ai_execution_from_json(*value) : Result<ResolvedAiExecution>();
            if (!value || !execution)
                return fail("The frozen step execution configuration is unreadable");
            candidates.push_back(std::move(*execution));
        }
        // The run is frozen but has no row for this skill. The plan is resolved again to tell two
        // cases apart: a plan that has such a step fails, since adding it now would mix current
        // settings into a frozen run, while a plan without one falls through to an empty
        // selection.
        if (candidates.empty() &&
            !TRY(resolve_plan_ai_step_executions(connection, worker_id, std::string(run_id), skill)).empty())
            return fail("This run has no saved account selection for this step. Start a new run to use the current "
                        "settings.");
        return select_step_execution(std::move(candidates), plan_step_id);
    }
    // No skill filter is passed, although the request is for one skill. Once any row exists the
    // branch above is taken, so a step left out now could not be frozen later.
    auto routes = TRY(resolve_plan_ai_step_executions(connection, worker_id, std::string(run_id), std::nullopt));
    nlohmann::json document = nlohmann::json::array();
    std::vector<ResolvedAiExecution> candidates;
    for (const auto& route : routes) {
        document.push_back({{"step", route.execution.step_id},
                            {"skill", route.skill_id},
                            {"config", resolved_ai_execution_to_json(route.execution)}});
        if (route.skill_id == skill_id)
            candidates.push_back(route.execution);
    }
    // The choice is made before the insert, so an ambiguous request fails without writing a
    // snapshot.
    auto chosen = TRY(select_step_execution(std::move(candidates), plan_step_id));
    // json_each turns the array into one row per step, all with the same timestamp. An empty array
    // inserts nothing, so the next request of that run resolves the plan again.
    TRY(store::execute(connection,
                       "INSERT INTO worker_run_step_execution_snapshots(run_id,worker_id,plan_step_id,skill_id,"
                       "resolved_configuration_json,created_at)\n"
                       "         SELECT ?1,?2,value->>'step',value->>'skill',value->'config',?3 FROM json_each(?4)",
                       run_id, worker_id, store::now_ms(), json::to_text(document)));
    return chosen;
}

Result<std::optional<ResolvedAiExecution>> resolve_run_step_ai_route(store::Database& connection,
                                                                     std::string_view worker_id,
                                                                     std::string_view skill_id,
                                                                     const std::optional<std::string>& run_id,
                                                                     const std::optional<std::string>& plan_step_id) {
    if (!is_grounded_skill_id(skill_id))
        return std::optional<ResolvedAiExecution>{};
    if (!run_id) {
        auto routes = TRY(resolve_plan_ai_step_executions(connection, worker_id, std::nullopt,
                                                          std::optional<std::string>(std::string(skill_id))));
        return select_step_execution(executions_of(std::move(routes)), plan_step_id);
    }
    // SQLite cannot begin a transaction inside another, so an open one is reused and its owner
    // decides whether the frozen rows are committed.
    if (!connection.is_autocommit())
        return load_or_freeze_run_step_execution(connection, worker_id, skill_id, *run_id, plan_step_id);
    // An immediate transaction takes the write lock before the rows are read. Otherwise two first
    // requests could both find no rows and both try to freeze the run.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    auto execution = TRY(load_or_freeze_run_step_execution(connection, worker_id, skill_id, *run_id, plan_step_id));
    TRY(transaction.commit());
    return execution;
}

}  // namespace tovik::step_config
