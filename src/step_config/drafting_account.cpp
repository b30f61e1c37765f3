/*
 * Finds the plan step behind a paid drafting action and confirms that its AI account can be used.
 * The action type leads to a plan step type, that type to a skill, and the plan to the one enabled
 * step linked to the worker step. The route of that step then names the account, which is checked
 * against the store last. Each stage needs the result of the one before, and the first that fails
 * ends the search with its own sentence.
 */
#include "step_config/drafting_account.h"

#include "records/workers/step_type.h"
#include "step_config/run_step_executions.h"
#include "step_config/step_routes.h"
#include "store/sqlite/query.h"

namespace tovik::step_config {

namespace {

// Translates the type of the worker's action into the type its plan step displays:
// `prepare_tailored_resumes`, for instance, is looked up as `compose_tailored_resume`. Any other
// action has no paid draft and gives nothing.
std::optional<std::string_view> drafting_step_type(std::string_view action_type) {
    if (action_type == records::step_types::prepare_marketplace_messages)
        return records::step_types::prepare_message.id();
    if (action_type == records::step_types::prepare_tailored_resumes)
        return records::step_types::compose_tailored_resume.id();
    if (action_type == records::step_types::prepare_tailored_cover_letters)
        return records::step_types::compose_cover_letter.id();
    return std::nullopt;
}

// A step matches when it is switched on, has the wanted type and lists the worker step: with
// `workerStepIds` of ["a","b"], both "a" and "b" match. The object test comes first because
// value() throws on other JSON. An absent `enabled` reads as null and so counts as off.
bool carries_action(const nlohmann::json& step, std::string_view step_type, std::string_view worker_step_id) {
    if (!step.is_object() || step.value("enabled", nlohmann::json()) != true ||
        step.value("displayType", nlohmann::json()) != step_type)
        return false;
    auto ids = step.find("workerStepIds");
    if (ids == step.end() || !ids->is_array())
        return false;
    for (const auto& id : *ids)
        if (id.is_string() && id.get_ref<const std::string&>() == worker_step_id)
            return true;
    return false;
}

}  // namespace

Result<DraftingStep> resolve_drafting_action_account(store::Database& connection, std::string_view worker_id,
                                                     const std::optional<std::string>& run_id,
                                                     std::string_view worker_step_id, std::string_view action_type) {
    auto step_type = drafting_step_type(action_type);
    if (!step_type)
        return fail("This action does not prepare a paid draft.");
    auto binding = ai_step_skill_binding(*step_type);
    if (!binding)
        return fail("The drafting skill is unavailable.");
    auto plan = TRY(read_worker_run_plan(connection, worker_id, run_id));
    if (!plan)
        return fail("The installed task has no saved plan.");
    // Points into `plan`, which must therefore stay alive and unchanged until the configuration
    // has been copied at the end.
    const nlohmann::json* found = nullptr;
    if (plan->is_object() && plan->contains("steps") && (*plan)["steps"].is_array())
        for (const auto& step : (*plan)["steps"])
            if (carries_action(step, *step_type, worker_step_id)) {
                // The loop goes on after a match to detect a second one. Taking the first would
                // let plan order decide which account pays.
                if (found)
                    return fail("The drafting action is linked to several plan steps.");
                found = &step;
            }
    if (!found)
        return fail("The drafting action is not enabled in the selected plan.");
    auto id = found->find("id");
    if (id == found->end() || !id->is_string())
        return fail("The drafting step has no saved ID.");
    const std::string plan_step_id = id->get<std::string>();
    auto execution = TRY(resolve_run_step_ai_route(connection, worker_id, binding->skill_id, run_id, plan_step_id));
    // The route must carry this very step's id and an account chosen for the task, so a draft is
    // not billed to an account nobody picked here.
    if (!execution || execution->step_id != plan_step_id || credential_not_chosen_for_task(*execution))
        return fail("Choose and save a billing account in this installed task\u2019s AI model settings before running "
                    "the step.");
    // A saved choice can go stale, so the account's present state is read: it must still exist,
    // belong to the route's provider, be enabled and have status `ready`.
    const bool ready = TRY(store::query_bool(
        connection,
        "SELECT EXISTS(SELECT 1 FROM ai_provider_configurations WHERE id=?1 AND provider_id=?2 AND enabled=1 AND "
        "status='ready')",
        *execution->credential_reference, execution->provider_id));
    if (!ready)
        return fail("Reconnect the selected drafting account in Settings, or choose another account and start a new "
                    "run.");
    auto configuration = found->find("configuration");
    // A step without a configuration gives JSON null and still succeeds, so callers must expect
    // null here.
    return DraftingStep{plan_step_id, configuration == found->end() ? nlohmann::json() : *configuration};
}

}  // namespace tovik::step_config
