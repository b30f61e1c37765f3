/*
 * Answers vocabulary questions by finding the type's row in the step type table, so a row added
 * there shows up here with no second list to keep in step.
 */
#include "steps/vocabulary.h"

#include "steps/step_type_table.h"

namespace tovik::steps {

namespace {

// One default serves both lookups because "action" is the fallback family and the fallback role.
constexpr std::string_view k_default_family_and_role = "action";

std::string_view node_executor_text(StepExecutor executor) {
    // Every executor but `website` reads as "local", `local_on_page` included.
    return executor == StepExecutor::website ? "website" : "local";
}

}  // namespace

std::string_view step_type_category(std::string_view step_type) {
    const StepTypeRow* row = find_step_type_row(step_type);
    return row ? row->family : k_default_family_and_role;
}

std::string_view step_type_role(std::string_view step_type) {
    const StepTypeRow* row = find_step_type_row(step_type);
    return row ? row->role : k_default_family_and_role;
}

bool is_supported_step_type(std::string_view step_type) {
    const StepTypeRow* row = find_step_type_row(step_type);
    // A plan step type has a row too, so finding one is not enough.
    return row && row->executor != StepExecutor::plan;
}

std::optional<std::string_view> step_capability_family(std::string_view step_type) {
    const StepTypeRow* row = find_step_type_row(step_type);
    if (!row || !row->node_function)
        return std::nullopt;
    return row->node_function->family;
}

std::optional<NodeFunction> executor_action_for_node_type(std::string_view step_type) {
    const StepTypeRow* row = find_step_type_row(step_type);
    if (!row || !row->node_function)
        return std::nullopt;
    // The views copied from here stay readable because table rows stay allocated.
    const BuiltInNode& node = *row->node_function;
    return NodeFunction{node_executor_text(row->executor), node.action, node.accepts, node.produces};
}

}  // namespace tovik::steps
