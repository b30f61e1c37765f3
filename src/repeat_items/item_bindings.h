#pragma once
// Item values put into a repeated step's settings: "{{item}}", "{{item.path}}" and
// "{{index}}" resolved for one item.

#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::repeat_items {

// The value one binding stands for, given its trimmed inner text: a copy of the item, the
// index as an integer, or the value at the item path (array segments are decimal
// indexes). Failures: "Item {n} has no {path} value required by a repeated step." (n the
// index plus 1) and "The item binding is not supported.".
Result<nlohmann::json> resolve_item_binding(std::string_view expression, const nlohmann::json& item, size_t index);

// A copy of `value` with every binding resolved: a text that is one whole binding
// becomes the value itself; bindings inside longer texts are written as text (numbers
// and booleans in their JSON form; null, lists and objects refused). Failures: "An item
// binding is incomplete.", "Only text, numbers and true/false item values can be
// embedded in other text." and the resolution sentences.
Result<nlohmann::json> bind_item_values(const nlohmann::json& value, const nlohmann::json& item, size_t index);

}  // namespace tovik::repeat_items
