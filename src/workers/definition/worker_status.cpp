#include "workers/definition/worker_status.h"

#include <nlohmann/json.hpp>

#include "jobs/document_preparation.h"
#include "json/parse.h"
#include "records/workers/step_type.h"
#include "run_records/worker_records.h"
#include "run_records/worker_status.h"
#include "steps/wait_config.h"
#include "store/app_tables/activity.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "workers/definition/live_run_guard.h"
#include "workers/plans/recipe_validation.h"
#include "workers/schedules/run_schedule_state.h"
#include "workers/schedules/schedule_validation.h"
#include "workers/readiness/run_step_checks.h"
#include "workers/definition/worker_queries.h"

namespace tovik::workers {

namespace {

struct StatusRow {
    std::string name;
    std::string schedule_type;
    std::string schedule_config;
};

Result<std::optional<StatusRow>> read_status_row(store::Database& connection, std::string_view worker_id) {
    auto statement = TRY(connection.prepare("SELECT name, schedule_type, schedule_config FROM workers WHERE id=?1"));
    TRY(statement.bind_all(worker_id));
    if (!TRY(statement.step()))
        return std::optional<StatusRow>{};
    const store::Row row = statement.row();
    return std::optional<StatusRow>(StatusRow{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2))});
}

// What must hold before a worker may become active at `now`.
Result<> check_can_enable(store::Database& connection, std::string_view worker_id, const StatusRow& row,
                          int64_t now) {
    TRY(fail_with(TRY(jobs::check_document_preparation_readiness(connection, worker_id))));
    if (row.schedule_type != "manual")
        TRY(fail_with(TRY(check_create_items_inputs(connection, worker_id))));
    TRY(check_waits_can_start(connection, worker_id, now));
    if (auto recipe = TRY(load_worker_recipe_json(connection, worker_id)))
        TRY(validate_task_recipe(*recipe, RecipeUse::activate));
    return {};
}

}  // namespace

std::string worker_not_found_error() { return "Worker not found"; }

Result<> check_waits_can_start(store::Database& connection, std::string_view worker_id, int64_t now) {
    for (const records::WorkerStep& step : TRY(load_worker_steps(connection, worker_id)))
        if (step.is_enabled && step.step_type == records::step_types::wait_until)
            TRY(steps::start_wait_step(step.label, json::parse_json_or_empty_object(step.config_json), now));
    return {};
}

Result<std::optional<std::string>> load_worker_recipe_json(store::Database& connection, std::string_view worker_id) {
    auto statement = TRY(connection.prepare("SELECT recipe_json FROM worker_recipes WHERE worker_id=?1"));
    TRY(statement.bind_all(worker_id));
    if (!TRY(statement.step()))
        return std::optional<std::string>{};
    return std::optional<std::string>(TRY(statement.row().text(0)));
}

Result<std::optional<std::string>> check_create_items_inputs(store::Database& connection,
                                                             std::string_view worker_id) {
    for (const records::WorkerStep& step : TRY(load_worker_steps(connection, worker_id))) {
        if (!step.is_enabled || step.step_type != records::step_types::create_items)
            continue;
        if (auto message =
                check_user_items_provided(step.step_type, json::parse_json_or_empty_object(step.config_json)))
            return message;
    }
    return std::optional<std::string>{};
}

Result<records::Worker> set_worker_status(std::string_view worker_id, std::string_view status) {
    if (status != "active" && status != "paused")
        return fail("Workers can only be enabled or paused here");
    store::Database connection = TRY(store::open_database());
    // Immediate, so that the status and the resume state of the worker's live runs change
    // under one write lock: a run cannot start or end between them.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    auto row = TRY(read_status_row(connection, worker_id));
    if (!row)
        return fail(worker_not_found_error());
    // A live run does not hold the change off: a run may wait for days on a timer or a
    // question, and the user must be able to pause its worker meanwhile. The run learns the
    // new status through its resume state below and keeps it when it ends.
    const bool enabling = status == "active";
    const int64_t now = store::now_ms();
    if (enabling)
        TRY(check_can_enable(connection, worker_id, *row, now));
    std::optional<int64_t> next_run_at;
    if (enabling) {
        auto config = json::parse(row->schedule_config);
        if (!config)
            return fail("The saved schedule could not be read.");
        TRY(validate_schedule_config(row->schedule_type, *config));
        next_run_at = TRY(check_schedule_has_upcoming_run(row->schedule_type, row->schedule_config, now));
    }
    TRY(run_records::set_worker_status(connection, worker_id, status, next_run_at, now));
    TRY(update_run_schedule_resume_state(connection, worker_id, status, next_run_at));
    TRY(store::record_activity(connection, worker_id, std::nullopt, enabling ? "worker_enabled" : "worker_paused",
                               row->name + " was " + (enabling ? "enabled" : "paused") + ".",
                               nlohmann::json::object()));
    TRY(transaction.commit());
    auto worker = TRY(query_worker_summary(connection, worker_id));
    if (!worker)
        return fail(worker_not_found_error());
    return std::move(*worker);
}

Result<> delete_worker(std::string_view worker_id) {
    store::Database connection = TRY(store::open_database());
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // Deleting the rows of a live run would pull them from under the run engine.
    TRY(ensure_worker_free_to_run(connection, worker_id, std::nullopt));
    for (std::string_view sql : {
             "DELETE FROM activity_events WHERE worker_id = ?1",
             "DELETE FROM worker_results WHERE worker_id = ?1",
         }) {
        auto statement = TRY(connection.prepare(sql));
        TRY(statement.bind_all(worker_id));
        TRY(statement.run());
    }
    TRY(run_records::delete_worker_runs(connection, worker_id));
    auto steps = TRY(connection.prepare("DELETE FROM worker_steps WHERE worker_id = ?1"));
    TRY(steps.bind_all(worker_id));
    TRY(steps.run());
    if (TRY(run_records::delete_worker_record(connection, worker_id)) == 0)
        return fail(worker_not_found_error());
    return transaction.commit();
}

}  // namespace tovik::workers
