#include "records/ai/ai_skill_result.h"

#include "records/engine/amount_fields.h"
#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<AiRoutingDecision>) {
    using R = AiRoutingDecision;
    static const RecordSpec spec = make_record_spec(
        "AiRoutingDecision", {
                                 required<&R::provider_id>("providerId"),
                                 required<&R::model_id>("modelId"),
                                 required<&R::requested_capability>("requestedCapability"),
                                 required<&R::reason>("reason"),
                                 required<&R::fallback_used>("fallbackUsed"),
                             });
    return spec;
}

const EnumSpec& enum_spec(std::type_identity<AiValidationOutcome>) {
    static const EnumSpec spec{"AiValidationOutcome",
                               {"valid", "valid_requires_approval", "missing_information", "retryable_invalid",
                                "permanently_invalid", "disallowed", "provider_unavailable"}};
    return spec;
}

const RecordSpec& record_spec(std::type_identity<AiValidationIssue>) {
    using R = AiValidationIssue;
    static const RecordSpec spec = make_record_spec("AiValidationIssue", {
                                                                             required<&R::category>("category"),
                                                                             required<&R::path>("path"),
                                                                             required<&R::message>("message"),
                                                                             required<&R::retryable>("retryable"),
                                                                         });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<AiValidationResult>) {
    using R = AiValidationResult;
    static const RecordSpec spec =
        make_record_spec("AiValidationResult", {
                                                   required<&R::outcome>("outcome"),
                                                   required<&R::issues>("issues"),
                                                   required<&R::human_review_required>("humanReviewRequired"),
                                               });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<AiOperationObservability>) {
    using R = AiOperationObservability;
    static const RecordSpec spec = make_record_spec(
        "AiOperationObservability",
        {
            required<&R::operation_id>("operationId"),
            optional<&R::acceptance_session_id>("acceptanceSessionId"),
            required<&R::input_token_estimate>("inputTokenEstimate"),
            required<&R::configured_max_output_tokens>("configuredMaxOutputTokens"),
            optional_amount<&R::request_cost_ceiling_usd>("requestCostCeilingUsd"),
            optional_amount<&R::operation_cost_ceiling_usd>("operationCostCeilingUsd"),
            optional_amount<&R::run_budget_remaining_before_usd>("runBudgetRemainingBeforeUsd"),
            optional_amount<&R::run_budget_remaining_after_usd>("runBudgetRemainingAfterUsd"),
            optional_amount<&R::acceptance_budget_remaining_before_usd>("acceptanceBudgetRemainingBeforeUsd"),
            optional_amount<&R::acceptance_budget_remaining_after_usd>("acceptanceBudgetRemainingAfterUsd"),
            required<&R::provider_attempt_count>("providerAttemptCount"),
            required<&R::retry_reasons>("retryReasons"),
            required<&R::timeout_outcome>("timeoutOutcome"),
            required<&R::cancellation_outcome>("cancellationOutcome"),
            required<&R::cost_unknown>("costUnknown"),
            optional<&R::blocked_policy_layer>("blockedPolicyLayer"),
            required<&R::omitted_context_ids>("omittedContextIds"),
            required_amount<&R::accounted_cost_usd>("accountedCostUsd"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<AiSkillResult>) {
    using R = AiSkillResult;
    static const RecordSpec spec = make_record_spec("AiSkillResult",
                                                    {
                                                        required<&R::request_id>("requestId"),
                                                        required<&R::status>("status"),
                                                        required<&R::skill_id>("skillId"),
                                                        required<&R::skill_version>("skillVersion"),
                                                        required<&R::prompt_id>("promptId"),
                                                        required<&R::prompt_version>("promptVersion"),
                                                        required<&R::routing>("routing"),
                                                        required<&R::assembled_context>("assembledContext"),
                                                        defaulted<&R::output>("output"),
                                                        required<&R::validation>("validation"),
                                                        required<&R::usage>("usage"),
                                                        required<&R::latency_ms>("latencyMs"),
                                                        required<&R::retry_count>("retryCount"),
                                                        optional<&R::error_category>("errorCategory"),
                                                        required<&R::fallback_used>("fallbackUsed"),
                                                        required<&R::observability>("observability"),
                                                    });
    return spec;
}

}  // namespace tovik::records
