#pragma once
// The plan step types: the fixed catalogue of the kinds of step a responsibility plan may
// hold, with their capability, action contract, data kinds, editable settings, setup
// requirements and flags; and whether a plan step hands on items.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "records/workers/plan_steps.h"
#include "records/workers/step_catalogue.h"

namespace tovik::steps {

// One entry of the catalogue, as a row of the step type table holds it. Every view refers
// to constant data, so building the list copies no text.
struct PlanCatalogueEntry {
    uint32_t version = 1;
    std::string_view title;
    std::string_view description;
    std::string_view capability_id;
    std::optional<std::string_view> action_contract_id;
    std::span<const std::string_view> required_outputs;
    std::span<const std::string_view> produces_outputs;
    std::span<const std::string_view> supported_edits;
    std::span<const std::string_view> setup_requirements;  // `SetupRequirementKind` texts
    bool singleton = false;
    bool insertable = false;
    bool production_ready = false;
};

// An entry with the display type it belongs to.
struct PlanStepType : PlanCatalogueEntry {
    std::string_view display_type;
};

// A new list of the 54 entries in the step type table's order, on every call.
std::vector<PlanStepType> list_plan_step_types();

// The first entry whose display type equals `display_type` exactly, or nullptr.
const PlanStepType* find_plan_step_type(std::span<const PlanStepType> types, std::string_view display_type);

// The JSON record form of an entry (the answer of "list_plan_step_types").
records::CompatiblePlanStep plan_step_type_record(const PlanStepType& type);

// Whether the step hands on items: a custom node by the node function of its
// `functionType`, any other step by its type's `producesOutputs`.
bool step_produces_items(const records::ResponsibilityPlanStep& step, std::span<const PlanStepType> types);

}  // namespace tovik::steps
