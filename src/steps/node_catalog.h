#pragma once
// The node catalogue: the document from which the user interface offers nodes when the
// user builds a plan (the node kinds, the actions with their settings forms, and the node
// type contracts). Every call builds it anew from constant data.

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tovik::steps {

// The whole document: `version` 2, `nodeTypes`, `actions` and `contracts`.
nlohmann::json list_node_catalog();

// One settings field; `options` is a JSON array of option values. The placeholder is
// written as null when absent.
nlohmann::json node_catalog_field(std::string_view key, std::string_view label, std::string_view control,
                                  bool required, bool advanced, std::optional<std::string_view> placeholder,
                                  const nlohmann::json& options);

struct NodeCatalogActionParts {
    std::string_view id;
    std::string_view node_kind;
    std::string_view label;
    std::string_view description;
    std::string_view executor;
    std::string_view capability_id;
    std::string_view availability;
    bool custom_buildable = false;
    std::optional<std::string_view> function_type;
    std::optional<std::string_view> display_type;
    std::string_view approval_behavior;
};

// One action with its fields (a JSON array of field objects), absent types as null.
nlohmann::json node_catalog_action(const NodeCatalogActionParts& parts, nlohmann::json fields);

}  // namespace tovik::steps
