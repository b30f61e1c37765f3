#include "records/ai/ai_usage.h"

#include "records/engine/amount_fields.h"
#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<AiUsage>) {
    using R = AiUsage;
    static const RecordSpec spec = make_record_spec(
        "AiUsage", {
                       optional<&R::input_tokens>("inputTokens"),
                       optional<&R::output_tokens>("outputTokens"),
                       optional<&R::cached_tokens>("cachedTokens"),
                       optional<&R::images>("images"),
                       optional_amount<&R::audio_seconds>("audioSeconds"),
                       optional_amount<&R::video_seconds>("videoSeconds"),
                       optional<&R::embeddings>("embeddings"),
                       required<&R::requests>("requests"),
                       optional_amount<&R::estimated_cost_usd>("estimatedCostUsd"),
                       optional_amount<&R::actual_cost_usd>("actualCostUsd"),
                       required<&R::cost_unknown>("costUnknown"),
                   });
    return spec;
}

}  // namespace tovik::records
