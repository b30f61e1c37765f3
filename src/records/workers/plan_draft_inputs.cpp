/*
 * Describes what the plan editor sends, with one table for saving or activating a draft and one
 * for building a custom step into it. Both reuse the stored plan's step and connection records, so
 * a change to those also changes what the editor may send.
 */
#include "records/workers/plan_draft_inputs.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<SavePlanDraftInput>) {
    using R = SavePlanDraftInput;
    // `steps` must be given even when the plan is empty. `connections` may be left out, and as its
    // member is an optional list, that stays distinct from sending an empty one.
    static const RecordSpec spec = make_record_spec(
        "SavePlanDraftInput",
        {
            required<&R::worker_id>("workerId"),
            required<&R::draft_version_id>("draftVersionId"),
            required<&R::steps>("steps"),
            defaulted<&R::workstreams>("workstreams"),
            defaulted<&R::connections>("connections"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<BuildCustomPlanStepInput>) {
    using R = BuildCustomPlanStepInput;
    // A `timingPolicy` left out stays unset here, unlike in a stored plan step, where the step's
    // own table fills in the default policy.
    static const RecordSpec spec = make_record_spec(
        "BuildCustomPlanStepInput",
        {
            required<&R::worker_id>("workerId"),
            required<&R::draft_version_id>("draftVersionId"),
            optional<&R::after_step_id>("afterStepId"),
            required<&R::current_steps>("currentSteps"),
            optional<&R::current_connections>("currentConnections"),
            required<&R::builder_mode>("builderMode"),
            defaulted<&R::node_kind>("nodeKind"),
            required<&R::node_type>("nodeType"),
            required<&R::function_type>("functionType"),
            required<&R::title>("title"),
            defaulted<&R::function_config>("functionConfig"),
            defaulted<&R::timing_policy>("timingPolicy"),
            defaulted<&R::approval_policy>("approvalPolicy"),
            defaulted<&R::recovery_policy>("recoveryPolicy"),
        });
    return spec;
}

}  // namespace tovik::records
