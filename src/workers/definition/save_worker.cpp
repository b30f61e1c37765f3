#include "workers/definition/save_worker.h"

#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser/profiles/profiles.h"
#include "browser/profiles/task_profile_names.h"
#include "jobs/candidate_setup.h"
#include "jobs/document_preparation.h"
#include "json/parse.h"
#include "json/value_equality.h"
#include "records/workers/step_type.h"
#include "records/workers/website_step_types.h"
#include "run_records/worker_records.h"
#include "steps/list_predicates.h"
#include "steps/step_config_validation.h"
#include "steps/vocabulary.h"
#include "steps/wait_config.h"
#include "store/app_tables/activity.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "support/text.h"
#include "workers/definition/live_run_guard.h"
#include "workers/plans/recipe_validation.h"
#include "workers/schedules/run_schedule_state.h"
#include "workers/schedules/schedule_validation.h"
#include "workers/templates/starter_identity.h"
#include "workers/readiness/starting_action.h"
#include "workers/readiness/run_step_checks.h"
#include "workers/views/worker_detail.h"
#include "workers/definition/worker_queries.h"
#include "workers/definition/worker_status.h"

namespace tovik::workers {

namespace {

// The statuses the run engine gives a worker while or after it runs.
bool is_run_owned_status(std::string_view status) {
    return status == "running" || status == "failed" || status == "needs_attention";
}

// The ten actions with a built-in executor, whose settings the step check knows.
bool has_builtin_executor(std::string_view step_type) {
    return records::is_website_step_type(step_type) || step_type == records::step_types::save_result;
}

bool recipe_json_changed(const std::optional<std::string>& stored, const nlohmann::json& new_value) {
    if (!stored)
        return true;
    auto stored_value = json::parse(*stored);
    return !stored_value || !json::values_equal(*stored_value, new_value);
}

// Two texts of a definition as a person reads them: blanks around them do not count, on
// either side, since a stored value may carry them from an older save or another writer.
bool same_text(std::string_view stored, std::string_view opened) {
    return support::trim_white_space(stored) == support::trim_white_space(opened);
}

// Two JSON texts read as values, so that key order and spacing do not count; texts that do
// not read as JSON are compared as they stand.
bool same_json_text(const std::optional<std::string>& stored, const std::optional<std::string>& opened) {
    if (!stored || !opened)
        return stored.has_value() == opened.has_value();
    auto stored_value = json::parse(*stored);
    auto opened_value = json::parse(*opened);
    return stored_value && opened_value ? json::values_equal(*stored_value, *opened_value) : *stored == *opened;
}

// Whether the stored definition still reads as it did when the person's editor opened it:
// the name, purpose, description, schedule, browser session, recipe and steps, each
// compared in the same form on both sides. The status and next run are left out, since runs
// change them while an editor is open and a save keeps what they set. A run that gives a
// task without a session one of its own does change the session, and the save is refused
// rather than clearing it.
bool definition_as_opened(const records::Worker& stored, std::span<const records::WorkerStep> stored_steps,
                          const std::optional<std::string>& stored_recipe, const records::WorkerInput& opened) {
    const std::string opened_schedule = opened.schedule_config.value_or("{}");
    return same_text(stored.name, opened.name) && same_text(stored.purpose, opened.purpose) &&
           same_text(stored.description.value_or(""), opened.description.value_or("")) &&
           same_text(stored.schedule_type, opened.schedule_type) &&
           same_json_text(stored.schedule_config, opened_schedule) &&
           stored.browser_profile_id == opened.browser_profile_id && same_json_text(stored_recipe, opened.recipe_json) &&
           same_worker_steps(stored_steps, opened.steps);
}

bool worker_schedule_changed(std::string_view status, std::string_view schedule_type,
                             const nlohmann::json& schedule_value, const records::Worker& stored) {
    if (status != stored.status || schedule_type != stored.schedule_type)
        return true;
    auto stored_value = json::parse(stored.schedule_config);
    return !stored_value || !json::values_equal(*stored_value, schedule_value);
}

Result<> check_steps(std::span<const records::StepInput> steps) {
    if (steps.empty())
        return fail("Add at least one browser step");
    for (const records::StepInput& step : steps) {
        if (!steps::is_supported_step_type(step.step_type))
            return fail("Unsupported step type: " + step.step_type);
        if (support::trim_white_space(step.label).empty())
            return fail("Step label is required");
        if (!json::parse(step.config_json))
            return fail(step.label + " has invalid configuration");
    }
    return {};
}

Result<> check_status(const std::optional<std::string>& requested, const std::string& status,
                      const std::optional<records::Worker>& stored) {
    if (!is_known_worker_status(status))
        return fail("Invalid worker status");
    // A run-owned status tells the scheduler and the page that a run put the worker there;
    // an editor may send it back unchanged, but never set it.
    if (requested && is_run_owned_status(*requested) && (!stored || stored->status != *requested))
        return fail("Invalid worker status");
    return {};
}

Result<> write_worker_row(store::Database& connection, std::string_view worker_id, const records::WorkerInput& input,
                          const std::string& name, const std::string& purpose, const std::string& status,
                          const std::string& schedule_type, const std::string& schedule_config,
                          std::optional<int64_t> next_run_at, int64_t now,
                          const std::optional<StarterIdentity>& identity) {
    std::optional<std::string> template_id;
    std::optional<int64_t> template_version;
    if (identity) {
        template_id = identity->template_id;
        template_version = identity->template_version;
    }
    TRY(run_records::upsert_worker(connection, worker_id, name, purpose, input.description, status, schedule_type,
                                   schedule_config, next_run_at, now, input.browser_profile_id, template_id,
                                   template_version));
    return {};
}

Result<> write_recipe(store::Database& connection, std::string_view worker_id, const std::string& recipe_text,
                      const records::TaskRecipe& recipe, const std::string& status, int64_t now) {
    auto statement = TRY(connection.prepare(
        "INSERT INTO worker_recipes (worker_id,recipe_version,recipe_json,availability_state,configuration_state,"
        "created_at,updated_at) VALUES (?1,?2,?3,?4,?5,?6,?6) ON CONFLICT(worker_id) DO UPDATE SET "
        "recipe_version=excluded.recipe_version,recipe_json=excluded.recipe_json,"
        "availability_state=excluded.availability_state,configuration_state=excluded.configuration_state,"
        "updated_at=excluded.updated_at"));
    std::string configuration_state =
        recipe.configuration_state ? *recipe.configuration_state : status == "draft" ? "draft" : "ready";
    TRY(statement.bind_all(worker_id, int64_t{recipe.version}, recipe_text, recipe.availability_state,
                           configuration_state, now));
    return statement.run();
}

Result<> replace_steps(store::Database& connection, std::string_view worker_id,
                       std::span<const records::StepInput> steps, int64_t now, bool retire_plans) {
    auto removal = TRY(connection.prepare("DELETE FROM worker_steps WHERE worker_id = ?1"));
    TRY(removal.bind_all(worker_id));
    TRY(removal.run());
    auto insert = TRY(connection.prepare(
        "INSERT INTO worker_steps (id, worker_id, position, step_type, label, config_json, is_enabled, created_at, "
        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)"));
    int64_t position = 0;
    for (const records::StepInput& step : steps) {
        insert.reset();
        TRY(insert.bind_all(step.id ? *step.id : store::new_id("step"), worker_id, position++, step.step_type,
                            std::string(support::trim_white_space(step.label)), step.config_json,
                            step.is_enabled.value_or(true), now));
        TRY(insert.run());
    }
    if (!retire_plans)
        return {};
    auto supersede = TRY(connection.prepare(
        "UPDATE responsibility_plan_versions SET status='superseded' WHERE worker_id=?1 AND status IN "
        "('active','draft')"));
    TRY(supersede.bind_all(worker_id));
    TRY(supersede.run());
    TRY(run_records::set_active_plan_version_quietly(connection, worker_id, std::nullopt));
    return {};
}

Result<> bind_candidate_profile(store::Database& connection, std::string_view worker_id,
                                std::string_view candidate_profile_id, int64_t now) {
    auto statement = TRY(connection.prepare(
        "INSERT INTO worker_candidate_profiles(worker_id,candidate_profile_id,approved_at,created_at,updated_at) "
        "VALUES(?1,?2,?3,?3,?3)"));
    TRY(statement.bind_all(worker_id, candidate_profile_id, now));
    return statement.run();
}

}  // namespace

Result<> validate_step_settings(std::span<const records::StepInput> steps, StepSettingsUse use, int64_t now) {
    for (const records::StepInput& step : steps) {
        auto settings = json::parse(step.config_json);
        if (!settings)
            return fail(step.label + " has unreadable settings.");
        if (!settings->is_object())
            return fail(step.label + " needs named settings.");
        // A wait mode the engine does not know could never run, whatever the time, so it
        // is refused at every save, drafts included.
        if (step.step_type == records::step_types::wait_until)
            if (auto mode = steps::read_wait_mode(*settings); !mode)
                return fail(step.label + ": " + mode.error());
        const bool enabled = step.is_enabled.value_or(true);
        // A draft may hold a moment still to be corrected, but an active task whose wait is
        // already past, skipped by a clock change or unreadable could only fail when it runs:
        // it is refused now, through the run's own check and with its sentence.
        if (use == StepSettingsUse::activate && enabled && step.step_type == records::step_types::wait_until)
            TRY(steps::start_wait_step(support::trim_white_space(step.label), *settings, now));
        if (use == StepSettingsUse::activate && enabled && has_builtin_executor(step.step_type)) {
            records::WorkerStep candidate;
            candidate.step_type = step.step_type;
            candidate.label = step.label;
            candidate.config_json = step.config_json;
            candidate.is_enabled = enabled;
            if (auto checked = steps::validate_step_config(candidate); !checked)
                return fail(step.label + ": " + checked.error());
        }
    }
    return {};
}

Result<records::WorkerDetail> save_worker_definition(store::Database& connection, records::WorkerInput input,
                                                     const std::optional<records::CandidateSetup>& candidate_setup,
                                                     const std::optional<records::WorkerInput>& opened_as) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    const int64_t now = store::now_ms();
    const std::string worker_id = input.id ? *input.id : store::new_id("worker");

    auto stored = TRY(query_worker_summary(connection, worker_id));
    if (stored)
        TRY(ensure_worker_free_to_run(connection, worker_id, std::nullopt));
    auto identity = TRY(resolve_starter_identity(connection, worker_id, input.template_id, input.template_version));

    std::vector<records::WorkerStep> stored_steps;
    if (stored)
        stored_steps = TRY(load_worker_steps(connection, worker_id));
    const std::optional<std::string> stored_recipe = TRY(load_worker_recipe_json(connection, worker_id));
    // An editor's save names a task it read; if that task is gone, saving would bring it back
    // under its old id with none of its runs, so the save is refused instead.
    if (opened_as && !stored)
        return fail(std::string(k_deleted_since_opened));
    if (stored && opened_as && !definition_as_opened(*stored, stored_steps, stored_recipe, *opened_as))
        return fail(std::string(k_changed_since_opened));
    bool recipe_changed = false;
    if (input.recipe_json)
        if (auto value = json::parse(*input.recipe_json))
            recipe_changed = recipe_json_changed(stored_recipe, *value);
    const bool steps_changed = !stored || recipe_changed || !same_worker_steps(stored_steps, input.steps);

    const std::string name = TRY(browser::required_field_error(input.name, "Worker name"));
    const std::string purpose = TRY(browser::required_field_error(input.purpose, "Purpose"));
    std::optional<std::string> candidate_profile_id;
    if (candidate_setup) {
        if (stored || !identity || identity->template_id != "job-application-assistant")
            return fail("Candidate setup belongs to a new Job Application Assistant.");
        candidate_profile_id = TRY(jobs::apply_candidate_setup(connection, *candidate_setup, input.steps, now));
    }
    const std::string schedule_type(support::trim_white_space(input.schedule_type));
    if (!is_supported_schedule_type(schedule_type))
        return fail("Choose a supported schedule");
    TRY(check_steps(input.steps));

    std::string status = input.status ? *input.status : stored ? stored->status : "draft";
    // A new job worker whose profile has no confirmed experience yet could not pass the
    // document-preparation gate; it is kept as a draft instead of being refused.
    if (candidate_profile_id && status == "active" && steps::any_enabled_document_preparation_step(input.steps) &&
        !TRY(jobs::profile_has_confirmed_career_entries(connection, *candidate_profile_id)))
        status = "draft";
    TRY(check_status(input.status, status, stored));
    const bool activating = status == "active";
    TRY(validate_step_settings(input.steps, activating ? StepSettingsUse::activate : StepSettingsUse::store, now));
    if (activating && schedule_type != "manual")
        for (const records::StepInput& step : input.steps)
            if (step.is_enabled.value_or(true) && step.step_type == records::step_types::create_items)
                TRY(fail_with(
                    check_user_items_provided(step.step_type, json::parse_json_or_empty_object(step.config_json))));

    const std::optional<std::string> recipe_text = input.recipe_json ? input.recipe_json : stored_recipe;
    std::optional<records::TaskRecipe> recipe;
    if (recipe_text)
        recipe = TRY(validate_task_recipe(*recipe_text, activating ? RecipeUse::activate : RecipeUse::store));

    const std::string schedule_config =
        input.schedule_config ? *input.schedule_config : stored ? stored->schedule_config : "{}";
    auto schedule_value = json::parse(schedule_config);
    if (!schedule_value)
        return fail(invalid_schedule_configuration_error(schedule_value.error()));
    TRY(validate_schedule_config(schedule_type, *schedule_value));
    if (input.browser_profile_id && !TRY(browser::browser_profile_exists(connection, *input.browser_profile_id)))
        return fail("The selected browser session no longer exists");

    std::optional<int64_t> next_run_at;
    const bool schedule_changed = !stored || worker_schedule_changed(status, schedule_type, *schedule_value, *stored);
    if (!schedule_changed)
        next_run_at = stored->next_run_at;
    else if (activating)
        next_run_at = TRY(check_schedule_has_upcoming_run(schedule_type, schedule_config, now));

    TRY(write_worker_row(connection, worker_id, input, name, purpose, status, schedule_type, schedule_config,
                         next_run_at, now, identity));
    // The browser profile made for the task goes by the task's name.
    if (stored)
        TRY(browser::follow_task_rename(connection, worker_id, stored->name, name, now));
    if (candidate_profile_id)
        TRY(bind_candidate_profile(connection, worker_id, *candidate_profile_id, now));
    if (schedule_changed)
        TRY(update_run_schedule_resume_state(connection, worker_id, status, next_run_at));
    if (recipe_changed && input.recipe_json)
        TRY(write_recipe(connection, worker_id, *input.recipe_json, *recipe, status, now));
    if (steps_changed)
        TRY(replace_steps(connection, worker_id, input.steps, now, stored.has_value()));
    TRY(store::record_activity(connection, worker_id, std::nullopt, stored ? "worker_updated" : "worker_created",
                               stored ? "Worker definition updated." : "Worker created.",
                               {{"scheduleType", schedule_type}}));
    if (activating)
        TRY(fail_with(TRY(jobs::check_document_preparation_readiness(connection, worker_id))));
    records::WorkerDetail detail = TRY(load_worker_detail(connection, worker_id));
    TRY(transaction.commit());
    return detail;
}

}  // namespace tovik::workers
