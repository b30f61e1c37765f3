/*
 * Repairs job-application workers whose interview answer was save, score or finish, so that their
 * steps and active plan agree with that answer. One query picks the candidates, repair_worker
 * walks the steps of each, and decide says per step whether it is touched and with which flag and
 * settings. The same decision is applied to the worker step row and to an in-memory copy of the
 * plan, which is stored as a new version once at the end. Workers with a live run are passed over,
 * and the ledger row is then withheld so that a later run returns to them.
 */
#include "workers/templates/job_creator_scope.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "jobs/candidate_library.h"
#include "jobs/profile_criteria.h"
#include "json/parse.h"
#include "json/value_equality.h"
#include "json/writer.h"
#include "records/workers/step_type.h"
#include "run_records/worker_records.h"
#include "steps/candidate_profile_criteria.h"
#include "store/sqlite/query.h"
#include "store/sqlite/schema_steps.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "workers/definition/worker_queries.h"
#include "workers/plans/plan_versions.h"

namespace tovik::workers {

namespace {

using Json = nlohmann::json;

constexpr std::string_view k_switched_off[] = {
    "read_job_postings",        "queue_job_matches",       "submit_job_applications",
    "prepare_job_applications", "prepare_tailored_resumes", "prepare_tailored_cover_letters",
};

struct ScopedWorker {
    std::string id;
    std::optional<std::string> active_plan_version_id;
    std::string next_action;
    bool has_live_run = false;
};

// Only workers the interview made and nobody changed since: no library install, no draft
// and no plan version of another origin, never edited by the user.
Result<std::vector<ScopedWorker>> select_scoped_workers(store::Database& connection) {
    // The joins and filters make every column that is read as plain text non-null: a worker
    // without a recipe drops out, and the IN test rejects a missing answer. A repaired plan has
    // the source 'job_scope_repair', so its worker no longer qualifies when the migration is
    // repeated.
    auto statement = TRY(connection.prepare(
        "SELECT w.id,w.active_plan_version_id,json_extract(r.recipe_json,'$.inputs.answers.nextAction'),"
        "EXISTS(SELECT 1 FROM worker_runs run WHERE run.worker_id=w.id AND run.status IN "
        "('running','waiting','approval_required','paused')) "
        "FROM workers w JOIN worker_recipes r ON r.worker_id=w.id "
        "WHERE w.template_id='job-application-assistant' AND json_valid(r.recipe_json) "
        "AND json_extract(r.recipe_json,'$.startingPath') LIKE '%.jobs' "
        "AND json_extract(r.recipe_json,'$.inputs.answers.nextAction') IN ('save','score','finish') "
        "AND NOT EXISTS(SELECT 1 FROM task_library_installations i WHERE i.worker_id=w.id) "
        "AND NOT EXISTS(SELECT 1 FROM responsibility_plan_versions v WHERE v.worker_id=w.id "
        "AND (v.status='draft' OR v.source<>'legacy_adapter')) "
        "AND NOT EXISTS(SELECT 1 FROM activity_events e WHERE e.worker_id=w.id AND e.event_type='worker_updated') "
        "ORDER BY w.id"));
    return store::list_rows(statement, [](const store::Row& row) -> Result<ScopedWorker> {
        return ScopedWorker{TRY(row.text(0)), TRY(row.optional_text(1)), TRY(row.text(2)), TRY(row.boolean(3))};
    });
}

struct StepDecision {
    bool enabled = false;
    Json config;
    // Set when config carries a fresh criteria array; apply_to_plan reads that key only then,
    // since operator[] on a constant object needs it to exist.
    bool candidate_score = false;
};

std::optional<StepDecision> decide(const records::WorkerStep& step, std::string_view next_action,
                                   const Json& criteria) {
    auto parsed = json::parse(step.config_json);
    // Settings that do not parse to an object start again as {}, so a switched-off step with
    // broken text is also rewritten by repair_worker.
    Json config = parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
    if (step.step_type == records::step_types::score_items && steps::takes_profile_criteria(config)) {
        const bool scoring = next_action == "score";
        config["criteria"] = scoring ? criteria : Json::array();
        // Scoring needs three things at once: the answer score, a step that is already on, and at
        // least one criterion. With the answer save the step gets [] and goes off; a step that was
        // off is not turned on.
        return StepDecision{scoring && step.is_enabled && !criteria.empty(), std::move(config), true};
    }
    if (std::ranges::find(k_switched_off, step.step_type) != std::end(k_switched_off))
        return StepDecision{false, std::move(config), false};
    return std::nullopt;
}

// Applies the decision to the plan steps that bind the worker step; true when one changed.
bool apply_to_plan(Json& plan_steps, std::string_view step_id, const StepDecision& decision) {
    bool changed = false;
    for (Json& plan_step : plan_steps) {
        if (!plan_step.is_object())
            continue;
        const Json ids = plan_step.value("workerStepIds", Json::array());
        if (!ids.is_array() || std::ranges::find(ids, Json(step_id)) == ids.end())
            continue;
        // A missing flag reads as null, which equals neither true nor false, so it is written and
        // counts as a change.
        if (plan_step.value("enabled", Json()) != Json(decision.enabled)) {
            plan_step["enabled"] = decision.enabled;
            changed = true;
        }
        // A configuration that is not an object cannot hold criteria; it is left as it is.
        Json& configuration = plan_step["configuration"];
        if (configuration.is_null())
            configuration = Json::object();
        if (decision.candidate_score && configuration.is_object() &&
            !json::values_equal(configuration.value("criteria", Json()), decision.config["criteria"])) {
            configuration["criteria"] = decision.config["criteria"];
            changed = true;
        }
    }
    return changed;
}

// Needs an active plan id on the worker. The old row is marked superseded before its successor is
// inserted, so two active rows do not exist even between the statements; the INSERT copies the
// template and validation columns from the old row and names it as parent.
Result<> supersede_plan(store::Database& connection, const ScopedWorker& worker, const Json& plan, int64_t now) {
    const std::string& old_id = *worker.active_plan_version_id;
    const std::string new_id = store::new_id("plan");
    const int64_t number = TRY(next_plan_version_number(connection, worker.id));
    TRY(store::execute(connection, "UPDATE responsibility_plan_versions SET status='superseded' WHERE id=?1", old_id));
    TRY(store::execute(
        connection,
        "INSERT INTO responsibility_plan_versions(id,worker_id,version_number,parent_version_id,status,plan_json,"
        "change_summary,source,actor,validation_state,template_id,template_version,created_at,activated_at) "
        "SELECT ?1,worker_id,?2,id,'active',?3,'Restored the search scope selected in the interview.',"
        "'job_scope_repair','system',validation_state,template_id,template_version,?4,?4 "
        "FROM responsibility_plan_versions WHERE id=?5",
        new_id, number, json::to_text(plan), now, old_id));
    TRY(run_records::set_active_plan_version_quietly(connection, worker.id, new_id));
    return {};
}

Result<> repair_worker(store::Database& connection, const ScopedWorker& worker, int64_t now) {
    std::optional<Json> plan;
    if (worker.active_plan_version_id) {
        auto text = TRY(store::query_row(
            connection, "SELECT plan_json FROM responsibility_plan_versions WHERE id=?1",
            [](const store::Row& row) { return row.text(0); }, *worker.active_plan_version_id));
        // A plan that is gone or has no steps array ends the repair before any step is written, so
        // steps and plan do not drift apart.
        if (!text)
            return {};
        auto parsed = json::parse(*text);
        if (!parsed || !parsed->is_object() || !parsed->contains("steps") || !(*parsed)["steps"].is_array())
            return {};
        plan = std::move(*parsed);
    }
    // Without a bound profile the list stays empty, which makes decide switch the score step off.
    Json criteria = Json::array();
    if (auto profile = TRY(jobs::load_bound_candidate_profile(connection, worker.id)))
        criteria = TRY(jobs::candidate_profile_score_criteria(connection, profile->id));

    bool changed = false;
    for (const records::WorkerStep& step : TRY(load_worker_steps(connection, worker.id))) {
        auto decision = decide(step, worker.next_action, criteria);
        if (!decision)
            continue;
        auto stored = json::parse(step.config_json);
        if (decision->enabled != step.is_enabled || !stored || !json::values_equal(*stored, decision->config)) {
            TRY(store::execute(connection,
                               "UPDATE worker_steps SET is_enabled=?2,config_json=?3,updated_at=?4 WHERE id=?1",
                               step.id, decision->enabled, json::to_text(decision->config), now));
            changed = true;
        }
        // The plan is compared even when the step row was already right, because either side alone
        // may be out of date.
        if (plan && apply_to_plan((*plan)["steps"], step.id, *decision))
            changed = true;
    }
    if (changed && plan)
        TRY(supersede_plan(connection, worker, *plan, now));
    return {};
}

}  // namespace

Result<> migrate_job_creator_scope(store::Database& connection) {
    if (TRY(store::migration_applied(connection, 53)))
        return {};
    const int64_t now = store::now_ms();
    bool deferred = false;
    for (const ScopedWorker& worker : TRY(select_scoped_workers(connection))) {
        if (worker.has_live_run) {
            deferred = true;
            continue;
        }
        TRY(repair_worker(connection, worker, now));
    }
    // Workers repaired in this pass keep their changes; leaving version 53 unrecorded only makes
    // the next run select again.
    if (deferred)
        return {};
    return store::execute(connection,
                          "INSERT OR IGNORE INTO tovik_schema_migrations(version,name,applied_at) "
                          "VALUES(53,'job_creator_scope',?1)",
                          now);
}

}  // namespace tovik::workers
