/*
 * Decides whether a worker can generate seller messages, answering nothing when it can and one
 * sentence when it cannot. A worker with a library installation takes its answer from the drafting
 * account lookup; for the others the recipe must hold an AI message strategy. Store failures come
 * back as text in the same optional, so a caller cannot tell them from a refusal.
 */
#include "workers/drafting_setup.h"

#include "store/query.h"
#include "store/statement.h"
#include "workers/custom_workflow_actions.h"
#include "workers/worker_status.h"

namespace tovik::workers {

// EXISTS yields a single 0 or 1, so a worker with no installation row, or an unknown id, answers
// false instead of failing.
Result<bool> worker_has_library_installation(store::Database& connection, std::string_view worker_id) {
    return store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM task_library_installations WHERE worker_id=?1)",
                             worker_id);
}

Result<std::optional<std::string>> resolve_drafting_action_account(store::Database&, std::string_view,
                                                                   std::optional<std::string_view>,
                                                                   std::string_view, std::string_view) {
    // A drafting action of an installed task drafts with the AI account saved in the task's
    // model settings; this program keeps no AI accounts, so no such action has one.
    return std::optional<std::string>(
        "Choose and save a billing account in this installed task\u2019s AI model settings before running the step.");
}

std::optional<std::string> check_seller_message_setup(store::Database& connection, std::string_view worker_id,
                                                      std::string_view worker_step_id,
                                                      std::optional<std::string_view> run_id) {
    auto installed = worker_has_library_installation(connection, worker_id);
    if (!installed)
        return installed.error();
    if (*installed) {
        auto refusal = resolve_drafting_action_account(connection, worker_id, run_id, worker_step_id,
                                                       "prepare_marketplace_messages");
        // Either way the action stops with text: the lookup's sentence, or its error. The recipe
        // check below is therefore reached only by workers without an installation.
        return refusal ? *refusal : std::optional<std::string>(refusal.error());
    }
    auto recipe = load_worker_recipe_json(connection, worker_id);
    if (!recipe)
        return recipe.error();
    if (recipe_has_ai_message_strategy(*recipe))
        return std::nullopt;
    return "Configure seller message generation before running this action, or turn off Prepare seller messages. No "
           "messages have been prepared or sent.";
}

}  // namespace tovik::workers
