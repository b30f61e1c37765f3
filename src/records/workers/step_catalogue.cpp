#include "records/workers/step_catalogue.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<StepCapability>) {
    using C = StepCapability;
    static const RecordSpec spec = make_record_spec(
        "StepCapability", {
                              required<&C::id>("id"),
                              required<&C::name>("name"),
                              required<&C::description>("description"),
                              required<&C::availability_state>("availabilityState"),
                              required<&C::executor>("executor"),
                              optional<&C::required_connection_type>("requiredConnectionType"),
                              required<&C::has_external_side_effects>("hasExternalSideEffects"),
                              required<&C::approval_behavior>("approvalBehavior"),
                          });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<CompatiblePlanStep>) {
    using S = CompatiblePlanStep;
    static const RecordSpec spec = make_record_spec("CompatiblePlanStep",
                                                    {
                                                        required<&S::display_type>("displayType"),
                                                        required<&S::version>("version"),
                                                        required<&S::title>("title"),
                                                        required<&S::description>("description"),
                                                        required<&S::capability_id>("capabilityId"),
                                                        optional<&S::action_contract_id>("actionContractId"),
                                                        required<&S::required_outputs>("requiredOutputs"),
                                                        required<&S::produces_outputs>("producesOutputs"),
                                                        required<&S::supported_edits>("supportedEdits"),
                                                        required<&S::setup_requirements>("setupRequirements"),
                                                        required<&S::singleton>("singleton"),
                                                        required<&S::insertable>("insertable"),
                                                        required<&S::production_ready>("productionReady"),
                                                    });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<ActionContract>) {
    using A = ActionContract;
    static const RecordSpec spec = make_record_spec(
        "ActionContract", {
                              required<&A::id>("id"),
                              required<&A::name>("name"),
                              required<&A::required_inputs>("requiredInputs"),
                              required<&A::required_capabilities>("requiredCapabilities"),
                              required<&A::required_setup>("requiredSetup"),
                              required<&A::completion_behavior>("completionBehavior"),
                              required<&A::allowed_follow_up_actions>("allowedFollowUpActions"),
                              required<&A::mutually_exclusive_with>("mutuallyExclusiveWith"),
                              required<&A::permanently_requires_approval>("permanentlyRequiresApproval"),
                              required<&A::supports_message_strategy>("supportsMessageStrategy"),
                              required<&A::pipeline>("pipeline"),
                          });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<PlanStepCatalogEntry>) {
    using E = PlanStepCatalogEntry;
    static const RecordSpec spec = make_record_spec("PlanStepCatalogEntry",
                                                    {
                                                        required<&E::id>("id"),
                                                        required<&E::version>("version"),
                                                        required<&E::family>("family"),
                                                        required<&E::role>("role"),
                                                        required<&E::title>("title"),
                                                        required<&E::description>("description"),
                                                        required<&E::executor>("executor"),
                                                        required<&E::capability_ids>("capabilityIds"),
                                                        required<&E::accepts>("accepts"),
                                                        required<&E::produces>("produces"),
                                                        required<&E::setup_requirements>("setupRequirements"),
                                                        required<&E::editable_fields>("editableFields"),
                                                        required<&E::side_effect_level>("sideEffectLevel"),
                                                        required<&E::approval_options>("approvalOptions"),
                                                        required<&E::availability>("availability"),
                                                        required<&E::execution_support>("executionSupport"),
                                                        required<&E::addable>("addable"),
                                                        required<&E::swappable>("swappable"),
                                                    });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<PlanTemplateStep>) {
    using S = PlanTemplateStep;
    static const RecordSpec spec = make_record_spec(
        "PlanTemplateStep", {
                                required<&S::id>("id"),
                                required<&S::display_type>("displayType"),
                                required<&S::required>("required"),
                                required<&S::enabled_by_default>("enabledByDefault"),
                                required<&S::insertion_after>("insertionAfter"),
                                optional<&S::approval_policy>("approvalPolicy"),
                                required<&S::default_configuration>("defaultConfiguration"),
                            });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<PlanTemplate>) {
    using T = PlanTemplate;
    static const RecordSpec spec = make_record_spec("PlanTemplate",
                                                    {
                                                        required<&T::id>("id"),
                                                        required<&T::version>("version"),
                                                        required<&T::category>("category"),
                                                        required<&T::name>("name"),
                                                        required<&T::description>("description"),
                                                        required<&T::steps>("steps"),
                                                        required<&T::setup_requirements>("setupRequirements"),
                                                    });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<BlockedPlanStep>) {
    using B = BlockedPlanStep;
    static const RecordSpec spec = make_record_spec("BlockedPlanStep",
                                                    {
                                                        required<&B::display_type>("displayType"),
                                                        required<&B::title>("title"),
                                                        required<&B::reason>("reason"),
                                                        required<&B::recommendation>("recommendation"),
                                                    });
    return spec;
}

}  // namespace tovik::records
