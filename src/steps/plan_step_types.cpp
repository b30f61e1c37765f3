/*
 * Turns the rows of the step type table into catalogue entries and JSON records, and decides from
 * an entry or a custom node's configuration whether a step hands on items. The caller builds the
 * list once and passes it to the search and to the items question, which only borrow it. Entries
 * the search returns point into that list.
 */
#include "steps/plan_step_types.h"

#include <algorithm>

#include "records/workers/step_type.h"
#include "steps/step_type_table.h"
#include "steps/vocabulary.h"
#include "support/text_lists.h"

namespace tovik::steps {

namespace {

namespace step_types = records::step_types;

}  // namespace

// A row without a catalogue part is passed over, so a step type can be in the table without being
// a plan step type.
std::vector<PlanStepType> list_plan_step_types() {
    std::vector<PlanStepType> types;
    for (const StepTypeRow& row : step_type_rows())
        if (row.catalogue)
            types.push_back({*row.catalogue, row.type.id()});
    return types;
}

// The pointer is valid only while the storage behind `types` lives unchanged, so keep the list in
// a variable rather than passing a temporary.
const PlanStepType* find_plan_step_type(std::span<const PlanStepType> types, std::string_view display_type) {
    for (const PlanStepType& type : types)
        if (type.display_type == display_type)
            return &type;
    return nullptr;
}

records::CompatiblePlanStep plan_step_type_record(const PlanStepType& type) {
    records::CompatiblePlanStep record;
    record.display_type = type.display_type;
    record.version = type.version;
    record.title = type.title;
    record.description = type.description;
    record.capability_id = type.capability_id;
    // An entry without a contract leaves the record's field at its default.
    if (type.action_contract_id)
        record.action_contract_id = std::string(*type.action_contract_id);
    record.required_outputs = support::copy_texts(type.required_outputs);
    record.produces_outputs = support::copy_texts(type.produces_outputs);
    record.supported_edits = support::copy_texts(type.supported_edits);
    record.setup_requirements = support::copy_texts(type.setup_requirements);
    record.singleton = type.singleton;
    record.insertable = type.insertable;
    record.production_ready = type.production_ready;
    return record;
}

bool step_produces_items(const records::ResponsibilityPlanStep& step, std::span<const PlanStepType> types) {
    // All custom nodes share one display type, so their catalogue entry cannot answer. A missing
    // or non-text `functionType`, or one without a known function, counts as handing on nothing.
    if (step.display_type == step_types::custom_action) {
        if (!step.configuration.is_object())
            return false;
        auto function_type = step.configuration.find("functionType");
        if (function_type == step.configuration.end() || !function_type->is_string())
            return false;
        auto function = executor_action_for_node_type(function_type->get_ref<const std::string&>());
        return function && support::contains(function->produces, "items");
    }
    const PlanStepType* type = find_plan_step_type(types, step.display_type);
    return type && support::contains(type->produces_outputs, "items");
}

}  // namespace tovik::steps
