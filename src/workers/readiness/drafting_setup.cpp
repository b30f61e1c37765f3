/*
 * Gives the drafting checks one shape of answer, in which an empty optional lets the draft go
 * ahead and a sentence is shown to the user. Both functions fold failures of the calls beneath
 * them into that sentence, so an unreadable database blocks a draft instead of letting it through.
 * check_seller_message_setup picks its test by whether the worker is installed, and reuses
 * resolve_drafting_action_account when it is.
 */
#include "workers/readiness/drafting_setup.h"

#include "records/workers/step_type.h"
#include "step_config/drafting_account.h"
#include "step_config/step_routes.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "workers/editor/custom_workflow_actions.h"
#include "workers/definition/worker_status.h"

namespace tovik::workers {

Result<std::optional<std::string>> resolve_drafting_action_account(store::Database& connection,
                                                                   std::string_view worker_id,
                                                                   std::optional<std::string_view> run_id,
                                                                   std::string_view worker_step_id,
                                                                   std::string_view step_type) {
    // The account check answers the user's sentence as its failure; here that sentence is
    // the refusal, and a store failure reads the same way to the user.
    auto step = step_config::resolve_drafting_action_account(
        connection, worker_id, run_id ? std::optional<std::string>(std::string(*run_id)) : std::nullopt,
        worker_step_id, step_type);
    if (!step)
        return std::optional<std::string>(step.error());
    // A successful result around an empty optional: the check ran and found nothing to refuse.
    return std::optional<std::string>{};
}

std::optional<std::string> check_seller_message_setup(store::Database& connection, std::string_view worker_id,
                                                      std::string_view worker_step_id,
                                                      std::optional<std::string_view> run_id) {
    auto installed = worker_has_library_installation(connection, worker_id);
    if (!installed)
        return installed.error();
    // An installed worker is decided in this branch by its account alone; its recipe is not looked
    // at.
    if (*installed) {
        auto refusal = resolve_drafting_action_account(connection, worker_id, run_id, worker_step_id,
                                                       records::step_types::prepare_marketplace_messages.id());
        return refusal ? *refusal : std::optional<std::string>(refusal.error());
    }
    auto recipe = load_worker_recipe_json(connection, worker_id);
    if (!recipe)
        return recipe.error();
    // Reached only by workers that were not installed; a recipe that cannot be loaded has already
    // returned its error as the sentence.
    if (recipe_has_ai_message_strategy(*recipe))
        return std::nullopt;
    return "Configure seller message generation before running this action, or turn off Prepare seller messages. No "
           "messages have been prepared or sent.";
}

}  // namespace tovik::workers
