#include "grounding/proposals/node_proposals.h"

#include <algorithm>
#include <array>
#include <set>

#include <nlohmann/json.hpp>

#include "grounding/proposals/description_check.h"
#include "grounding/proposals/proposal_fields.h"
#include "grounding/proposals/proposal_request.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/connection.h"
#include "support/text.h"

namespace tovik::grounding::proposals {

namespace {

using nlohmann::json;

// The node functions a proposal may choose from, in the order they are offered.
constexpr std::array<std::string_view, 10> k_node_functions = {
    "open_page", "click",        "enter_text",    "wait",               "scroll",
    "check_session", "extract_text", "extract_links", "capture_screenshot", "save_result"};

constexpr std::array<std::string_view, 7> k_editable_field_types = {"url",    "text",    "chips",      "number",
                                                                    "choice", "boolean", "multiChoice"};

constexpr ProposalLimits k_node_limits{.max_input_tokens = 1200, .max_output_tokens = 400, .max_cost_usd = 0.02};
constexpr ProposalLimits k_settings_limits{.max_input_tokens = 1800, .max_output_tokens = 500, .max_cost_usd = 0.02};

Result<records::AiSkillResult> run_proposal(records::AiSkillRequest request,
                                            const ai::execution::AiExecutionServices& services) {
    store::Database connection = TRY(store::open_database());
    return ai::execution::run_ai_execution(connection, std::move(request), std::nullopt, services);
}

bool has_editable_field_type(const records::NodeEditableFieldInput& field) {
    return std::ranges::find(k_editable_field_types, std::string_view(field.field_type)) != k_editable_field_types.end();
}

}  // namespace

Result<records::AiSkillResult> propose_node_from_description(const records::NodeBuilderAiInput& input,
                                                             const ai::execution::AiExecutionServices& services) {
    const std::string description = TRY(validate_node_description(input.description));
    json available = json::array();
    for (std::string_view function : k_node_functions)
        if (std::ranges::find(input.available_functions, function) != input.available_functions.end())
            available.push_back(function);
    if (available.empty())
        return fail("No supported node functions are available for this task.");

    json skill_input = {{"description", description}, {"available_functions", available}};
    records::AiSkillResult result = TRY(run_proposal(
        proposal_request("node-configuration-planner", std::move(skill_input), k_node_limits, input.worker_id,
                         "node-builder", "node_builder"),
        services));
    // The coordinator has recorded the call by now; a refused proposal leaves that record.
    if (result.output.is_object())
        if (auto function = result.output.find("function_type"); function != result.output.end() && function->is_string())
            if (std::ranges::find(available, *function) == available.end())
                return fail("Tovik proposed a function that is not available for this task.");
    return result;
}

Result<records::AiSkillResult> propose_node_settings_changes(const records::NodeSettingsAiInput& input,
                                                             const ai::execution::AiExecutionServices& services) {
    const std::string instruction = TRY(validate_node_description(input.instruction));
    if (input.editable_fields.empty() || input.editable_fields.size() > 30)
        return fail("This node does not expose a safe set of editable fields.");
    std::set<std::string> keys;
    json fields = json::array();
    for (const records::NodeEditableFieldInput& field : input.editable_fields) {
        // Keys are compared as given: "a" and "a " are two fields, though a blank key is none.
        if (support::trim_white_space(field.key).empty() || !has_editable_field_type(field) ||
            !keys.insert(field.key).second)
            return fail("This node contains an unsupported editable field.");
        fields.push_back(records::to_value(field));
    }

    json skill_input = {{"instruction", instruction}, {"step_type", input.step_type}, {"editable_fields", fields}};
    records::AiSkillResult result = TRY(run_proposal(
        proposal_request("node-settings-editor", std::move(skill_input), k_settings_limits, input.worker_id,
                         "node-editor", "node_editor"),
        services));
    if (result.output.is_object())
        if (auto changes = result.output.find("changes"); changes != result.output.end() && changes->is_array())
            if (has_change_outside_editable_fields(*changes, keys))
                return fail("Tovik proposed a change outside this node's editable fields.");
    return result;
}

}  // namespace tovik::grounding::proposals
