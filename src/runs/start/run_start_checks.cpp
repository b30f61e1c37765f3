/*
 * Gathers the refusals that can stop a run before its row exists, and repeats part of them once it
 * does. check_drafting_before_start returns the steps it approved, and recheck_drafting_for_run
 * goes through those same lists with the run's id in place of none. A step left out of the lists
 * is therefore not looked at again. check_signed_task_steps stands apart and works on the task's
 * marketplace authority. The first refusal ends each function.
 */
#include "runs/start/run_start_checks.h"

#include <span>

#include <nlohmann/json.hpp>

#include "jobs/document_preparation.h"
#include "json/parse.h"
#include "marketplace/action_snapshots.h"
#include "marketplace/release_authority.h"
#include "marketplace/run_authority.h"
#include "records/workers/step_type.h"
#include "runs/locations/execution_modes.h"
#include "runs/local/local_run_start.h"
#include "steps/list_predicates.h"
#include "task_calls/websites/website_permissions.h"
#include "workers/readiness/drafting_setup.h"

namespace tovik::runs {

namespace {

// Asks the list predicate about a list of one, so that a single step is judged by the same rule as
// a whole selection.
bool prepares_documents(const records::WorkerStep& step) {
    return steps::find_document_preparation_step(std::span(&step, 1)) != nullptr;
}

}  // namespace

Result<> check_signed_task_steps(store::Database& connection, const LiveRunRequest& request,
                                 const std::vector<records::WorkerStep>& steps) {
    auto authority = TRY(marketplace::load_worker_marketplace_authority(connection, request.worker_id));
    if (!authority)
        return {};
    const std::set<std::string> origins = marketplace::allowed_origins(*authority);
    for (const records::WorkerStep& step : steps) {
        if (!step.is_enabled)
            continue;
        // create_run stores the result of this same merge, so the authority is checked against the
        // settings the run will carry, not the step's saved ones.
        nlohmann::json settings = tovik::json::parse_or_discarded(TRY(run_step_settings(step, request)));
        if (settings.is_discarded())
            return fail("The task's website settings are unreadable.");
        // The release check applies only where the authority holds a bundle grant; the website
        // check below applies with or without one.
        if (authority->bundle_grant)
            TRY(marketplace::check_action_permitted_by_release(*authority->bundle_grant, step.step_type, settings));
        TRY(task_calls::check_step_websites(origins, step.step_type, settings));
    }
    return {};
}

Result<DraftingStarts> check_drafting_before_start(store::Database& connection, const LiveRunRequest& request,
                                                   const std::vector<records::WorkerStep>& selected) {
    DraftingStarts starts;
    // Readiness is checked for isolated tests too, and is not part of the later recheck.
    if (steps::has_tailored_document_step(selected))
        TRY(fail_with(TRY(jobs::check_document_preparation_readiness(connection, request.worker_id))));
    // For an isolated test the installation is not looked up and `drafting` stays empty, so the
    // recheck has no accounts to resolve.
    if (!is_isolated_test_mode(request.execution_mode) &&
        TRY(workers::worker_has_library_installation(connection, request.worker_id))) {
        for (const records::WorkerStep& step : selected) {
            if (!prepares_documents(step))
                continue;
            // Two failures are possible: TRY passes on a lookup error unchanged, while a refusal
            // gets the step's label in front.
            if (auto refusal = TRY(workers::resolve_drafting_action_account(connection, request.worker_id,
                                                                            std::nullopt, step.id, step.step_type)))
                return fail(step.label + ": " + *refusal);
            starts.drafting.push_back(step);
        }
    }
    for (const records::WorkerStep& step : selected) {
        if (step.step_type != records::step_types::prepare_marketplace_messages)
            continue;
        TRY(fail_with(workers::check_seller_message_setup(connection, request.worker_id, step.id, std::nullopt)));
        starts.seller_messages.push_back(step);
    }
    return starts;
}

Result<> recheck_drafting_for_run(store::Database& connection, std::string_view worker_id, std::string_view run_id,
                                  const DraftingStarts& starts) {
    // Seller messages come first here, the reverse of the first check, so if both kinds now fail
    // the seller-message text is the one reported.
    for (const records::WorkerStep& step : starts.seller_messages)
        TRY(fail_with(workers::check_seller_message_setup(connection, worker_id, step.id, run_id)));
    for (const records::WorkerStep& step : starts.drafting)
        if (auto refusal =
                TRY(workers::resolve_drafting_action_account(connection, worker_id, run_id, step.id, step.step_type)))
            return fail(step.label + ": " + *refusal);
    return {};
}

}  // namespace tovik::runs
