#include "records/ai/ai_policy_records.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<AiPolicyLimitLayer>) {
    using R = AiPolicyLimitLayer;
    static const RecordSpec spec = make_record_spec(
        "AiPolicyLimitLayer",
        {
            required<&R::scope_type>("scopeType"),
            optional<&R::scope_id>("scopeId"),
            optional<&R::max_cost_usd>("maxCostUsd"),
            optional<&R::max_requests>("maxRequests"),
            optional<&R::max_retries>("maxRetries"),
            optional<&R::max_tokens>("maxTokens"),
            optional<&R::max_input_tokens>("maxInputTokens"),
            optional<&R::max_output_tokens>("maxOutputTokens"),
            optional<&R::max_request_cost_usd>("maxRequestCostUsd"),
            optional<&R::max_operation_cost_usd>("maxOperationCostUsd"),
            optional<&R::max_run_cost_usd>("maxRunCostUsd"),
            optional<&R::max_acceptance_session_cost_usd>("maxAcceptanceSessionCostUsd"),
            optional<&R::timeout_ms>("timeoutMs"),
            optional<&R::max_latency_ms>("maxLatencyMs"),
            defaulted<&R::allowed_providers>("allowedProviders"),
            defaulted<&R::allowed_models>("allowedModels"),
            defaulted<&R::allowed_capabilities>("allowedCapabilities"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<AiPolicy>) {
    using R = AiPolicy;
    // The object form may leave out any key, but the array form is the policy's nineteen
    // values: a shorter one fails, defaulted fields at its end included.
    static const RecordSpec spec = make_record_spec(
        "AiPolicy",
        {
            optional<&R::max_cost_usd>("maxCostUsd"),
            optional<&R::max_requests>("maxRequests"),
            optional<&R::max_retries>("maxRetries"),
            optional<&R::max_tokens>("maxTokens"),
            optional<&R::max_input_tokens>("maxInputTokens"),
            optional<&R::max_output_tokens>("maxOutputTokens"),
            optional<&R::max_request_cost_usd>("maxRequestCostUsd"),
            optional<&R::max_operation_cost_usd>("maxOperationCostUsd"),
            optional<&R::max_run_cost_usd>("maxRunCostUsd"),
            optional<&R::max_acceptance_session_cost_usd>("maxAcceptanceSessionCostUsd"),
            optional<&R::timeout_ms>("timeoutMs"),
            optional<&R::max_latency_ms>("maxLatencyMs"),
            defaulted<&R::allowed_providers>("allowedProviders"),
            defaulted<&R::allowed_models>("allowedModels"),
            defaulted<&R::allowed_capabilities>("allowedCapabilities"),
            optional<&R::generation_allowed>("generationAllowed"),
            optional<&R::human_review_required>("humanReviewRequired"),
            optional<&R::automatic_execution>("automaticExecution"),
            defaulted<&R::limit_layers>("limitLayers"),
        },
        UnknownKeys::skip, RecordNaming::record, ArrayForm::every_element);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<AiModelSelection>) {
    using R = AiModelSelection;
    static const RecordSpec spec = make_record_spec(
        "AiModelSelection",
        {
            optional<&R::stage_override>("stageOverride"),
            optional<&R::task_override>("taskOverride"),
            optional<&R::capability_account_default>("capabilityAccountDefault"),
            optional<&R::general_account_default>("generalAccountDefault"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<LimitedSpending>) {
    static const RecordSpec spec = make_record_spec(
        "SpendingLimit::Limited", {required<&LimitedSpending::amount>("amount")}, UnknownKeys::skip,
        RecordNaming::variant);
    return spec;
}

const TaggedSpec& tagged_spec(std::type_identity<SpendingLimit>) {
    static const TaggedSpec spec{
        "SpendingLimit",
        "mode",
        {{"unlimited", nullptr}, {"limited", &record_spec(std::type_identity<LimitedSpending>{})}}};
    return spec;
}

}  // namespace tovik::records
