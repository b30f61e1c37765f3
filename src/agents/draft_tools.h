#pragma once
// The definitions of the two draft tools, with the input schemas that announce what a
// page reader and a list workflow may hold. Pure builders; each call makes a fresh value.

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

namespace tovik::agents {

nlohmann::json draft_page_reader_tool();
nlohmann::json draft_list_workflow_tool();

// The schema of a list of operations (filter, sort, deduplicate, limit) with
// `minimum_operations` as its minItems.
nlohmann::json list_operations_schema(std::uint64_t minimum_operations);

}  // namespace tovik::agents
