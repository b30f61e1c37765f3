/*
 * Ties the JSON keys of four marketing command inputs to their struct members. Each overload is
 * picked by an empty std::type_identity tag, so a spec can be fetched without holding a record.
 * Leaving out the unknown-key argument of make_record_spec is what gives these specs their lenient
 * reading.
 */
#include "records/marketing/marketing_inputs.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<ScheduleMarketingHandoffInput>) {
    using R = ScheduleMarketingHandoffInput;
    // A function-local static is built on the first call, once even when threads race for it, and
    // later calls return the same object.
    static const RecordSpec spec = make_record_spec(
        "ScheduleMarketingHandoffInput",
        {
            required<&R::draft_id>("draftId"),
            required<&R::scheduled_for>("scheduledFor"),
            optional<&R::versions>("versions"),
            optional<&R::request_id>("requestId"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<MarketingDraftDeliveryInput>) {
    using R = MarketingDraftDeliveryInput;
    static const RecordSpec spec = make_record_spec(
        "MarketingDraftDeliveryInput",
        {
            required<&R::id>("id"),
            optional<&R::intended_destination>("intendedDestination"),
            optional<&R::intended_time>("intendedTime"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<ConfirmFactInput>) {
    using R = ConfirmFactInput;
    static const RecordSpec spec = make_record_spec(
        "ConfirmFactInput", {required<&R::worker_id>("workerId"), required<&R::statement>("statement")});
    return spec;
}

const RecordSpec& record_spec(std::type_identity<MarketingProfileInput>) {
    using R = MarketingProfileInput;
    // A JSON null counts as a cadence but means no brand context, which is why one is required and
    // the other defaulted.
    static const RecordSpec spec = make_record_spec(
        "MarketingProfileInput",
        {
            required<&R::worker_id>("workerId"),
            required<&R::goal>("goal"),
            required<&R::audience>("audience"),
            defaulted<&R::formats>("formats"),
            required<&R::cadence>("cadence"),
            defaulted<&R::approval_policy>("approvalPolicy"),
            defaulted<&R::brand_context>("brandContext"),
        });
    return spec;
}

}  // namespace tovik::records
