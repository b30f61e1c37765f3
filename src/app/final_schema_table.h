#pragma once
// The SQL of every object of the store's final schema in the order of their creation,
// written at build time by tools/write_final_schema from the upgrade list of the same
// build, so it is never older than the list.

#include <span>
#include <string_view>

namespace tovik::app {

std::span<const std::string_view> final_schema_table();

}  // namespace tovik::app
