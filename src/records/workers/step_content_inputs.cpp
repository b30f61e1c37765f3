#include "records/workers/step_content_inputs.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<SaveStepTextInput>) {
    using R = SaveStepTextInput;
    static const RecordSpec spec = make_record_spec(
        "SaveStepTextInput",
        {
            required<&R::worker_id>("workerId"),
            required<&R::plan_step_id>("planStepId"),
            required<&R::step_type>("stepType"),
            required<&R::input_mode>("inputMode"),
            optional<&R::title>("title"),
            required<&R::content>("content"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<SetStepContentModeInput>) {
    using R = SetStepContentModeInput;
    static const RecordSpec spec = make_record_spec(
        "SetStepContentModeInput",
        {
            required<&R::worker_id>("workerId"),
            required<&R::plan_step_id>("planStepId"),
            required<&R::step_type>("stepType"),
            required<&R::input_mode>("inputMode"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<ImportStepMediaUrlInput>) {
    using R = ImportStepMediaUrlInput;
    static const RecordSpec spec = make_record_spec(
        "ImportStepMediaUrlInput",
        {
            required<&R::worker_id>("workerId"),
            required<&R::plan_step_id>("planStepId"),
            required<&R::step_type>("stepType"),
            optional<&R::title>("title"),
            required<&R::page_url>("pageUrl"),
            required<&R::image_url>("imageUrl"),
        });
    return spec;
}

}  // namespace tovik::records
