/*
 * Saves the AI settings of a worker's plan step and exports them in a form without local account
 * references. A save checks the request against the step's skill binding and the database, upserts
 * the row in step_execution_configurations, reads it back into a numbered version snapshot and
 * returns the rebuilt editor view, all in one immediate transaction. An export maps each of the
 * worker's rows to JSON and passes the whole document through scrub_export_value. The two paths
 * share the table but no state in memory.
 */
#include "step_config/step_configurations.h"

#include <nlohmann/json.hpp>

#include "ai/provider_connection_queries.h"
#include "json/writer.h"
#include "records/engine/json_value_extractors.h"
#include "step_config/ai_catalogues.h"
#include "step_config/execution_defaults.h"
#include "step_config/media_record_ids.h"
#include "step_config/step_routes.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "step_config/view_values.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"

namespace tovik::step_config {

namespace {

// Rejects a request at its first failing rule, before anything is written. The order matters: the
// provider is resolved early because the model and credential checks depend on it.
Result<> check_configuration(store::Database& connection, const records::SaveStepConfigurationInput& input,
                             const AiStepBinding& binding) {
    if (input.capability_id != binding.capability_id)
        return fail("The selected capability does not match this step");
    if (input.skill_id && *input.skill_id != binding.skill_id)
        return fail("The selected skill does not match this step");
    if (input.provider_id && *input.provider_id != "openai" && *input.provider_id != "anthropic")
        return fail("That provider is not available for local production execution");
    if (input.access_route && *input.access_route != "direct_api")
        return fail("That AI access route is not available for production execution");
    // The provider may be left out of the request, so the effective one is resolved with the
    // worker's and the account's scope at hand. Later checks use this value, not the optional
    // input.
    const std::string provider = TRY(resolve_step_ai_selection(
        connection, input.provider_id, input.capability_id, {{"responsibility", input.worker_id}, {"account", ""}}));
    if (input.model_id && !is_offered_model(provider, *input.model_id, input.capability_id))
        return fail("That model cannot safely perform this step");
    // The effort is checked when it is given as text; parameters without it pass.
    if (input.parameters.is_object()) {
        auto effort = input.parameters.find("reasoningEffort");
        if (effort != input.parameters.end() && effort->is_string() && *effort != "none" && *effort != "low" &&
            *effort != "medium" && *effort != "high")
            return fail("Choose a supported reasoning effort");
    }
    if (input.approval_policy && *input.approval_policy != "ask_first" && *input.approval_policy != "inherit")
        return fail("Choose a supported approval policy");
    // An empty array means no fallback and passes, as do up to three entries whose mode is
    // "automatic"; four entries fail. Each entry is tested for being an object first, because
    // value() throws on any other JSON type.
    bool fallback_ok = input.fallback_chain.is_array() && input.fallback_chain.size() <= 3;
    if (fallback_ok)
        for (const auto& entry : input.fallback_chain)
            if (!entry.is_object() || entry.value("mode", nlohmann::json()) != "automatic")
                fallback_ok = false;
    if (!fallback_ok)
        return fail("Choose no fallback or an automatic compatible fallback");
    // The account has to be enabled, ready and of the resolved provider. An account of one
    // provider is therefore refused when the step resolves to the other, even if it is ready
    // itself.
    if (input.credential_reference &&
        !TRY(store::query_bool(connection,
                               "SELECT EXISTS(SELECT 1 FROM ai_provider_configurations WHERE id=?1 AND enabled=1 AND "
                               "status='ready' AND provider_id=?2)",
                               *input.credential_reference, provider)))
        return fail("Reconnect the selected AI account in Settings, or choose a ready account.");
    // A prompt is pinned to an exact version, so later saves of that prompt do not change this
    // step. The join also requires that the prompt belongs to the step's skill and is not
    // deprecated.
    if (input.prompt_id) {
        if (!input.prompt_version)
            return fail("Choose a saved prompt version");
        if (!TRY(store::query_bool(connection,
                                   "SELECT EXISTS(SELECT 1 FROM ai_saved_prompts p JOIN ai_saved_prompt_versions v ON "
                                   "v.prompt_id=p.id WHERE p.id=?1 AND p.skill_id=?2 AND v.version_number=?3 AND "
                                   "p.deprecated=0 AND v.output_schema_compatible=1)",
                                   *input.prompt_id, binding.skill_id, *input.prompt_version)))
            return fail("Choose a compatible saved prompt version");
    }
    return {};
}



// Builds one exported step. The column numbers follow the SELECT in
// export_step_execution_configuration, so a column added or moved there has to be matched here.
Result<nlohmann::json> portable_step_row(const store::Row& row) {
    auto provider = TRY(row.optional_text(4));
    auto prompt_version = TRY(row.optional_integer(7));
    return nlohmann::json{
        {"planStepId", TRY(row.text(0))},
        {"stepType", TRY(row.text(1))},
        {"skillId", text_or_null(TRY(row.optional_text(2)))},
        {"capabilityId", TRY(row.text(3))},
        {"providerId", text_or_null(provider)},
        {"modelId", text_or_null(TRY(row.optional_text(5)))},
        {"credentialRequirement",
         provider ? nlohmann::json{{"providerId", *provider}, {"needsLocalCredentialSelection", true}}
                  : nlohmann::json()},
        {"promptId", text_or_null(TRY(row.optional_text(6)))},
        {"promptVersion", integer_or_null(prompt_version)},
        {"parameters", decoded_or(TRY(row.text(8)), nlohmann::json::object())},
        {"budgetPolicy", decoded_or(TRY(row.text(9)), nlohmann::json::object())},
        {"retryPolicy", decoded_or(TRY(row.text(10)), nlohmann::json::object())},
        {"fallbackChain", decoded_or(TRY(row.text(11)), nlohmann::json::array())},
        {"approvalPolicy", text_or_null(TRY(row.optional_text(12)))},
        {"executionLocation", TRY(row.text(13))},
        {"outputContractVersion", TRY(row.integer(14))},
    };
}

}  // namespace

Result<nlohmann::json> save_step_execution_configuration(const records::SaveStepConfigurationInput& input,
                                                         const StepCapabilityCheck& capability_listed) {
    auto connection = TRY(store::open_database());
    // The write lock is taken before the checks, so the account and prompt they approve cannot be
    // changed by another connection before the row is written.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    auto binding = ai_step_skill_binding(input.step_type);
    if (!binding)
        return fail("This step does not support provider configuration");
    TRY(check_configuration(connection, input, *binding));

    auto existing = TRY(store::query_row(
        connection, "SELECT id FROM step_execution_configurations WHERE worker_id=?1 AND plan_step_id=?2",
        [](const store::Row& row) { return row.text(0); }, input.worker_id, input.plan_step_id));
    // Reusing the stored ID keeps the version history together, because versions are numbered and
    // looked up by configuration ID.
    const std::string id = existing ? *existing : new_media_record_id("step-execution");
    const std::int64_t now = store::now_ms();
    // One row exists per worker and plan step. On a conflict the settings are overwritten, while
    // the ID and creation time stay as first stored. The budget policy goes through
    // clamp_ai_limits on its way in, so the stored limits may differ from the requested ones.
    TRY(store::execute(
        connection,
        "INSERT INTO step_execution_configurations(id,worker_id,plan_step_id,step_type,skill_id,capability_id,"
        "provider_id,model_id,access_route,credential_reference,prompt_id,prompt_version,prompt_customization_mode,"
        "parameters_json,budget_policy_json,retry_policy_json,fallback_chain_json,approval_policy,execution_location,"
        "output_contract_version,validation_status,validation_json,created_at,updated_at)VALUES(?1,?2,?3,?4,?5,?6,?7,"
        "?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,'local_supported',1,'valid','{}',?19,?19)ON CONFLICT(worker_id,"
        "plan_step_id)DO UPDATE SET skill_id=excluded.skill_id,capability_id=excluded.capability_id,"
        "provider_id=excluded.provider_id,model_id=excluded.model_id,access_route=excluded.access_route,"
        "credential_reference=excluded.credential_reference,prompt_id=excluded.prompt_id,"
        "prompt_version=excluded.prompt_version,prompt_customization_mode=excluded.prompt_customization_mode,"
        "parameters_json=excluded.parameters_json,budget_policy_json=excluded.budget_policy_json,"
        "retry_policy_json=excluded.retry_policy_json,fallback_chain_json=excluded.fallback_chain_json,"
        "approval_policy=excluded.approval_policy,validation_status='valid',updated_at=excluded.updated_at",
        id, input.worker_id, input.plan_step_id, input.step_type, binding->skill_id, input.capability_id,
        input.provider_id, input.model_id, input.access_route, input.credential_reference, input.prompt_id,
        input.prompt_version, input.prompt_customization_mode.value_or("tovik_default"), json::to_text(input.parameters),
        json::to_text(clamp_ai_limits(input.budget_policy)), json::to_text(input.retry_policy),
        json::to_text(input.fallback_chain), input.approval_policy, now));

    // Gives 1 for the first save and the highest number plus one afterwards. The number is taken
    // and used under the same write lock, so it cannot be handed out twice.
    const std::int64_t version = TRY(store::query_integer(
        connection,
        "SELECT COALESCE(MAX(version_number),0)+1 FROM step_execution_configuration_versions WHERE configuration_id=?1",
        id));
    // The snapshot is read back through the same connection, which sees its own uncommitted row.
    // It therefore records the settings as stored, such as the clamped budget, rather than as
    // requested.
    const nlohmann::json snapshot =
        TRY(load_step_execution_configuration(connection, input.worker_id, input.plan_step_id));
    TRY(store::execute(connection,
                       "INSERT INTO step_execution_configuration_versions(id,configuration_id,version_number,"
                       "snapshot_json,created_at)VALUES(?1,?2,?3,?4,?5)",
                       new_media_record_id("step-execution-version"), id, version, json::to_text(snapshot), now));
    records::StepEditorRequest request{input.worker_id, input.plan_step_id, input.step_type,
                                       std::string(binding->capability_id)};
    // Built before the commit, so the view shows the new settings and a failure here returns
    // without committing the save.
    nlohmann::json editor = TRY(build_step_execution_editor(connection, request, capability_listed));
    TRY(transaction.commit());
    return editor;
}

// Lists the worker's steps in creation order; a worker with no saved settings gets a document with
// an empty step list.
Result<nlohmann::json> export_step_execution_configuration(std::string_view worker_id) {
    auto connection = TRY(store::open_database());
    store::Statement statement = TRY(connection.prepare(
        "SELECT plan_step_id,step_type,skill_id,capability_id,provider_id,model_id,prompt_id,prompt_version,"
        "parameters_json,budget_policy_json,retry_policy_json,fallback_chain_json,approval_policy,execution_location,"
        "output_contract_version FROM step_execution_configurations WHERE worker_id=?1 ORDER BY created_at"));
    TRY(statement.bind_all(worker_id));
    auto steps = TRY(store::list_rows(statement, portable_step_row));
    // The wrapper is scrubbed along with the steps, so its own keys also have to pass
    // is_portable_export_key_allowed. A field added to the export shows up just when that function
    // accepts its key.
    return scrub_export_value({
        {"version", 1},
        {"kind", "portable_step_execution"},
        {"steps", std::move(steps)},
        {"secretsIncluded", false},
        {"localConnectionIdentifiersIncluded", false},
        {"credentialsRequireExplicitLocalBinding", true},
    });
}

// Returns a cleaned copy and leaves its input unchanged, working down through arrays and objects.
// Text is judged by its prefix and object members by their key; numbers, booleans and null are
// returned as they are.
nlohmann::json scrub_export_value(const nlohmann::json& value) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        for (std::string_view prefix : {"keychain://", "credential://", "secret://"})
            if (text.starts_with(prefix))
                return nullptr;
        return value;
    }
    // An element that is scrubbed to null keeps its place, so the array's length and order do not
    // change.
    if (value.is_array()) {
        nlohmann::json scrubbed = nlohmann::json::array();
        for (const auto& element : value)
            scrubbed.push_back(scrub_export_value(element));
        return scrubbed;
    }
    if (!value.is_object())
        return value;
    // The origin is read from each object's own criteriaSource and is not inherited from the
    // object around it. It can change which keys of this object are allowed; a missing or
    // different value counts as other.
    auto source = value.find("criteriaSource");
    const auto criteria = source != value.end() && *source == "candidate_profile"
                              ? records::CriteriaOrigin::candidate_profile
                              : records::CriteriaOrigin::other;
    nlohmann::json scrubbed = nlohmann::json::object();
    // A refused key is dropped with everything beneath it. An allowed key stays even if its value
    // is scrubbed to null, so a reader can still see that a value was there.
    for (const auto& [key, member] : value.items())
        if (records::is_portable_export_key_allowed(key, criteria))
            scrubbed[key] = scrub_export_value(member);
    return scrubbed;
}

}  // namespace tovik::step_config
