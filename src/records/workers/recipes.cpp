#include "records/workers/recipes.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<CapabilityPolicy>) {
    static const RecordSpec spec = make_record_spec(
        "CapabilityPolicy", {
                                required<&CapabilityPolicy::approval_mode>("approvalMode"),
                                defaulted<&CapabilityPolicy::rules>("rules"),
                            });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<MessageGenerationStrategy>) {
    static const RecordSpec spec = make_record_spec(
        "MessageGenerationStrategy", {
                                         required<&MessageGenerationStrategy::strategy>("strategy"),
                                         defaulted<&MessageGenerationStrategy::config>("config"),
                                     });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<ExecutionPipeline>) {
    using P = ExecutionPipeline;
    static const RecordSpec spec = make_record_spec("ExecutionPipeline",
                                                    {
                                                        required<&P::generate>("generate"),
                                                        required<&P::validate>("validate"),
                                                        required<&P::execute>("execute"),
                                                        required<&P::observe>("observe"),
                                                        required<&P::continue_with>("continueWith"),
                                                    });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<RecipeStage>) {
    using S = RecipeStage;
    static const RecordSpec spec = make_record_spec(
        "RecipeStage", {
                           required<&S::id>("id"),
                           required<&S::capability_id>("capabilityId"),
                           defaulted<&S::action_contract_id>("actionContractId"),
                           optional<&S::provider>("provider"),
                           required<&S::summary>("summary"),
                           defaulted<&S::inputs>("inputs"),
                           defaulted<&S::outputs>("outputs"),
                           defaulted<&S::conditions>("conditions"),
                           optional<&S::approval_policy>("approvalPolicy"),
                           defaulted<&S::retry_behavior>("retryBehavior"),
                           optional<&S::failure_behavior>("failureBehavior"),
                           defaulted<&S::implementation>("implementation"),
                           defaulted<&S::capability_policy>("capabilityPolicy"),
                           defaulted<&S::message_strategy>("messageStrategy"),
                           defaulted<&S::execution_pipeline>("executionPipeline"),
                       });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<ResponsibilityPhase>) {
    using P = ResponsibilityPhase;
    static const RecordSpec spec = make_record_spec("ResponsibilityPhase",
                                                    {
                                                        required<&P::id>("id"),
                                                        required<&P::title>("title"),
                                                        required<&P::summary>("summary"),
                                                        defaulted<&P::stage_ids>("stageIds"),
                                                    });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<TaskRecipe>) {
    using R = TaskRecipe;
    static const RecordSpec spec = make_record_spec(
        "TaskRecipe", {
                          required<&R::id>("id"),
                          required<&R::version>("version"),
                          required<&R::name>("name"),
                          required<&R::purpose>("purpose"),
                          required<&R::starting_path>("startingPath"),
                          defaulted<&R::trigger>("trigger"),
                          defaulted<&R::schedule>("schedule"),
                          required<&R::stages>("stages"),
                          defaulted<&R::connections>("connections"),
                          defaulted<&R::inputs>("inputs"),
                          defaulted<&R::outputs>("outputs"),
                          required<&R::approval_policy>("approvalPolicy"),
                          defaulted<&R::notification_policy>("notificationPolicy"),
                          defaulted<&R::error_policy>("errorPolicy"),
                          defaulted<&R::capability_requirements>("capabilityRequirements"),
                          required<&R::availability_state>("availabilityState"),
                          // Left off the end of the array form like the fields after it.
                          defaulted<&R::configuration_state>("configurationState"),
                          defaulted<&R::phases>("phases"),
                          defaulted<&R::recommended_settings>("recommendedSettings"),
                      });
    return spec;
}

}  // namespace tovik::records
