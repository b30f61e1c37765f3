/*
 * Defines the JSON form of a whole plan and writes it out in two ways. The plan's table reaches
 * its workstreams and connections through the tables beside it, and its steps through the one
 * declared with the step type. Both writers work from these same tables, so a change to a key or
 * to the order of entries reaches the stored text and the digests taken from it.
 */
#include "records/workers/plan_definition.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<ResponsibilityWorkstream>) {
    using W = ResponsibilityWorkstream;
    // All five keys must be present, so the struct's initial `order` of 0 never replaces a missing
    // one when a workstream is read.
    static const RecordSpec spec = make_record_spec(
        "ResponsibilityWorkstream", {
                                        required<&W::id>("id"),
                                        required<&W::title>("title"),
                                        required<&W::purpose>("purpose"),
                                        required<&W::order>("order"),
                                        required<&W::status>("status"),
                                    });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<ResponsibilityNodeConnection>) {
    using C = ResponsibilityNodeConnection;
    // The first eight entries also fix the positions of the array form, so their order must not
    // change. A connection with no ids to go round is written with those eight keys; one with the
    // single id "s3" gains `aroundStepIds` as a ninth, in the object form only.
    static const RecordSpec spec = make_record_spec(
        "ResponsibilityNodeConnection", {
                                            required<&C::id>("id"),
                                            required<&C::from_step_id>("fromStepId"),
                                            required<&C::output_key>("outputKey"),
                                            required<&C::to_step_id>("toStepId"),
                                            required<&C::input_key>("inputKey"),
                                            required<&C::data_type>("dataType"),
                                            required<&C::connection_kind>("connectionKind"),
                                            required<&C::required>("required"),
                                            defaulted<&C::around_step_ids>("aroundStepIds")
                                                .omit_when_empty()
                                                .only_in_object_form(),
                                        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<ResponsibilityPlanDefinition>) {
    using P = ResponsibilityPlanDefinition;
    // The smallest readable plan has just `version`, `workerId`, `title` and `validationState`;
    // its lists then come out empty and its template fields unset. Written again, it also carries
    // the other keys.
    static const RecordSpec spec = make_record_spec(
        "ResponsibilityPlanDefinition", {
                                            required<&P::version>("version"),
                                            required<&P::worker_id>("workerId"),
                                            required<&P::title>("title"),
                                            defaulted<&P::template_id>("templateId"),
                                            defaulted<&P::template_version>("templateVersion"),
                                            defaulted<&P::responsibility_category>("responsibilityCategory"),
                                            defaulted<&P::steps>("steps"),
                                            defaulted<&P::workstreams>("workstreams"),
                                            defaulted<&P::connections>("connections"),
                                            required<&P::validation_state>("validationState"),
                                            defaulted<&P::validation_messages>("validationMessages"),
                                        });
    return spec;
}

// Not interchangeable with dumping the JSON value from the function below: this text begins with
// `version`, whereas sorted keys would begin with `connections`, and the digests would differ.
std::string serialize_plan_definition(const ResponsibilityPlanDefinition& plan) {
    return write_text(plan);
}

// For callers that need to inspect or embed the plan as JSON; the declaration order is lost
// because `nlohmann::json` objects sort their keys.
nlohmann::json responsibility_plan_definition_to_json_value(const ResponsibilityPlanDefinition& plan) {
    return to_value(plan);
}

}  // namespace tovik::records
