/*
 * Holds the key tables for saving a step's execution configuration, an execution default and a
 * text-model connection. An entry pairs a member pointer with a key string: the compiler catches a
 * renamed member, but a changed key string compiles and silently changes the accepted JSON. The
 * tables describe keys one at a time and express no rule between two keys, so such rules belong to
 * the commands.
 */
#include "records/ai/ai_configuration_inputs.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

// The four JSON members are all required here, while the provider, model, prompt and approval
// choices may be absent.
const RecordSpec& record_spec(std::type_identity<SaveStepConfigurationInput>) {
    using R = SaveStepConfigurationInput;
    static const RecordSpec spec = make_record_spec(
        "SaveStepConfigurationInput",
        {
            required<&R::worker_id>("workerId"),
            required<&R::plan_step_id>("planStepId"),
            required<&R::step_type>("stepType"),
            required<&R::capability_id>("capabilityId"),
            optional<&R::skill_id>("skillId"),
            optional<&R::provider_id>("providerId"),
            optional<&R::model_id>("modelId"),
            optional<&R::access_route>("accessRoute"),
            optional<&R::credential_reference>("credentialReference"),
            optional<&R::prompt_id>("promptId"),
            optional<&R::prompt_version>("promptVersion"),
            optional<&R::prompt_customization_mode>("promptCustomizationMode"),
            required<&R::parameters>("parameters"),
            required<&R::budget_policy>("budgetPolicy"),
            required<&R::retry_policy>("retryPolicy"),
            required<&R::fallback_chain>("fallbackChain"),
            optional<&R::approval_policy>("approvalPolicy"),
        });
    return spec;
}

// Close to the step table but not a subset of it: the scope keys are added, and there is no retry
// or approval policy. scope_id is optional whatever scope_type says.
const RecordSpec& record_spec(std::type_identity<SaveExecutionDefaultInput>) {
    using R = SaveExecutionDefaultInput;
    static const RecordSpec spec = make_record_spec(
        "SaveExecutionDefaultInput",
        {
            required<&R::scope_type>("scopeType"),
            optional<&R::scope_id>("scopeId"),
            required<&R::capability_id>("capabilityId"),
            optional<&R::provider_id>("providerId"),
            optional<&R::model_id>("modelId"),
            optional<&R::access_route>("accessRoute"),
            optional<&R::credential_reference>("credentialReference"),
            optional<&R::prompt_id>("promptId"),
            optional<&R::prompt_version>("promptVersion"),
            required<&R::parameters>("parameters"),
            required<&R::budget_policy>("budgetPolicy"),
            required<&R::fallback_chain>("fallbackChain"),
        });
    return spec;
}

// Only apiKey is required. An input of {"apiKey": "k"} fills api_key and leaves the other four
// members without a value.
const RecordSpec& record_spec(std::type_identity<TextConfigurationInput>) {
    using R = TextConfigurationInput;
    static const RecordSpec spec = make_record_spec(
        "TextConfigurationInput",
        {
            optional<&R::id>("id"),
            optional<&R::display_name>("displayName"),
            required<&R::api_key>("apiKey"),
            optional<&R::expected_revision>("expectedRevision"),
            optional<&R::general_model>("generalModel"),
        });
    return spec;
}

}  // namespace tovik::records
