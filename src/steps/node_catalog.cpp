/*
 * Assembles the catalogue as one JSON object from constant tables and the node type contracts.
 * list_node_catalog works from the inside out: a field's options, then the fields of an action,
 * then the action, each finished array being moved into the object that holds it. The two public
 * builders fix the key names of a field and of an action. Array order follows the order of the
 * source rows.
 */
#include "steps/node_catalog.h"

#include <nlohmann/json.hpp>

#include "records/engine/json_forms.h"
#include "steps/node_catalog_actions.h"
#include "steps/node_type_contracts.h"

namespace tovik::steps {

namespace {

constexpr int k_catalog_version = 2;

struct NodeKindRow {
    std::string_view id;
    std::string_view label;
    std::string_view description;
};

// The row order is the order of `nodeTypes` in the document.
constexpr NodeKindRow k_node_kinds[] = {
    {"trigger", "Start", "Choose when work begins."},
    {"browser", "Browser", "Open, read, or interact with a website."},
    {"ai", "AI", "Reason, write, classify, or prepare structured work."},
    {"data", "Data", "Save, compare, filter, or organize information."},
    {"media", "Media", "Use, capture, generate, or transform images and video."},
    {"communication", "Communication", "Notify, send, publish, or hand work off."},
    {"logic", "Decisions", "Approve, branch, retry, pause, or recover."},
};

// Writes null instead of leaving the key out, so every field and action object carries the same
// set of keys.
nlohmann::json optional_text(std::optional<std::string_view> text) {
    return text ? nlohmann::json(std::string(*text)) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json node_catalog_field(std::string_view key, std::string_view label, std::string_view control,
                                  bool required, bool advanced, std::optional<std::string_view> placeholder,
                                  const nlohmann::json& options) {
    return {
        {"key", key},           {"label", label},       {"control", control},
        {"required", required}, {"advanced", advanced}, {"placeholder", optional_text(placeholder)},
        {"options", options},
    };
}

// `fields` is taken by value and moved into the object, so a caller that hands over its array with
// std::move avoids a deep copy.
nlohmann::json node_catalog_action(const NodeCatalogActionParts& parts, nlohmann::json fields) {
    return {
        {"id", parts.id},
        {"nodeKind", parts.node_kind},
        {"label", parts.label},
        {"description", parts.description},
        {"executor", parts.executor},
        {"capabilityId", parts.capability_id},
        {"availability", parts.availability},
        {"customBuildable", parts.custom_buildable},
        {"functionType", optional_text(parts.function_type)},
        {"displayType", optional_text(parts.display_type)},
        {"approvalBehavior", parts.approval_behavior},
        {"fields", std::move(fields)},
    };
}

nlohmann::json list_node_catalog() {
    nlohmann::json actions = nlohmann::json::array();
    for (const NodeCatalogActionRow& row : node_catalog_action_rows()) {
        nlohmann::json fields = nlohmann::json::array();
        for (const NodeCatalogFieldRow& field : row.fields) {
            // Starting from an explicit array makes a field without options write `[]`; a
            // default-made JSON value would write null.
            nlohmann::json options = nlohmann::json::array();
            for (std::string_view option : field.options)
                options.push_back(option);
            fields.push_back(node_catalog_field(field.key, field.label, field.control, field.required,
                                                field.advanced, field.placeholder, options));
        }
        actions.push_back(node_catalog_action(row.parts, std::move(fields)));
    }

    // In the loop below, each row is a list of pairs that begin with a text, which the JSON
    // library turns into an object, not a nested array.
    nlohmann::json node_types = nlohmann::json::array();
    for (const NodeKindRow& kind : k_node_kinds)
        node_types.push_back({{"id", kind.id}, {"label", kind.label}, {"description", kind.description}});

    nlohmann::json contracts = nlohmann::json::array();
    for (const records::PlanStepCatalogEntry& contract : list_node_type_contracts())
        contracts.push_back(records::to_value(contract));

    return {
        {"version", k_catalog_version},
        {"nodeTypes", std::move(node_types)},
        {"actions", std::move(actions)},
        {"contracts", std::move(contracts)},
    };
}

}  // namespace tovik::steps
