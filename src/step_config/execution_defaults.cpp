/*
 * Stores and lists the AI defaults that resolve_step_ai_execution later reads as its
 * responsibility and account layers. A save runs its checks in a fixed order: the scope, provider
 * and route come first, then the provider is resolved, because the model and account checks depend
 * on it. Only after the last check does one upsert write the row, so a refused save leaves the
 * table as it was. Listing turns the same rows into JSON through execution_default_row.
 */
#include "step_config/execution_defaults.h"

#include <nlohmann/json.hpp>

#include "ai/provider_connection_queries.h"
#include "json/writer.h"
#include "step_config/ai_catalogues.h"
#include "step_config/execution_resolution.h"
#include "step_config/media_record_ids.h"
#include "step_config/step_routes.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "step_config/view_values.h"
#include "store/sqlite/query.h"

namespace tovik::step_config {

namespace {



// The column numbers follow the SELECT in list_ai_execution_defaults, so the two must change
// together. That query leaves out access_route and credential_reference, so a listed default
// doesn't show them.
Result<nlohmann::json> execution_default_row(const store::Row& row) {
    auto version = TRY(row.optional_integer(6));
    return nlohmann::json{
        {"scopeType", TRY(row.text(0))},
        {"scopeId", TRY(row.text(1))},
        {"capabilityId", TRY(row.text(2))},
        {"providerId", text_or_null(TRY(row.optional_text(3)))},
        {"modelId", text_or_null(TRY(row.optional_text(4)))},
        {"promptId", text_or_null(TRY(row.optional_text(5)))},
        {"promptVersion", integer_or_null(version)},
        {"parameters", decoded_or(TRY(row.text(7)), nlohmann::json::object())},
        {"budgetPolicy", decoded_or(TRY(row.text(8)), nlohmann::json::object())},
        {"fallbackChain", decoded_or(TRY(row.text(9)), nlohmann::json::array())},
        {"updatedAt", TRY(row.integer(10))},
    };
}

}  // namespace

// A given provider is returned without reading the database. Otherwise the order of `scopes`
// decides, and the first default that names a provider wins.
Result<std::string> resolve_step_ai_selection(store::Database& connection,
                                              const std::optional<std::string>& provider_id,
                                              std::string_view capability_id,
                                              const std::vector<std::pair<std::string, std::string>>& scopes) {
    if (provider_id)
        return *provider_id;
    for (const auto& [scope_type, scope_id] : scopes) {
        // A scope without a row comes back as an empty object, so the lookup below finds nothing
        // and the loop moves on.
        nlohmann::json layer = TRY(read_ai_execution_default(connection, scope_type, scope_id, capability_id));
        auto provider = layer.find("providerId");
        // A row can exist for its model or prompt alone. Its provider is then JSON null, which is
        // skipped like an empty string.
        if (provider != layer.end() && provider->is_string() && !provider->get_ref<const std::string&>().empty())
            return provider->get<std::string>();
    }
    return ai::preferred_configured_ai_provider(connection);
}

Result<nlohmann::json> save_ai_execution_default(const records::SaveExecutionDefaultInput& input) {
    if (input.scope_type != "account" && input.scope_type != "responsibility")
        return fail("Choose an account or responsibility default");
    auto connection = TRY(store::open_database());
    // Stays empty for the account scope, even when the input carries a scope id.
    // resolve_step_ai_execution reads the account layer with an empty id, and the conflict key
    // then allows one account row per capability.
    std::string scope_id;
    if (input.scope_type == "responsibility") {
        if (!input.scope_id)
            return fail("Choose the responsibility for this default");
        scope_id = *input.scope_id;
    }
    // A default may leave the provider out. It is then stored as null.
    if (input.provider_id && *input.provider_id != "openai" && *input.provider_id != "anthropic")
        return fail("That provider is not available for production execution");
    if (input.access_route && *input.access_route != "direct_api")
        return fail("That AI access route is not available for production execution");
    // A responsibility default without a provider is checked against the account default's
    // provider for the same capability. An account default has no layer below it here, so it goes
    // straight to the preferred provider.
    std::vector<std::pair<std::string, std::string>> scopes;
    if (input.scope_type == "responsibility")
        scopes.emplace_back("account", "");
    // Used for the checks only; the insert binds input.provider_id. With no provider given and an
    // account default of "anthropic", the model is checked against "anthropic" while the row keeps
    // a null provider.
    const std::string provider =
        TRY(resolve_step_ai_selection(connection, input.provider_id, input.capability_id, scopes));
    if (input.model_id && !is_offered_model(provider, *input.model_id, input.capability_id))
        return fail("That model cannot fulfill this capability");
    // The account must belong to the resolved provider as well as be enabled and ready, so an
    // "openai" account is refused when the provider resolves to "anthropic".
    if (input.credential_reference &&
        !TRY(store::query_bool(connection,
                               "SELECT EXISTS(SELECT 1 FROM ai_provider_configurations WHERE id=?1 AND status='ready' "
                               "AND enabled=1 AND provider_id=?2)",
                               *input.credential_reference, provider)))
        return fail("Reconnect the selected AI account in Settings, or choose a ready account.");
    if (input.prompt_id) {
        if (!input.prompt_version)
            return fail("Choose a saved prompt version");
        // The version must belong to this prompt, and the prompt to this capability. Deprecated
        // prompts and versions with an incompatible output schema are refused.
        if (!TRY(store::query_bool(connection,
                                   "SELECT EXISTS(SELECT 1 FROM ai_saved_prompts p JOIN ai_saved_prompt_versions v ON "
                                   "v.prompt_id=p.id WHERE p.id=?1 AND p.capability_id=?2 AND v.version_number=?3 AND "
                                   "p.deprecated=0 AND v.output_schema_compatible=1)",
                                   *input.prompt_id, input.capability_id, *input.prompt_version)))
            return fail("Choose a compatible saved prompt version");
    }
    // A second save for the same scope and capability replaces the settings as a whole: a field
    // left out of the input overwrites the stored value with null. The id and created_at are not
    // in the update list, so they keep the values of the first save. ?14 fills both timestamps on
    // insert.
    TRY(store::execute(
        connection,
        "INSERT INTO ai_execution_defaults(id,scope_type,scope_id,capability_id,provider_id,model_id,access_route,"
        "credential_reference,prompt_id,prompt_version,parameters_json,budget_policy_json,fallback_chain_json,"
        "created_at,updated_at)VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?14)ON CONFLICT(scope_type,"
        "scope_id,capability_id)DO UPDATE SET provider_id=excluded.provider_id,model_id=excluded.model_id,"
        "access_route=excluded.access_route,credential_reference=excluded.credential_reference,"
        "prompt_id=excluded.prompt_id,prompt_version=excluded.prompt_version,parameters_json=excluded.parameters_json,"
        "budget_policy_json=excluded.budget_policy_json,fallback_chain_json=excluded.fallback_chain_json,"
        "updated_at=excluded.updated_at",
        new_media_record_id("ai-default"), input.scope_type, scope_id, input.capability_id, input.provider_id,
        input.model_id, input.access_route, input.credential_reference, input.prompt_id, input.prompt_version,
        json::to_text(input.parameters), json::to_text(clamp_ai_limits(input.budget_policy)),
        json::to_text(input.fallback_chain), store::now_ms()));
    return nlohmann::json{{"saved", true},
                          {"scopeType", input.scope_type},
                          {"scopeId", scope_id},
                          {"capabilityId", input.capability_id},
                          {"secretsStored", false}};
}

Result<nlohmann::json> list_ai_execution_defaults() {
    auto connection = TRY(store::open_database());
    // The column order is the one execution_default_row reads by number.
    store::Statement statement = TRY(connection.prepare(
        "SELECT scope_type,scope_id,capability_id,provider_id,model_id,prompt_id,prompt_version,parameters_json,"
        "budget_policy_json,fallback_chain_json,updated_at FROM ai_execution_defaults ORDER BY scope_type,scope_id,"
        "capability_id"));
    auto items = TRY(store::list_rows(statement, execution_default_row));
    // The precedence runs from strongest to weakest. Its first two names are the ones
    // resolve_step_ai_execution compares a credential's source with.
    return nlohmann::json{
        {"items", std::move(items)},
        {"precedence", {"step_override", "responsibility_default", "account_default", "tovik_automatic"}},
        {"secretsIncluded", false},
    };
}

}  // namespace tovik::step_config
