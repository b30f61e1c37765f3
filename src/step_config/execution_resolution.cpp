/*
 * Works out which provider, model, account, prompt and limits one plan step runs with, and
 * converts that result to and from JSON. The step's configuration and the two default layers are
 * read once, then each setting is picked from them by key. The provider is settled first, since
 * the model and the account are both judged against it. Alongside the values, the result records
 * which layer supplied most of them and whether the account can be used. An unusable account ends
 * up in `validation`, while a store failure ends the resolution.
 */
#include "step_config/execution_resolution.h"

#include <limits>

#include "ai/provider_connection_queries.h"
#include "step_config/ai_catalogues.h"
#include "step_config/step_routes.h"
#include "step_config/view_values.h"
#include "store/sqlite/query.h"

namespace tovik::step_config {

namespace {



// What the resolution needs to know of one row of ai_provider_configurations.
struct AccountRow {
    std::string id;
    std::optional<std::string> display_name;
    // True when the account is enabled, ready and of the provider asked for.
    bool usable = false;
};

// Looks the account up by id alone and computes usability as a column. A disabled account, or one
// of another provider, therefore still yields its display name, and only an unknown id yields
// nothing.
Result<std::optional<AccountRow>> read_credential_configuration(store::Database& connection,
                                                                std::string_view account_id,
                                                                std::string_view provider_id) {
    return store::query_row(
        connection,
        "SELECT id,display_name,(provider_id=?2 AND enabled=1 AND status='ready')\n"
        "FROM ai_provider_configurations WHERE id=?1",
        [](const store::Row& row) -> Result<AccountRow> {
            return AccountRow{TRY(row.text(0)), TRY(row.optional_text(1)), TRY(row.boolean(2))};
        },
        account_id, provider_id);
}

// Takes the oldest ready account, with the id breaking ties, so repeated calls choose the same one
// while the accounts are unchanged.
Result<std::optional<AccountRow>> first_ready_provider_configuration(store::Database& connection,
                                                                     std::string_view provider_id) {
    return store::query_row(
        connection,
        "SELECT id,display_name,1 FROM ai_provider_configurations\n"
        "WHERE provider_id=?1 AND enabled=1 AND status='ready' ORDER BY created_at,id LIMIT 1",
        [](const store::Row& row) -> Result<AccountRow> {
            return AccountRow{TRY(row.text(0)), TRY(row.optional_text(1)), true};
        },
        provider_id);
}

// Turns the library's conversion exception into a failed Result that names the key. For T =
// nlohmann::json any kind converts, even null, so such members are checked for presence only.
template <class T>
Result<T> member_of(const nlohmann::json& value, const char* key) {
    auto found = value.find(key);
    if (found == value.end())
        return fail(std::string("missing field `") + key + "`");
    try {
        return found->get<T>();
    } catch (const nlohmann::json::exception&) {
        return fail(std::string("invalid type for `") + key + "`");
    }
}

// Missing and null both give an empty optional, which matches how resolved_ai_execution_to_json
// writes absent values. A value that is present but of the wrong kind still fails.
template <class T>
Result<std::optional<T>> optional_member_of(const nlohmann::json& value, const char* key) {
    auto found = value.find(key);
    if (found == value.end() || found->is_null())
        return std::optional<T>{};
    return std::optional<T>(TRY(member_of<T>(value, key)));
}

}  // namespace

nlohmann::json resolved_ai_execution_to_json(const ResolvedAiExecution& execution) {
    nlohmann::json value = {
        {"stepId", execution.step_id},
        {"providerId", execution.provider_id},
        {"modelId", text_or_null(execution.model_id)},
        {"accessRoute", execution.access_route},
        {"credentialReference", text_or_null(execution.credential_reference)},
        {"credentialDisplayName", text_or_null(execution.credential_display_name)},
        {"promptId", execution.prompt_id},
        {"promptVersion", execution.prompt_version},
        {"promptBody", text_or_null(execution.prompt_body)},
        {"parameters", execution.parameters},
        {"budgetPolicy", execution.budget_policy},
        {"fallbackChain", execution.fallback_chain},
        {"approvalPolicy", execution.approval_policy},
        {"executionLocation", execution.execution_location},
        {"selectionSources", execution.selection_sources},
        {"policyConflicts", execution.policy_conflicts},
        {"validation", execution.validation},
    };
    // An empty list is left out, and resolved_ai_execution_from_json reads a missing key as an
    // empty list, so the round trip keeps it.
    if (!execution.stage_ids.empty())
        value["stageIds"] = execution.stage_ids;
    return value;
}

// Stops at the first member that fails, so the error names one key even when several are bad.
// Unknown keys are ignored.
Result<ResolvedAiExecution> resolved_ai_execution_from_json(const nlohmann::json& value) {
    if (!value.is_object())
        return fail("expected a resolved AI execution object");
    ResolvedAiExecution execution;
    execution.step_id = TRY(member_of<std::string>(value, "stepId"));
    execution.stage_ids =
        TRY(optional_member_of<std::vector<std::string>>(value, "stageIds")).value_or(std::vector<std::string>{});
    execution.provider_id = TRY(member_of<std::string>(value, "providerId"));
    execution.model_id = TRY(optional_member_of<std::string>(value, "modelId"));
    execution.access_route = TRY(member_of<std::string>(value, "accessRoute"));
    execution.credential_reference = TRY(optional_member_of<std::string>(value, "credentialReference"));
    execution.credential_display_name = TRY(optional_member_of<std::string>(value, "credentialDisplayName"));
    execution.prompt_id = TRY(member_of<std::string>(value, "promptId"));
    execution.prompt_version = TRY(member_of<std::int64_t>(value, "promptVersion"));
    execution.prompt_body = TRY(optional_member_of<std::string>(value, "promptBody"));
    execution.parameters = TRY(member_of<nlohmann::json>(value, "parameters"));
    execution.budget_policy = TRY(member_of<nlohmann::json>(value, "budgetPolicy"));
    execution.fallback_chain = TRY(member_of<nlohmann::json>(value, "fallbackChain"));
    execution.approval_policy = TRY(member_of<std::string>(value, "approvalPolicy"));
    execution.execution_location = TRY(member_of<std::string>(value, "executionLocation"));
    execution.selection_sources = TRY(member_of<nlohmann::json>(value, "selectionSources"));
    execution.policy_conflicts = TRY(member_of<nlohmann::json>(value, "policyConflicts"));
    execution.validation = TRY(member_of<nlohmann::json>(value, "validation"));
    return execution;
}

// The capability matters only when the provider is not "anthropic"; every other provider id gets
// one of the two GPT models.
std::string automatic_model(std::string_view provider_id, std::string_view capability_id) {
    if (provider_id == "anthropic")
        return "claude-sonnet-5-5";
    if (capability_id == "comparison" || capability_id == "reasoning")
        return "gpt-5.6-terra";
    return "gpt-5.6-luna";
}

// For the account layer the scope id is the empty string, the value save_ai_execution_default
// stores for it.
Result<nlohmann::json> read_ai_execution_default(store::Database& connection, std::string_view scope_type,
                                                 std::string_view scope_id, std::string_view capability_id) {
    // The column numbers follow the SELECT below, and the keys are the ones
    // resolve_step_ai_execution picks by. A renamed key would no longer be found there.
    auto read = [](const store::Row& row) -> Result<nlohmann::json> {
        auto version = TRY(row.optional_integer(5));
        return nlohmann::json{
            {"providerId", text_or_null(TRY(row.optional_text(0)))},
            {"modelId", text_or_null(TRY(row.optional_text(1)))},
            {"accessRoute", text_or_null(TRY(row.optional_text(2)))},
            {"credentialReference", text_or_null(TRY(row.optional_text(3)))},
            {"promptId", text_or_null(TRY(row.optional_text(4)))},
            {"promptVersion", integer_or_null(version)},
            {"parameters", decoded_or(TRY(row.optional_text(6)), nlohmann::json::object())},
            {"budgetPolicy", decoded_or(TRY(row.optional_text(7)), nlohmann::json::object())},
            {"fallbackChain", decoded_or(TRY(row.optional_text(8)), nlohmann::json::array())},
        };
    };
    auto layer = TRY(store::query_row(
        connection,
        "SELECT provider_id,model_id,access_route,credential_reference,prompt_id,prompt_version,parameters_json,"
        "budget_policy_json,fallback_chain_json FROM ai_execution_defaults WHERE scope_type=?1 AND scope_id=?2 AND "
        "capability_id=?3",
        read, scope_type, scope_id, capability_id));
    return layer ? std::move(*layer) : nlohmann::json::object();
}

Result<ResolvedAiExecution> resolve_step_ai_execution(store::Database& connection, std::string_view worker_id,
                                                      std::string_view plan_step_id, std::string_view skill_id,
                                                      std::string_view capability_id) {
    // All three layers are read before anything is picked. The responsibility layer is the row
    // whose scope id is the worker's id.
    const nlohmann::json step = TRY(load_step_execution_configuration(connection, worker_id, plan_step_id));
    const nlohmann::json responsibility =
        TRY(read_ai_execution_default(connection, "responsibility", worker_id, capability_id));
    const nlohmann::json account = TRY(read_ai_execution_default(connection, "account", "", capability_id));
    auto pick = [&](std::string_view key, nlohmann::json automatic) {
        return pick_layered_value(key, step, responsibility, account, std::move(automatic));
    };

    ResolvedAiExecution execution;
    execution.step_id = std::string(plan_step_id);
    nlohmann::json sources = nlohmann::json::object();

    // The preferred provider is looked up even when a layer names one, because it is passed as an
    // argument. A store failure in that lookup therefore ends the resolution in either case.
    auto [provider, provider_source] = pick("providerId", TRY(ai::preferred_configured_ai_provider(connection)));
    // A picked provider that is not a string gives "openai".
    execution.provider_id = provider.is_string() ? provider.get<std::string>() : "openai";
    sources["provider"] = provider_source;

    // The automatic model depends on the provider just resolved, so this pick can't move above it.
    auto [model, model_source] = pick("modelId", automatic_model(execution.provider_id, capability_id));
    if (model.is_string()) {
        // Layers can disagree: a step may override the provider while the model still comes from
        // the account default. If the catalogue doesn't offer that pair for the capability,
        // model_id stays empty and the source is reported as automatic.
        if (is_offered_model(execution.provider_id, model.get_ref<const std::string&>(), capability_id))
            execution.model_id = model.get<std::string>();
        else
            model_source = "tovik_automatic";
    }
    sources["model"] = model_source;

    auto [route, route_source] = pick("accessRoute", "direct_api");
    execution.access_route = route.is_string() ? route.get<std::string>() : "direct_api";
    sources["accessRoute"] = route_source;

    auto [credential, credential_source] = pick("credentialReference", nullptr);
    sources["credential"] = credential_source;
    // Decides how strict the account choice is. It is also reported as `requiresWorkerAccount`.
    const bool installed = TRY(worker_has_library_installation(connection, worker_id));
    bool credential_ready = false;
    bool needs_account_selection = false;
    // An account default or automatic choice doesn't count for an installed task. With only an
    // account default set, the credential reference and display name stay empty,
    // `needsAccountSelection` is true and `valid` is false.
    if (installed && credential_source != "step_override" && credential_source != "responsibility_default") {
        // A task installed from the library is billed only to an account chosen for it.
        needs_account_selection = true;
    } else if (credential.is_string()) {
        // Set before the lookup, so a reference to a deleted account is still reported, with no
        // display name and `credentialReady` false. No other account is put in its place.
        execution.credential_reference = credential.get<std::string>();
        if (auto row = TRY(read_credential_configuration(connection, *execution.credential_reference,
                                                         execution.provider_id))) {
            execution.credential_display_name = row->display_name;
            credential_ready = row->usable;
        }
    } else if (auto row = TRY(first_ready_provider_configuration(connection, execution.provider_id))) {
        // Reached when no layer names an account and the task is not an installed one.
        execution.credential_reference = row->id;
        execution.credential_display_name = row->display_name;
        credential_ready = true;
    }

    // Without a chosen prompt the skill's own id serves as the prompt id.
    auto [prompt, prompt_source] = pick("promptId", std::string(skill_id));
    execution.prompt_id = prompt.is_string() ? prompt.get<std::string>() : std::string(skill_id);
    sources["prompt"] = prompt_source;
    auto [version, version_source] = pick("promptVersion", 1);
    execution.prompt_version = 1;
    // is_number_integer also accepts unsigned numbers, and one above the signed 64-bit maximum
    // would not fit the field. A picked 3 gives 3, while null, "3" or 9223372036854775808 leaves
    // version 1.
    if (version.is_number_integer() &&
        (!version.is_number_unsigned() ||
         version.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
        execution.prompt_version = version.get<std::int64_t>();

    struct PromptRow {
        std::string body;
        std::string conflicts;
    };
    // Id and version must both match, otherwise the body stays empty and the conflicts an empty
    // array. Deprecation isn't looked at here, unlike in save_ai_execution_default, so a prompt
    // deprecated after it was chosen still resolves.
    auto prompt_row = TRY(store::query_row(
        connection,
        "SELECT v.prompt_body,v.policy_conflicts_json FROM ai_saved_prompts p JOIN ai_saved_prompt_versions v ON "
        "v.prompt_id=p.id AND v.version_number=?2 WHERE p.id=?1",
        [](const store::Row& row) -> Result<PromptRow> { return PromptRow{TRY(row.text(0)), TRY(row.text(1))}; },
        execution.prompt_id, execution.prompt_version));
    execution.policy_conflicts = nlohmann::json::array();
    if (prompt_row) {
        execution.prompt_body = prompt_row->body;
        execution.policy_conflicts = decoded_or(prompt_row->conflicts, nlohmann::json::array());
    }

    auto [parameters, parameters_source] = pick("parameters", nlohmann::json::object());
    execution.parameters = std::move(parameters);
    sources["parameters"] = parameters_source;
    auto [budget, budget_source] = pick("budgetPolicy", nlohmann::json::object());
    execution.budget_policy = std::move(budget);
    sources["budget"] = budget_source;
    auto [fallback, fallback_source] = pick("fallbackChain", nlohmann::json::array());
    execution.fallback_chain = std::move(fallback);
    sources["fallback"] = fallback_source;

    // Approval policy and execution location come from the step alone. The default layers have no
    // such keys, and no source is recorded for them.
    auto step_text = [&](const char* key, const char* otherwise) {
        auto found = step.find(key);
        return found != step.end() && found->is_string() ? found->get<std::string>() : std::string(otherwise);
    };
    execution.approval_policy = step_text("approvalPolicy", "inherit");
    execution.execution_location = step_text("executionLocation", "local_supported");
    execution.selection_sources = std::move(sources);
    // `valid` mirrors the account's readiness and nothing else: an empty model_id or prompt_body
    // leaves it true, so a caller that needs those must test the fields.
    execution.validation = {
        {"valid", credential_ready},
        {"credentialReady", credential_ready},
        {"requiresWorkerAccount", installed},
        {"needsAccountSelection", needs_account_selection},
        {"capability", std::string(capability_id)},
        {"cloudSelectionAllowed", false},
    };
    return execution;
}

}  // namespace tovik::step_config
