/*
 * Works out what an AI step runs with: the skill bound to its type, its stored settings, the plan
 * its run follows, and one setting picked across layers with a label for where it came from. The
 * two database readers only select, and pass query errors up through TRY. A loaded step view can
 * serve as the `step` layer of pick_layered_value, where its nulls and empty objects give way to
 * lower layers. clamp_ai_limits works on a budget policy alone and touches no shared state.
 */
#include "step_config/step_routes.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "records/workers/step_type.h"
#include "step_config/view_values.h"
#include "store/sqlite/json_column.h"
#include "store/sqlite/query.h"

namespace tovik::step_config {

namespace {



// Decides whether a layer has really set a value. An empty string, array or object counts as
// unset, so an empty override cannot hide a default from a lower layer.
bool meaningful(const nlohmann::json& value) {
    if (value.is_null())
        return false;
    if (value.is_string())
        return !value.get_ref<const std::string&>().empty();
    if (value.is_array() || value.is_object())
        return !value.empty();
    // Booleans and numbers count whatever their value, so a step can turn off with false, or set
    // to 0, something the account default turns on.
    return true;
}

}  // namespace

std::optional<AiStepBinding> ai_step_skill_binding(std::string_view step_type) {
    // The rows hold views of string literals, so a returned copy stays valid for the life of the
    // program. A view of a temporary string put here would break that.
    static constexpr std::pair<records::StepType, AiStepBinding> bindings[] = {
        {records::step_types::brand_brief, {"grounded-brand-brief-builder", "grounded_writing", "Tovik Brand Brief"}},
        {records::step_types::content_plan, {"grounded-content-planner", "grounded_writing", "Tovik Content Planner"}},
        {records::step_types::marketing_drafts,
         {"grounded-marketing-content-composer", "grounded_writing", "Tovik Marketing Composer"}},
        {records::step_types::prepare_message,
         {"grounded-message-composer", "grounded_writing", "Tovik Grounded Message"}},
        {records::step_types::compose_tailored_resume,
         {"grounded-resume-tailor", "grounded_writing", "Tailored résumé"}},
        {records::step_types::compose_cover_letter,
         {"grounded-cover-letter-writer", "grounded_writing", "Cover letter"}},
        {records::step_types::request_information,
         {"missing-information-detector", "validation", "Tovik Missing Information"}},
    };
    for (const auto& [type, binding] : bindings)
        if (type == step_type)
            return binding;
    return std::nullopt;
}

// All six keys are present in the result, whatever the input holds, so null means that no usable
// limit was given, not that the limit is zero.
nlohmann::json clamp_ai_limits(const nlohmann::json& budget_policy) {
    // Gives null both for a missing key and for a policy that is not an object, so the loops below
    // need just one test.
    auto member = [&](const char* key) -> const nlohmann::json* {
        if (!budget_policy.is_object())
            return nullptr;
        auto found = budget_policy.find(key);
        return found == budget_policy.end() ? nullptr : &*found;
    };
    nlohmann::json clamped = nlohmann::json::object();
    for (const auto& [key, ceiling] : {std::pair{"maxInputTokens", 4000}, std::pair{"maxOutputTokens", 600},
                                       std::pair{"maxAttempts", 2}, std::pair{"timeoutMs", 20000}}) {
        const nlohmann::json* value = member(key);
        // The unsigned test comes first because a value above the signed 64-bit maximum would turn
        // negative in the signed read. With maxInputTokens, 9000 becomes 4000, 0 stays 0, and -1
        // or 2.0 becomes null.
        if (value && value->is_number_integer() && (value->is_number_unsigned() || value->get<std::int64_t>() >= 0))
            clamped[key] = std::min<std::uint64_t>(value->get<std::uint64_t>(), ceiling);
        else
            clamped[key] = nullptr;
    }
    for (const auto& [key, ceiling] : {std::pair{"maxRequestCostUsd", 0.05}, std::pair{"maxOperationCostUsd", 0.12}}) {
        const nlohmann::json* value = member(key);
        // Integers are accepted here too, and a negative cost becomes 0 instead of null: for
        // maxRequestCostUsd, 1 gives 0.05, 0.03 stays and -1 gives 0. Without the finite test a
        // NaN would pass through the clamp unchanged.
        if (value && value->is_number() && std::isfinite(value->get<double>()))
            clamped[key] = std::clamp(value->get<double>(), 0.0, ceiling);
        else
            clamped[key] = nullptr;
    }
    return clamped;
}

// With {"modelId": ""} in `step`, no such key in `responsibility` and {"modelId": "m"} in
// `account`, the result is "m" with "account_default". `automatic` is not tested, so a null or
// empty one is returned as it is.
std::pair<nlohmann::json, std::string> pick_layered_value(std::string_view key, const nlohmann::json& step,
                                                          const nlohmann::json& responsibility,
                                                          const nlohmann::json& account, nlohmann::json automatic) {
    // Array order is the precedence: the loop stops at the first hit.
    const std::pair<const nlohmann::json*, const char*> layers[] = {
        {&step, "step_override"}, {&responsibility, "responsibility_default"}, {&account, "account_default"}};
    for (const auto& [layer, source] : layers) {
        if (!layer->is_object())
            continue;
        auto found = layer->find(key);
        // The value is taken whole, never merged: a step object holding one key hides the other
        // keys of the same object in lower layers.
        if (found != layer->end() && meaningful(*found))
            return {*found, source};
    }
    return {std::move(automatic), "tovik_automatic"};
}

Result<nlohmann::json> load_step_execution_configuration(store::Database& connection, std::string_view worker_id,
                                                         std::string_view plan_step_id) {
    // Columns are read by position, so the indexes 0 to 18 must follow the order of the SELECT
    // below. A new column is best added at the end of both.
    auto read = [](const store::Row& row) -> Result<nlohmann::json> {
        nlohmann::json view = nlohmann::json::object();
        view["id"] = TRY(row.text(0));
        view["providerId"] = text_or_null(TRY(row.optional_text(1)));
        view["modelId"] = text_or_null(TRY(row.optional_text(2)));
        view["accessRoute"] = text_or_null(TRY(row.optional_text(3)));
        view["credentialReference"] = text_or_null(TRY(row.optional_text(4)));
        view["promptId"] = text_or_null(TRY(row.optional_text(5)));
        auto prompt_version = TRY(row.optional_integer(6));
        view["promptVersion"] = integer_or_null(prompt_version);
        view["promptCustomizationMode"] = TRY(row.text(7));
        // Unreadable JSON in one of these columns falls back to an empty value, so it does not
        // stop the rest of the configuration from loading.
        view["parameters"] = decoded_or(TRY(row.text(8)), nlohmann::json::object());
        view["budgetPolicy"] = decoded_or(TRY(row.text(9)), nlohmann::json::object());
        view["retryPolicy"] = decoded_or(TRY(row.text(10)), nlohmann::json::object());
        view["fallbackChain"] = decoded_or(TRY(row.text(11)), nlohmann::json::array());
        view["approvalPolicy"] = text_or_null(TRY(row.optional_text(12)));
        view["executionLocation"] = TRY(row.text(13));
        view["outputContractVersion"] = TRY(row.integer(14));
        view["validationStatus"] = TRY(row.text(15));
        view["validation"] = decoded_or(TRY(row.text(16)), nlohmann::json::object());
        view["skillId"] = text_or_null(TRY(row.optional_text(17)));
        view["capabilityId"] = TRY(row.text(18));
        return view;
    };
    auto view = TRY(store::query_row(
        connection,
        "SELECT id,provider_id,model_id,access_route,credential_reference,prompt_id,prompt_version,"
        "prompt_customization_mode,parameters_json,budget_policy_json,retry_policy_json,fallback_chain_json,"
        "approval_policy,execution_location,output_contract_version,validation_status,validation_json,skill_id,"
        "capability_id FROM step_execution_configurations WHERE worker_id=?1 AND plan_step_id=?2",
        read, worker_id, plan_step_id));
    // A step without a row is a success, not an error, and its empty object lets each setting fall
    // through to the lower layers.
    return view ? std::move(*view) : nlohmann::json::object();
}

Result<std::optional<nlohmann::json>> read_worker_run_plan(store::Database& connection, std::string_view worker_id,
                                                           const std::optional<std::string>& run_id) {
    struct PlanRow {
        std::optional<std::string> run_worker_id;
        std::optional<std::string> plan_version_id;
        std::optional<std::string> plan_json;
    };
    auto read = [](const store::Row& row) -> Result<PlanRow> {
        return PlanRow{TRY(row.optional_text(0)), TRY(row.optional_text(1)), TRY(row.optional_text(2))};
    };
    // The run is joined by id alone, so a run of another worker still shows up and can be refused
    // below. When no run row joins, its columns are NULL and COALESCE picks the worker's active
    // plan version.
    auto row = TRY(store::query_row(
        connection,
        "SELECT r.worker_id,COALESCE(r.plan_version_id,w.active_plan_version_id),p.plan_json FROM workers w\n"
        "         LEFT JOIN worker_runs r ON r.id=?2\n"
        "         LEFT JOIN responsibility_plan_versions p ON p.id=COALESCE(r.plan_version_id,w.active_plan_version_id)\n"
        "         WHERE w.id=?1",
        read, worker_id, run_id));
    // The WHERE clause tests only the worker, so no row means that the worker itself does not
    // exist.
    if (!row)
        return fail("This Worker's billing settings are unavailable.");
    if (row->run_worker_id && *row->run_worker_id != worker_id)
        return fail("This run belongs to another Worker.");
    // This must come before the next test, or a plan version that is named but cannot be found
    // would pass for a worker that has no plan.
    if (row->plan_version_id && !row->plan_json)
        return fail("The saved Worker plan is unavailable. Review the plan before running this step.");
    if (!row->plan_json)
        return std::optional<nlohmann::json>{};
    auto plan = store::parse_json_column(*row->plan_json);
    if (!plan)
        return fail("The saved Worker plan could not be read. Review its steps before running it again.");
    return std::optional<nlohmann::json>(std::move(*plan));
}

}  // namespace tovik::step_config
