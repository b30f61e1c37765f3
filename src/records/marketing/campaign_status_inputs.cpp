/*
 * Holds the key tables for a status change and for the edit base that a blueprint save carries.
 */
#include "records/marketing/campaign_status_inputs.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<SetCampaignStatusInput>) {
    using R = SetCampaignStatusInput;
    static const RecordSpec spec = make_record_spec(
        "SetCampaignStatusInput", {required<&R::id>("id"), required<&R::status>("status")});
    return spec;
}

const RecordSpec& record_spec(std::type_identity<CampaignEditBase>) {
    using R = CampaignEditBase;
    // All three keys are required: a save either sends the whole base or leaves out the object.
    static const RecordSpec spec = make_record_spec(
        "CampaignEditBase",
        {required<&R::version_id>("versionId"), required<&R::status>("status"),
         required<&R::name>("name")});
    return spec;
}

}  // namespace tovik::records
