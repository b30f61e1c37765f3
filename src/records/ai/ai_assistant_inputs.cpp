/*
 * Binds four AI command input structs to their JSON keys. The record_spec overload is picked by an
 * empty std::type_identity tag, so a caller can get a table without constructing a record. Each
 * overload builds its table on the first call and hands out that same object afterwards.
 */
#include "records/ai/ai_assistant_inputs.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

// provider_kind and run_id are both std::optional members but use different helpers, so the member
// type alone does not tell how a key is declared.
const RecordSpec& record_spec(std::type_identity<MarketingAiSkillInput>) {
    using R = MarketingAiSkillInput;
    // A local static is initialised once even if several threads make the first call together.
    static const RecordSpec spec = make_record_spec(
        "MarketingAiSkillInput",
        {
            required<&R::worker_id>("workerId"),
            required<&R::skill_id>("skillId"),
            required<&R::input>("input"),
            defaulted<&R::provider_kind>("providerKind"),
            optional<&R::run_id>("runId"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<NodeBuilderAiInput>) {
    using R = NodeBuilderAiInput;
    static const RecordSpec spec = make_record_spec(
        "NodeBuilderAiInput",
        {
            required<&R::description>("description"),
            defaulted<&R::available_functions>("availableFunctions"),
            optional<&R::worker_id>("workerId"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<NodeEditableFieldInput>) {
    using R = NodeEditableFieldInput;
    static const RecordSpec spec = make_record_spec(
        "NodeEditableFieldInput",
        {
            required<&R::key>("key"),
            required<&R::label>("label"),
            required<&R::field_type>("fieldType"),
            defaulted<&R::options>("options"),
            defaulted<&R::current_value>("currentValue"),
        });
    return spec;
}

// editable_fields nests NodeEditableFieldInput, which has its own table above.
const RecordSpec& record_spec(std::type_identity<NodeSettingsAiInput>) {
    using R = NodeSettingsAiInput;
    static const RecordSpec spec = make_record_spec(
        "NodeSettingsAiInput",
        {
            required<&R::instruction>("instruction"),
            required<&R::step_type>("stepType"),
            defaulted<&R::editable_fields>("editableFields"),
            optional<&R::worker_id>("workerId"),
        });
    return spec;
}

}  // namespace tovik::records
