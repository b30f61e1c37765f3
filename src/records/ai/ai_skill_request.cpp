#include "records/ai/ai_skill_request.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<AiContextItem>) {
    using R = AiContextItem;
    static const RecordSpec spec = make_record_spec(
        "AiContextItem",
        {
            required<&R::id>("id"),
            required<&R::category>("category"),
            required<&R::value>("value"),
            required<&R::provenance>("provenance"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<AiSkillRequest>) {
    using R = AiSkillRequest;
    static const RecordSpec spec = make_record_spec(
        "AiSkillRequest",
        {
            required<&R::skill_id>("skillId"),
            required<&R::input>("input"),
            defaulted<&R::context>("context"),
            defaulted<&R::model_selection>("modelSelection"),
            defaulted<&R::policy>("policy"),
            optional<&R::provider_kind>("providerKind"),
            optional<&R::fixture_id>("fixtureId"),
            optional<&R::responsibility_id>("responsibilityId"),
            optional<&R::recipe_id>("recipeId"),
            optional<&R::recipe_version>("recipeVersion"),
            optional<&R::task_id>("taskId"),
            optional<&R::run_id>("runId"),
            optional<&R::stage_id>("stageId"),
            optional<&R::operation_id>("operationId"),
            optional<&R::acceptance_session_id>("acceptanceSessionId"),
        });
    return spec;
}

}  // namespace tovik::records
