#pragma once
// The step vocabulary: family, role and worker support of every step type id, and the
// built-in node functions that custom nodes are made of. Every lookup compares the whole
// id exactly (case-sensitive, no trimming); an id a table does not know gets the default.

#include <optional>
#include <span>
#include <string_view>

namespace tovik::steps {

// What one built-in node type does: who runs it, the capability that performs it, and
// the kinds of data it takes and hands on. Every view refers to constant data.
struct NodeFunction {
    std::string_view executor;  // "website" or "local"
    std::string_view action;    // a capability id such as "browser.open_page"
    std::span<const std::string_view> accepts;
    std::span<const std::string_view> produces;  // always exactly one kind
};

// The `CapabilityFamily` of a step type; "action" for an id outside the table.
std::string_view step_type_category(std::string_view step_type);
// The `StepRole` of a step type; "action" for an id outside the table.
std::string_view step_type_role(std::string_view step_type);
// True exactly for the 33 worker step types a run of this version can execute.
bool is_supported_step_type(std::string_view step_type);
// "browser", "data" or "media" for the ten built-in node types, else nothing.
std::optional<std::string_view> step_capability_family(std::string_view step_type);
// The node function of one of the ten built-in node types, else nothing.
std::optional<NodeFunction> executor_action_for_node_type(std::string_view step_type);

}  // namespace tovik::steps
