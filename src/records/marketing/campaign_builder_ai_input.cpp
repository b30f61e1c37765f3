/*
 * Builds one table on first use, pairing each JSON key of a campaign proposal request with the
 * struct member that holds its value, and returns it by reference.
 */
#include "records/marketing/campaign_builder_ai_input.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<CampaignBuilderAiInput>) {
    using R = CampaignBuilderAiInput;
    static const RecordSpec spec = make_record_spec(
        "CampaignBuilderAiInput",
        {
            required<&R::description>("description"),
            optional<&R::worker_id>("workerId"),
            defaulted<&R::available_tasks>("availableTasks"),
        });
    return spec;
}

}  // namespace tovik::records
