#include "workers/views/worker_detail.h"

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "items/results/worker_results.h"
#include "jobs/candidate_library.h"
#include "jobs/queue_detail.h"
#include "questions/information_request_reader.h"
#include "store/app_tables/library_installations.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "workers/plans/employer_board_offer.h"
#include "workers/plans/plan_versions.h"
#include "workers/readiness/readiness.h"
#include "workers/views/worker_history.h"
#include "workers/definition/worker_queries.h"
#include "workers/definition/worker_status.h"

namespace tovik::workers {

namespace {

// Everything after the worker and its active plan, on the caller's connection. The parts
// of the detail that come from the task library, the marketplace and task calls keep their
// empty forms: this program installs no library or marketplace tasks and makes no task
// calls, so none of them holds anything for a worker.
Result<records::WorkerDetail> read_worker_detail(store::Database& connection, records::Worker worker,
                                                 std::optional<std::string> recipe_json,
                                                 records::ResponsibilityPlanVersion plan) {
    const std::string_view worker_id = worker.id;
    records::WorkerDetail detail;
    detail.recipe_json = std::move(recipe_json);
    detail.plan = std::move(plan);
    detail.candidate_profile = TRY(jobs::load_bound_candidate_profile(connection, worker_id));
    if (detail.candidate_profile)
        detail.candidate_profile_facts =
            TRY(jobs::load_candidate_profile_facts(connection, detail.candidate_profile->id));
    detail.candidate_career_entries = TRY(jobs::load_worker_career_entries(connection, worker_id));
    if (detail.candidate_profile)
        detail.candidate_library_revision =
            records::candidate_library_revision(detail.candidate_profile_facts, detail.candidate_career_entries);
    detail.job_application_queue = TRY(jobs::load_job_application_queue(connection, worker_id));
    detail.job_application_batches = TRY(jobs::list_job_application_batches(connection, worker_id));
    detail.steps = TRY(load_worker_steps(connection, worker_id));
    detail.employer_board_upgrade = TRY(employer_board_upgrade_offer(connection, worker, detail.plan, detail.steps));
    WorkerRunPage page = TRY(query_worker_runs(connection, worker_id, std::nullopt, std::nullopt));
    // Only the step runs and attempts of the runs shown: an older run's are read when the
    // page opens that run.
    detail.step_runs = TRY(load_step_runs_of_page(connection, worker_id, page));
    detail.step_attempts = TRY(load_step_attempts_of_page(connection, worker_id, page));
    detail.runs = std::move(page.runs);
    detail.history_cursor = std::move(page.next_cursor);
    auto draft = TRY(find_open_plan_draft(connection, worker_id));
    detail.has_saved_plan_draft = draft && draft->saved;
    detail.schedule_history = TRY(load_schedule_events(connection, worker_id));
    detail.task_calls = nlohmann::json::array();
    detail.readiness = TRY(compute_task_readiness(connection, worker, detail.plan, detail.steps));
    // Whether the task page offers the website-permission review; its content is read by
    // the review itself, which verifies the signed release first.
    bool signed_installation = TRY(store::query_bool(
        connection,
        "SELECT EXISTS(SELECT 1 FROM task_library_installations i JOIN task_marketplace_signed_receipts r "
        "ON r.package_id=i.package_id WHERE i.worker_id=?1)",
        worker_id));
    detail.website_permissions = nlohmann::json{{"applicable", signed_installation}};
    detail.local_execution = TRY(load_worker_execution_status(connection, worker_id));
    detail.publisher_owned = TRY(store::is_marketplace_publisher_worker(connection, worker_id));
    detail.signed_pack_origin = TRY(store::load_signed_pack_origin(connection, worker_id));
    detail.library_origin = TRY(store::load_library_origin(connection, worker_id));
    // A task installed as a member of a signed bundle has no installation of its own: its
    // origin is the bundle it came with.
    if (detail.library_origin.is_null())
        detail.library_origin = TRY(store::load_worker_bundle_membership(connection, worker_id));
    detail.results = TRY(items::query_worker_results(connection, worker_id, 30, std::nullopt));
    // The page shows the pending questions only; the closed ones stay out of the detail so
    // that it costs what it shows however many questions a task asked over the years.
    detail.information_requests = TRY(questions::query_pending_information_requests(connection, worker_id));
    detail.worker = std::move(worker);
    return detail;
}

}  // namespace

Result<records::WorkerDetail> load_worker_detail(store::Database& connection, std::string_view worker_id) {
    // Inside a caller's transaction every read (and the first plan, when one is missing)
    // belongs to it.
    if (!connection.is_autocommit()) {
        auto worker = TRY(query_worker_summary(connection, worker_id));
        if (!worker)
            return fail(worker_not_found_error());
        auto recipe_json = TRY(load_worker_recipe_json(connection, worker_id));
        auto plan = TRY(ensure_active_plan_version(connection, *worker));
        return read_worker_detail(connection, std::move(*worker), std::move(recipe_json), std::move(plan));
    }
    // Otherwise one read transaction: the store file is locked and checked once instead of
    // at every statement, and the parts of the detail agree with each other.
    std::optional<store::Transaction> snapshot =
        TRY(store::Transaction::begin(connection, store::TransactionKind::Deferred));
    auto worker = TRY(query_worker_summary(connection, worker_id));
    if (!worker)
        return fail(worker_not_found_error());
    auto recipe_json = TRY(load_worker_recipe_json(connection, worker_id));
    auto plan = TRY(find_active_plan_version(connection, *worker));
    if (!plan) {
        // A missing first version (or a dangling pointer) is written in an immediate
        // transaction of its own, never by turning the read transaction into a writer,
        // which could not wait for another writer; the reads then go on in a new one.
        TRY(snapshot->commit());
        snapshot.reset();
        plan = TRY(ensure_active_plan_version(connection, *worker));
        snapshot.emplace(TRY(store::Transaction::begin(connection, store::TransactionKind::Deferred)));
    }
    records::WorkerDetail detail =
        TRY(read_worker_detail(connection, std::move(*worker), std::move(recipe_json), std::move(*plan)));
    TRY(snapshot->commit());
    return detail;
}

}  // namespace tovik::workers
