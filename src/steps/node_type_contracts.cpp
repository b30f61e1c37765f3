/*
 * Joins each plan step type to its task capability and derives a catalogue contract from the pair.
 * Texts and lists are copied from the type, the executor and availability come from the
 * capability, and three private helpers work out effects, approval choices and support. Later
 * fields build on earlier ones: availability decides support, and support decides whether a node
 * can be added or swapped.
 */
#include "steps/node_type_contracts.h"

#include <string>

#include "records/workers/step_type.h"
#include "steps/capability_lookup.h"
#include "steps/task_capabilities.h"
#include "steps/vocabulary.h"
#include "support/text_lists.h"

namespace tovik::steps {

namespace {

namespace step_types = records::step_types;

// The external flag is tested before the executor, so a capability that runs locally but has
// external effects is "external_write", not "local_write". Without a capability there is no effect
// to report.
std::string side_effect_level(const records::StepCapability* capability) {
    if (!capability)
        return "read_only";
    if (capability->has_external_side_effects)
        return "external_write";
    if (capability->executor == "local")
        return "local_write";
    return "read_only";
}

// The order of each list matters to whoever shows it: the messaging list starts with asking, the
// other with running automatically. Behaviours not named here get the automatic-first list.
std::vector<std::string> approval_options(const PlanStepType& type,
                                          const records::StepCapability* capability) {
    const std::vector<std::string> messaging = {"always_ask", "approved_rules", "automatic"};
    const std::vector<std::string> automatic_first = {"automatic", "ask_first"};
    // Messages always offer the delivery policies, whatever their capability says.
    if (type.display_type == step_types::send_message)
        return messaging;
    if (!capability)
        return automatic_first;
    if (capability->approval_behavior == "required" || capability->approval_behavior == "always_ask")
        return {"always_ask"};
    if (capability->approval_behavior == "configurable")
        return messaging;
    return automatic_first;
}

// A type that is not production ready stays "configuration_only" even when its capability is
// "ready". Availability texts not named here also end as "configuration_only".
std::string execution_support(const PlanStepType& type, std::string_view availability) {
    if (!type.production_ready)
        return "configuration_only";
    if (availability == "requires_setup")
        return "requires_setup";
    if (availability == "ready")
        return "executable";
    return "configuration_only";
}

}  // namespace

records::PlanStepCatalogEntry build_node_type_contract(
    const PlanStepType& type, const std::vector<records::StepCapability>& capabilities) {
    // Points into `capabilities` and may be null, so every use below either tests it or passes it
    // to a helper that does.
    const records::StepCapability* capability =
        steps::find_capability_by_id(capabilities, type.capability_id);
    records::PlanStepCatalogEntry contract;
    contract.id = type.display_type;
    contract.version = type.version;
    contract.family = step_type_category(type.display_type);
    contract.role = step_type_role(type.display_type);
    contract.title = type.title;
    contract.description = type.description;
    contract.executor = capability ? capability->executor : "unavailable";
    contract.capability_ids = {std::string(type.capability_id)};
    contract.accepts = support::copy_texts(type.required_outputs);
    contract.produces = support::copy_texts(type.produces_outputs);
    contract.setup_requirements = support::copy_texts(type.setup_requirements);
    contract.editable_fields = support::copy_texts(type.supported_edits);
    contract.side_effect_level = side_effect_level(capability);
    contract.approval_options = approval_options(type, capability);
    // With no capability, "planned" makes execution_support answer "configuration_only", which
    // leaves the contract neither addable nor swappable.
    contract.availability = capability ? capability->availability_state : "planned";
    contract.execution_support = execution_support(type, contract.availability);
    // A production-ready type whose capability "requires_setup" is still swappable, and addable if
    // it is insertable; only "configuration_only" rules both out.
    contract.addable = type.insertable && contract.execution_support != "configuration_only";
    contract.swappable = contract.execution_support != "configuration_only";
    return contract;
}

std::vector<records::PlanStepCatalogEntry> list_node_type_contracts() {
    // Fetched once and shared by every contract in the loop.
    std::vector<records::StepCapability> capabilities = list_task_capabilities();
    std::vector<records::PlanStepCatalogEntry> contracts;
    for (const PlanStepType& type : list_plan_step_types())
        contracts.push_back(build_node_type_contract(type, capabilities));
    return contracts;
}

}  // namespace tovik::steps
