/*
 * Ties the JSON keys of a draft prepared without a provider to the fields of its record; variables
 * alone is defaulted and stays null when the key is absent.
 */
#include "records/grounding/message_draft_inputs.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<DeterministicMessageDraftInput>) {
    using R = DeterministicMessageDraftInput;
    static const RecordSpec spec = make_record_spec(
        "DeterministicMessageDraftInput",
        {
            required<&R::draft>("draft"),
            required<&R::strategy>("strategy"),
            required<&R::message>("message"),
            defaulted<&R::variables>("variables"),
        });
    return spec;
}

}  // namespace tovik::records
