/*
 * Ties the JSON keys of a publication request to its members in one shared spec, where versions is
 * the one optional key, so code using the record must handle it being empty.
 */
#include "records/marketing/marketing_publication_input.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<ScheduleMarketingPublicationInput>) {
    using R = ScheduleMarketingPublicationInput;
    static const RecordSpec spec = make_record_spec(
        "ScheduleMarketingPublicationInput",
        {
            optional<&R::versions>("versions"),
            required<&R::draft_id>("draftId"),
            required<&R::connection_id>("connectionId"),
            required<&R::scheduled_for>("scheduledFor"),
        });
    return spec;
}

}  // namespace tovik::records
