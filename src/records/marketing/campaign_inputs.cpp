/*
 * Describes the campaign command inputs to the record engine: each overload pairs member pointers
 * with camelCase JSON keys. The empty type_identity argument picks the overload, so a table can be
 * had without an instance of the struct. Each table is a function-local static, built on the first
 * call and shared by reference afterwards.
 */
#include "records/marketing/campaign_inputs.h"

#include "records/engine/json_forms.h"
#include "records/engine/usize_kind.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<SaveCampaignBlueprintInput>) {
    using R = SaveCampaignBlueprintInput;
    // `base` nests a record whose keys come from the CampaignEditBase overload, so a change there
    // also changes what a blueprint save takes.
    static const RecordSpec spec = make_record_spec(
        "SaveCampaignBlueprintInput",
        {
            optional<&R::id>("id"),
            optional<&R::base>("base"),
            required<&R::name>("name"),
            required<&R::status>("status"),
            required<&R::creation_mode>("creationMode"),
            required<&R::definition>("definition"),
            optional<&R::external_kind>("externalKind"),
            optional<&R::external_id>("externalId"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<RunCampaignNowInput>) {
    using R = RunCampaignNowInput;
    static const RecordSpec spec = make_record_spec(
        "RunCampaignNowInput",
        {
            required<&R::id>("id"),
            optional<&R::request_id>("requestId"),
            optional<&R::slot_id>("slotId"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<CampaignHistoryPage>) {
    using R = CampaignHistoryPage;
    static const RecordSpec spec = make_record_spec(
        "CampaignHistoryPage", {optional<&R::through>("through"), optional<&R::size>("size")});
    return spec;
}

const RecordSpec& record_spec(std::type_identity<SetCampaignOccurrenceCreativeInput>) {
    using R = SetCampaignOccurrenceCreativeInput;
    // Only `artifactId` may be missing; `mediaType` is required even when the creative is being
    // taken away.
    static const RecordSpec spec = make_record_spec(
        "SetCampaignOccurrenceCreativeInput",
        {
            required<&R::occurrence_id>("occurrenceId"),
            optional<&R::artifact_id>("artifactId"),
            required<&R::media_type>("mediaType"),
        });
    return spec;
}

}  // namespace tovik::records
