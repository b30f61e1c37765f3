/*
 * Gives the AI request log its JSON form: one table for a logged request and one for the page that
 * carries a list of them. The page table refers to the entries only as items, so a change to a log
 * line is made in the entry table alone. Both are built once, on first use.
 */
#include "records/ai/ai_inspector_records.h"

#include "records/engine/amount_fields.h"
#include "records/engine/json_forms.h"

namespace tovik::records {

// Six keys are optional: the validation outcome, the duration, the two costs, the blocked policy
// layer and the error category. The rest are required, so a request that failed early still has to
// supply values such as modelId and retryCount.
const RecordSpec& record_spec(std::type_identity<AiRequestLogEntry>) {
    using R = AiRequestLogEntry;
    // The costs go through optional_amount for the sake of non-finite values: 0.02 is written as a
    // number, infinity as null. costUnknown is an entry of its own and is not worked out from a
    // missing cost, so the code that fills the record must keep them in step. costReceipt is
    // required but may hold null.
    static const RecordSpec spec = make_record_spec("AiRequestLogEntry",
                                                    {
                                                        required<&R::id>("id"),
                                                        required<&R::timestamp>("timestamp"),
                                                        required<&R::skill_id>("skillId"),
                                                        required<&R::skill_version>("skillVersion"),
                                                        required<&R::prompt_id>("promptId"),
                                                        required<&R::prompt_version>("promptVersion"),
                                                        required<&R::provider_id>("providerId"),
                                                        required<&R::model_id>("modelId"),
                                                        required<&R::routing_reason>("routingReason"),
                                                        required<&R::status>("status"),
                                                        optional<&R::validation_outcome>("validationOutcome"),
                                                        required<&R::retry_count>("retryCount"),
                                                        optional<&R::duration_ms>("durationMs"),
                                                        optional_amount<&R::estimated_cost_usd>("estimatedCostUsd"),
                                                        optional_amount<&R::actual_cost_usd>("actualCostUsd"),
                                                        required<&R::cost_unknown>("costUnknown"),
                                                        required<&R::cost_receipt>("costReceipt"),
                                                        required<&R::provider_attempt_count>("providerAttemptCount"),
                                                        optional<&R::blocked_policy_layer>("blockedPolicyLayer"),
                                                        optional<&R::error_category>("errorCategory"),
                                                        required<&R::has_replay>("hasReplay"),
                                                        required<&R::request_mode>("requestMode"),
                                                    });
    return spec;
}

// The end of the log is marked by next_offset having no value, not by 0 or by an empty items list.
// A reader should therefore test whether the offset is there, and pass it on as the start of the
// next page.
const RecordSpec& record_spec(std::type_identity<AiInspectorRequestPage>) {
    using R = AiInspectorRequestPage;
    static const RecordSpec spec = make_record_spec("AiInspectorRequestPage",
                                                    {
                                                        required<&R::items>("items"),
                                                        optional<&R::next_offset>("nextOffset"),
                                                    });
    return spec;
}

}  // namespace tovik::records
