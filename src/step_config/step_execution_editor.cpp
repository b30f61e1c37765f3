/*
 * Assembles the JSON view behind a step's AI settings without writing to the store. The step type
 * is first mapped to its AI binding, whose skill and capability then steer the resolution, the
 * model list and the saved prompts. Store reads for the configuration, accounts and prompts are
 * combined with catalogue lists and with choices and limits fixed in code. If one of the reads
 * fails, the whole view is given up and the error returned.
 */
#include "step_config/step_execution_editor.h"

#include <nlohmann/json.hpp>

#include "step_config/ai_catalogues.h"
#include "step_config/execution_resolution.h"
#include "step_config/step_routes.h"
#include "step_config/view_values.h"
#include "store/sqlite/statement.h"

namespace tovik::step_config {

namespace {

// Lists disabled accounts as well, oldest first, with `enabled` and `status` left for the reader
// of the view to act on.
Result<nlohmann::json> account_list(store::Database& connection) {
    store::Statement statement = TRY(connection.prepare(
        "SELECT id,provider_id,display_name,status,enabled,secret_reference FROM ai_provider_configurations ORDER BY "
        "created_at"));
    auto views = TRY(store::list_rows(statement, [](const store::Row& row) -> Result<nlohmann::json> {
        return nlohmann::json{{"id", TRY(row.text(0))},           {"providerId", TRY(row.text(1))},
                              {"displayName", TRY(row.text(2))},  {"status", TRY(row.text(3))},
                              {"enabled", TRY(row.boolean(4))},   {"secretReference", TRY(row.text(5))}};
    }));
    // Made an array explicitly, since a default JSON value is null and having no accounts has to
    // show as [].
    nlohmann::json accounts = nlohmann::json::array();
    for (auto& view : views) {
        // The secret reference names the key in the credential store; it never leaves.
        view.erase("secretReference");
        accounts.push_back(std::move(view));
    }
    return accounts;
}

// A prompt is offered if its scope is the whole account, this worker ("responsibility") or this
// plan step. The join takes the body and test status from the current version, so a prompt without
// a current version is left out, as are deprecated ones. The most recently updated comes first.
Result<nlohmann::json> saved_prompts(store::Database& connection, std::string_view skill_id,
                                     std::string_view worker_id, std::string_view plan_step_id) {
    store::Statement statement = TRY(connection.prepare(
        "SELECT p.id,p.name,p.scope_type,p.scope_id,p.base_prompt_id,p.base_prompt_version,p.current_version_id,"
        "v.version_number,v.prompt_body,v.policy_conflicts_json,v.test_status FROM ai_saved_prompts p JOIN "
        "ai_saved_prompt_versions v ON v.id=p.current_version_id WHERE p.skill_id=?1 AND p.deprecated=0 AND "
        "(p.scope_type='account' OR (p.scope_type='responsibility' AND p.scope_id=?2) OR (p.scope_type='step' AND "
        "p.scope_id=?3)) ORDER BY p.updated_at DESC"));
    TRY(statement.bind_all(skill_id, worker_id, plan_step_id));
    // Indexes follow the SELECT above: 0 to 6 come from the prompt, 7 to 10 from its current
    // version. The conflicts are stored as JSON text and decoded here, with [] as the fallback.
    auto views = TRY(store::list_rows(statement, [](const store::Row& row) -> Result<nlohmann::json> {
        return nlohmann::json{
            {"id", TRY(row.text(0))},
            {"name", TRY(row.text(1))},
            {"scopeType", TRY(row.text(2))},
            {"scopeId", TRY(row.text(3))},
            {"basePromptId", TRY(row.text(4))},
            {"basePromptVersion", TRY(row.integer(5))},
            {"currentVersionId", TRY(row.text(6))},
            {"version", TRY(row.integer(7))},
            {"promptBody", TRY(row.text(8))},
            {"policyConflicts", decoded_or(TRY(row.text(9)), nlohmann::json::array())},
            {"testStatus", TRY(row.text(10))},
        };
    }));
    return nlohmann::json(std::move(views));
}

// "direct_api" is the one route marked available, and build_step_execution_editor names the same
// id in `defaultRoute`; renaming it here would leave that default pointing at no listed route.
nlohmann::json fixed_access_routes() {
    return nlohmann::json::array({
        {{"id", "direct_api"},
         {"name", "Direct API connection"},
         {"available", true},
         {"description", "Uses an API connection saved securely on this computer."}},
        {{"id", "tovik_subscription"},
         {"name", "Tovik subscription credits"},
         {"available", false},
         {"description", "Reserved for the managed subscription service."}},
        {{"id", "openrouter"},
         {"name", "OpenRouter"},
         {"available", false},
         {"description", "Planned access route; model companies remain distinct."}},
        {{"id", "local_runtime"},
         {"name", "Local model runtime"},
         {"available", false},
         {"description", "Planned for compatible local models through a runtime such as Ollama."}},
    });
}

// The upper bound of 600 output tokens repeats `maxOutputTokens` in the editor's `hardLimits`, so
// the two must change together. Reasoning effort carries its own model list because it is offered
// for those two models and not in general.
nlohmann::json fixed_parameters() {
    return nlohmann::json::array({
        {{"id", "reasoningEffort"},
         {"label", "Reasoning effort"},
         {"type", "choice"},
         {"options", {"none", "low", "medium", "high"}},
         {"models", {"gpt-5.6-luna", "gpt-5.6-terra"}}},
        {{"id", "maxOutputTokens"},
         {"label", "Maximum output length"},
         {"type", "number"},
         {"minimum", 64},
         {"maximum", 600}},
    });
}

}  // namespace

// Checks come first, then the reads, then one large JSON literal. The connection is the caller's
// and no transaction is opened here.
Result<nlohmann::json> build_step_execution_editor(store::Database& connection,
                                                   const records::StepEditorRequest& request,
                                                   const StepCapabilityCheck& capability_listed) {
    auto binding = ai_step_skill_binding(request.step_type);
    // Not an error: the caller gets a normal view that says the step has no AI settings, and it
    // has just these two members.
    if (!binding)
        return nlohmann::json{{"compatible", false}, {"reason", "This deterministic step does not use an AI provider."}};
    // An empty requested capability passes, and so does the binding's own. Any other needs the
    // catalogue's consent; an empty `capability_listed` counts as a refusal, and testing it first
    // avoids the exception that calling an empty std::function throws. A capability accepted this
    // way does not replace the binding's, which the rest of the view keeps using.
    if (!request.capability_id.empty() && request.capability_id != binding->capability_id &&
        !(capability_listed && capability_listed(request.step_type, request.capability_id)))
        return fail("The plan step capability does not match its registered AI capability");

    nlohmann::json current = TRY(load_step_execution_configuration(connection, request.worker_id, request.step_id));
    // `current` is what was saved for this step, while `effective` is the outcome of the
    // resolution; the view shows both so that they can be told apart.
    ResolvedAiExecution effective = TRY(resolve_step_ai_execution(connection, request.worker_id, request.step_id,
                                                                  binding->skill_id, binding->capability_id));
    // `defaultRoute` takes its provider from the effective resolution but its model from
    // automatic_model, so it follows a change of provider without repeating the resolved model. In
    // `hardLimits`, two requests at the 0.05 ceiling cost 0.10, which fits under the 0.12 allowed
    // per operation. The built-in prompt is listed under the skill's own id with version 1, apart
    // from the saved ones.
    nlohmann::json editor = {
        {"compatible", true},
        {"workerId", request.worker_id},
        {"stepId", request.step_id},
        {"stepType", request.step_type},
        {"skillId", binding->skill_id},
        {"capabilityId", binding->capability_id},
        {"current", std::move(current)},
        {"defaultRoute",
         {{"providerId", effective.provider_id},
          {"modelId", automatic_model(effective.provider_id, binding->capability_id)},
          {"accessRoute", "direct_api"},
          {"managedBy", "tovik"}}},
        {"effective", resolved_ai_execution_to_json(effective)},
        {"providers", list_provider_options()},
        {"models", list_model_options(binding->capability_id)},
        {"credentials", TRY(account_list(connection))},
        {"accessRoutes", fixed_access_routes()},
        {"prompts",
         {{"builtIn", nlohmann::json::array({{{"id", binding->skill_id},
                                              {"version", 1},
                                              {"name", binding->prompt_name},
                                              {"scopeType", "tovik"},
                                              {"builtIn", true}}})},
          {"saved", TRY(saved_prompts(connection, binding->skill_id, request.worker_id, request.step_id))}}},
        {"supportedParameters", fixed_parameters()},
        {"hardLimits",
         {{"maxOutputTokens", 600},
          {"maxRequestCostUsd", 0.05},
          {"maxOperationCostUsd", 0.12},
          {"maxAttempts", 2},
          {"timeoutMs", 20000}}},
        {"executionLocations",
         nlohmann::json::array({{{"id", "local_supported"}, {"name", "This computer"}, {"available", true}},
                                {{"id", "cloud_supported"}, {"name", "Cloud"}, {"available", false}}})},
        {"connectorRequirement", nullptr},
    };
    return editor;
}

}  // namespace tovik::step_config
