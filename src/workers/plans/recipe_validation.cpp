#include "workers/plans/recipe_validation.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "records/engine/json_forms.h"
#include "steps/action_contracts.h"
#include "steps/task_capabilities.h"
#include "support/text.h"
#include "support/text_lists.h"

namespace tovik::workers {

namespace {

template <class Record>
const Record* find_by_id(const std::vector<Record>& records, std::string_view id) {
    auto found = std::ranges::find_if(records, [&](const Record& record) { return record.id == id; });
    return found == records.end() ? nullptr : &*found;
}

struct Catalogues {
    std::vector<records::StepCapability> capabilities = steps::list_task_capabilities();
    std::vector<records::ActionContract> contracts = steps::list_action_contracts();
};

// The approval a stage actually asks for: its capability policy's mode, else its own
// policy, else asking every time.
std::string_view effective_approval(const records::RecipeStage& stage) {
    if (stage.capability_policy)
        return stage.capability_policy->approval_mode;
    if (stage.approval_policy)
        return *stage.approval_policy;
    return "ask_every_time";
}

Result<> check_contract(const records::RecipeStage& stage, const records::ActionContract& contract,
                        std::unordered_set<std::string>& configured) {
    if (!configured.insert(contract.id).second)
        return fail(contract.name + " is already configured");
    if (std::ranges::find(contract.required_capabilities, stage.capability_id) == contract.required_capabilities.end())
        return fail(stage.summary + " does not satisfy its action contract");
    for (const std::string& other : contract.mutually_exclusive_with)
        if (configured.contains(other))
            return fail(contract.name + " conflicts with another configured action");
    if (contract.permanently_requires_approval &&
        !support::contains({"always_ask", "ask_every_time"}, effective_approval(stage)))
        return fail(contract.name + " must always ask for approval");
    if (stage.message_strategy && !contract.supports_message_strategy)
        return fail(contract.name + " does not accept a message-generation strategy");
    return {};
}

Result<> check_activation(const records::TaskRecipe& recipe, const records::RecipeStage& stage,
                          const records::StepCapability& capability) {
    if (capability.availability_state == "planned")
        return fail(capability.name + " is planned and cannot be activated yet");
    if (capability.availability_state == "requires_setup") {
        bool configured = stage.implementation.is_object() && stage.implementation.contains("configured") &&
                          stage.implementation["configured"] == true;
        if (recipe.connections.empty() || !configured)
            return fail(capability.name + " needs a connected service and completed setup before activation");
    }
    if (capability.has_external_side_effects) {
        std::string_view approval = stage.approval_policy ? std::string_view(*stage.approval_policy)
                                                          : std::string_view(capability.approval_behavior);
        if (approval == "none")
            return fail(capability.name + " needs an approval policy");
    }
    return {};
}

Result<> check_stage(const records::TaskRecipe& recipe, const records::RecipeStage& stage, RecipeUse use,
                     const Catalogues& catalogues, std::unordered_set<std::string>& stage_ids,
                     std::unordered_set<std::string>& contract_ids) {
    if (support::is_blank(stage.id) || !stage_ids.insert(stage.id).second)
        return fail("Every responsibility stage needs a unique stable id");
    const records::StepCapability* capability = find_by_id(catalogues.capabilities, stage.capability_id);
    if (!capability)
        return fail("Unknown capability: " + stage.capability_id);
    if (support::is_blank(stage.summary))
        return fail("Every responsibility stage needs a readable summary");
    if (stage.action_contract_id) {
        const records::ActionContract* contract = find_by_id(catalogues.contracts, *stage.action_contract_id);
        if (!contract)
            return fail("Unknown action contract: " + *stage.action_contract_id);
        TRY(check_contract(stage, *contract, contract_ids));
    }
    if (stage.capability_policy) {
        const records::CapabilityPolicy& policy = *stage.capability_policy;
        if (!support::contains({"automatic", "ask_every_time", "automatic_within_rules"}, policy.approval_mode))
            return fail("Choose a supported capability policy");
        bool automatic = policy.approval_mode == "automatic" || policy.approval_mode == "automatic_within_rules";
        if (capability->has_external_side_effects && automatic && (!policy.rules.is_object() || policy.rules.empty()))
            return fail(capability->name +
                        " needs explicit automatic-action rules for its account, recipients, and allowed content.");
    }
    if (stage.message_strategy) {
        const std::string& strategy = stage.message_strategy->strategy;
        if (strategy == "ai_generated") {
            if (!stage.action_contract_id ||
                !support::contains({"ask_seller", "send_message", "prepare_message"}, *stage.action_contract_id))
                return fail("AI-generated messages require a compatible message-preparation action");
        } else if (strategy != "fixed_message" && strategy != "template_adaptation") {
            return fail("Choose a supported message-generation strategy");
        }
    }
    if (stage.execution_pipeline) {
        const records::ExecutionPipeline& pipeline = *stage.execution_pipeline;
        if (support::is_blank(pipeline.generate) || support::is_blank(pipeline.validate) ||
            support::is_blank(pipeline.execute) || support::is_blank(pipeline.observe) ||
            support::is_blank(pipeline.continue_with))
            return fail("Every action pipeline needs generate, validate, execute, observe, and continue contracts");
    }
    if (use == RecipeUse::activate)
        TRY(check_activation(recipe, stage, *capability));
    return {};
}

}  // namespace

Result<records::TaskRecipe> validate_task_recipe(std::string_view recipe_json, RecipeUse use) {
    auto read = records::read_from_text<records::TaskRecipe>(recipe_json);
    if (!read)
        return fail("Task recipe is invalid: " + read.error());
    records::TaskRecipe recipe = std::move(*read);
    if (recipe.version != 1)
        return fail("This task recipe version is not supported");
    if (support::is_blank(recipe.name) || support::is_blank(recipe.purpose))
        return fail("The task recipe needs a name and purpose");
    if (recipe.stages.empty())
        return fail("Add at least one part to this responsibility");
    if (!support::contains({"always_ask", "ask_over_limits", "never_automatic", "preapproved_rules"},
                           recipe.approval_policy))
        return fail("Choose a supported approval policy");
    const Catalogues catalogues;
    std::unordered_set<std::string> stage_ids;
    std::unordered_set<std::string> contract_ids;
    for (const records::RecipeStage& stage : recipe.stages)
        TRY(check_stage(recipe, stage, use, catalogues, stage_ids, contract_ids));
    if (recipe.configuration_state &&
        !support::contains({"draft", "ready", "learning", "fully_configured"}, *recipe.configuration_state))
        return fail("Choose a supported responsibility configuration state");
    std::unordered_set<std::string> phase_ids;
    for (const records::ResponsibilityPhase& phase : recipe.phases) {
        if (support::is_blank(phase.id) || support::is_blank(phase.title) || support::is_blank(phase.summary) ||
            !phase_ids.insert(phase.id).second)
            return fail("Every responsibility phase needs a unique id, title, and summary");
        for (const std::string& stage_id : phase.stage_ids)
            if (!stage_ids.contains(stage_id))
                return fail(phase.title + " refers to an unknown internal action");
    }
    if (use == RecipeUse::activate && recipe.availability_state == "planned")
        return fail("This responsibility includes planned capabilities and cannot be activated yet");
    return recipe;
}

}  // namespace tovik::workers
