#include "records/ai/ai_provider_inputs.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<GoogleConfigurationInput>) {
    using R = GoogleConfigurationInput;
    static const RecordSpec spec = make_record_spec(
        "GoogleConfigurationInput",
        {
            optional<&R::id>("id"),
            optional<&R::display_name>("displayName"),
            required<&R::api_key>("apiKey"),
            optional<&R::expected_revision>("expectedRevision"),
            optional<&R::image_model>("imageModel"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<AiInspectorFilters>) {
    using R = AiInspectorFilters;
    static const RecordSpec spec = make_record_spec(
        "AiInspectorFilters",
        {
            optional<&R::search>("search"),
            optional<&R::skill>("skill"),
            optional<&R::provider>("provider"),
            optional<&R::model>("model"),
            optional<&R::outcome>("outcome"),
            optional<&R::mode>("mode"),
            optional<&R::validation_failure>("validationFailure"),
            optional<&R::policy_failure>("policyFailure"),
            optional<&R::offset>("offset"),
            optional<&R::limit>("limit"),
        });
    return spec;
}

}  // namespace tovik::records
