/*
 * Ties the members of two message records to their JSON keys. The `std::type_identity` argument
 * carries no data and only selects the overload; each spec is built on the first call and the same
 * object is returned afterwards.
 */
#include "records/grounded_message_inputs.h"

#include "records/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<EditMessageDraftInput>) {
    using R = EditMessageDraftInput;
    static const RecordSpec spec = make_record_spec(
        "EditMessageDraftInput",
        {
            required<&R::draft_id>("draftId"),
            required<&R::message_body>("messageBody"),
            optional<&R::subject>("subject"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<MessageSendRequestResult>) {
    using R = MessageSendRequestResult;
    // `destination_url` is the one `std::optional` member, hence the one declared with `optional`.
    static const RecordSpec spec = make_record_spec(
        "MessageSendRequestResult",
        {
            required<&R::mode>("mode"),
            required<&R::message>("message"),
            optional<&R::destination_url>("destinationUrl"),
            required<&R::message_body>("messageBody"),
        });
    return spec;
}

}  // namespace tovik::records
