#pragma once
// The constant rows of the node catalogue's actions, in document order.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "steps/node_catalog.h"

namespace tovik::steps {

struct NodeCatalogFieldRow {
    std::string_view key;
    std::string_view label;
    std::string_view control;
    bool required = false;
    bool advanced = false;
    std::optional<std::string_view> placeholder;
    std::vector<std::string_view> options;
};

struct NodeCatalogActionRow {
    NodeCatalogActionParts parts;
    std::vector<NodeCatalogFieldRow> fields;
};

// The 44 actions, made at the first call, which throws std::bad_alloc when they cannot
// be made (the next call tries again). The table lives for the whole program.
std::span<const NodeCatalogActionRow> node_catalog_action_rows();

}  // namespace tovik::steps
